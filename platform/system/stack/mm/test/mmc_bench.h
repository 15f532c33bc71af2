// MM in the booted kernel for the circuit-switched machine's tests: the "MM" task, the real
// "Sim" task over a card model, and recording doubles at RR's, CC's, SS's, SMS's and the stack
// interface task's mailboxes. A scenario runs as the start-up task: it posts what MM's peers
// send and waits in simulated time for what MM sends them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cs_types.h"
#include "mm_ctx.h"
#include "rr_nas.h"
#include "sim/models/sim_card.h"
#include "task_bench.h"

namespace mmc_bench {

using Bytes = std::vector<u8>;
using task_bench::Got;

constexpr u32 kSim = 0;
// The stack interface's stop and its confirmation (its header and MM's do not mix).
extern const u32 kStkStopReq, kStkStopCnf;
// 001-01, LAC 0x0001; 262-01 LAC 0x0002; 001-01 LAC 0x0003.
inline const Bytes kLaiTest{0x00, 0xF1, 0x10, 0x00, 0x01};
inline const Bytes kLaiOther{0x62, 0xF2, 0x10, 0x00, 0x02};
inline const Bytes kLaiTest3{0x00, 0xF1, 0x10, 0x00, 0x03};
// EF IMSI of 001010123456789 (a test SIM) and of 262010123456789 (an ordinary one).
inline const Bytes kImsiTest{8, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};
inline const Bytes kImsiOrdinary{8, 0x29, 0x26, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};

sim::SimCardDescription Card(const char* algorithm = nullptr);
// Boots MM and its peers with the card in slot 0 and runs the scenario.
void RunMm(void (*scenario)(), const sim::SimCardDescription& card = Card(), sim::Time limit = sim::Seconds(600));
sim::Chip& Chip();
// The chip of a run the test starts itself, for the readers of the card (nullptr after it).
void UseChip(sim::Chip* chip);

// The card started (reset, PIN) as the stack interface task does, and MM's copy of the SIM as
// SIM open leaves it: valid, not updated unless `updated`.
void OpenSim(const Bytes& imsi, bool usim = false, const Bytes& lai = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, bool updated = false,
             const Bytes& tmsi = {0xFF, 0xFF, 0xFF, 0xFF});
void StartStack();
// RR's cell indication: service (RR_SERV_ value), the LAI, the attach flag, T3212 in decihours,
// and the classmark 2 RR gives for the cell (GSM 900 power class 4 by default).
void Cell(const Bytes& lai, u8 service = 2, u8 attFlag = 1, u8 t3212 = 10, u16 arfcn = 20,
          const Bytes& classmark2 = {0x33, 0x19, 0xA2});
void PostMm(u32 id, const Bytes& body);
// A downlink air message in RR_DATA_IND.
void Air(const Bytes& l3);
void ConnectCnf();
void ReleaseInd(u8 cause = 0, u8 gprsResume = 0, u8 uplinkLost = 0);

// The next message `id` MM sent (to whichever peer), within limitMs; nullopt when none.
std::optional<Got> Next(u32 id, u32 limitMs = 2000, u32 stepMs = 5);
// The layer-3 octets of an RR_CONNECT_REQ or RR_DATA_REQ, and the establishment cause.
Bytes L3(const Got& g);
u8 EstCause(const Got& g);
// RR_LOCUP_STA statuses reported to RR, in order, taken out.
std::vector<u8> LocUpStatuses();
// The same as {status, reject cause} pairs.
std::vector<std::vector<u8>> LocUpReports();
// Everything recorded so far is dropped.
void Forget();
u8 State();
bool TimerRunning(u32 id);
// EF LOCI as the card holds it.
Bytes CardLoci(bool usim = false);

}  // namespace mmc_bench
