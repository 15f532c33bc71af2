// A double of everything between LLC and the SGSN (RLU, RLD, RR's MAC, layer 1, the BTS and the
// PCU): it takes the frames LLC queues for RLU and sends each as a BSSGP UL-UNITDATA over NS/UDP
// (libosmogb's NS) with the TLLI GMM last gave RR (MAC_NEWTLLI_IND) and the cell the test sets;
// a DL-UNITDATA from the SGSN becomes RLD_DATA_IND for LLC. It brings its BVCs up as a PCU does
// (BVC-RESET of the signalling and the cell's BVC), and answers an LLC frame that asks for a
// transmission report with RLU_SYNCH_IND. Its two tasks stand at RLU's and RR's mailboxes; RR's
// also records what reaches it (task_bench::Received). The sockets are served when the scenario
// calls Pump.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cs_types.h"
#include "sxs_task.h"

namespace gb_double {

// Where the double's NS endpoint is and which SGSN it talks to, and the cell it stands for.
struct Config {
    std::string localIp = "127.0.0.1";
    u16 localPort = 0;
    std::string sgsnIp = "127.0.0.1";
    u16 sgsnPort = 23000;
    u16 nsei = 101;
    u16 nsvci = 101;
    u16 bvci = 1801;
    u16 mcc = 1, mnc = 1, lac = 1;
    u8 rac = 0;
    u16 cellId = 1;
    // NS as a PCU of osmo-bsc's cell speaks it (NS-RESET, NS-UNBLOCK, then NS-ALIVE): an SGSN
    // that accepts ip.access peers takes such an endpoint without configuring it.
    bool ipaccess = false;
};

// The tasks at RLU's (12) and RR's (3) mailboxes.
extern const sxs_TaskParse_t kRluTask;
extern const sxs_TaskParse_t kRrTask;

// libosmocore's memory context, its logging kept quiet; for a peer in the same process too.
void* OsmoContext();
// Opens the NS endpoint and connects to the SGSN; false (nothing open) when it cannot bind.
// Call from the scenario; Stop closes it.
bool Start(const Config& config);
void Stop();
// Sets the cell the uplink names (a new routing area: the PTP BVC is reset again).
void SetCell(u16 lac, u8 rac, u16 cellId);

// Serves the sockets while `ms` of simulated time pass.
void Pump(u32 ms);
// Pumps until `done` holds; false once `maxMs` of simulated time passed without.
bool PumpUntil(const std::function<bool()>& done, u32 maxMs);

// Whether the NS link and both BVCs are up (the SGSN acknowledged the resets).
bool BvcsUp();
// How far the link came, for a failure message: 1 NS, 2 signalling BVC, 4 cell BVC (summed).
int Stage();
// The TLLI of the last MAC_NEWTLLI_IND for the SIM (0: none).
u32 Tlli(u32 sim);
// Frames sent up and down since Start.
u32 UplinkCount();
u32 DownlinkCount();
// The last LLC frame sent up, as LLC framed it.
const std::vector<u8>& LastUplink();

}  // namespace gb_double
