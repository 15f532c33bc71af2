// LAPDm run as a task of the booted firmware, with a layer 1 that moves one block each way per
// block period in simulated time, an RR that records what reaches it, and, when wanted,
// libosmocore's LAPDm as the network behind the air. A scenario runs as a start-up task: it
// posts RR's requests, sleeps in simulated time and looks at what arrived.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cs_types.h"
#include "lapdm_network.h"
#include "sim/chip.h"
#include "task_bench.h"

namespace lap_test {

struct AirFrame {
    bool uplink;
    bool dropped;              // lost on the air
    std::vector<u8> octets;    // from the address octet
    sim::Time at;
};

struct RrMsg {
    u32 id;
    u32 sim;
    std::vector<u8> body;      // the body octets of short messages
    std::vector<u8> payload;   // DataOffset..DataLen of data indications
    u8 hdr0, hdr1;             // first two header octets of data indications
    sim::Time at;
};

// What the network's layer 3 got from libosmocore's LAPDm.
using NetEvent = lapdm_net::NetEvent;

struct Config {
    bool peer = true;          // libosmocore's LAPDm as the network; else frames only through PostFrame
    u16 blockFrames = 51;      // TDMA frames between blocks, each direction (SDCCH)
    u16 t200Frames = 160;      // T200 layer 1 reports in L1_TX_IND
    int netT200Ms = 1600;      // the network's T200
    u32 limitSeconds = 600;
    // Loss on the air, by the index of the frame in its direction (0 = first).
    std::function<bool(u32 index)> dropUplink = [](u32) { return false; };
    std::function<bool(u32 index)> dropDownlink = [](u32) { return false; };
};

// Runs `scenario` against LAPDm. The run ends when the system goes quiet after Done().
sim::RunResult Run(sim::Chip& chip, const Config& config, void (*scenario)());

// ---- In the scenario ----
// RR's requests. `offset` is the request's DataOffset (head room in front of the message).
void RrPost(u32 id, u8 sapi, const std::vector<u8>& l3 = {}, u8 chan = 0, u8 offset = 8, u32 sim = 0);
void Sleep(u32 ms);
// Waits until RR has received `count` messages of this identifier in all; FALSE after maxMs.
bool WaitRr(u32 id, size_t count = 1, u32 maxMs = 30000);
// Waits until the network's layer 3 has seen `count` events of this RSL type.
bool WaitNet(u8 rslType, size_t count = 1, u32 maxMs = 30000);
// The network's layer 3: a message to send, a release (local or normal), an establishment.
void NetSend(u8 sapi, const std::vector<u8>& l3);
void NetRelease(u8 sapi, bool local);
void NetEstablish(u8 sapi);
// A handover: layer 1 moves to a new channel, served by a new network entity.
void NewNetworkChannel();
// A frame from the network, given to LAPDm at once as L1_DATA_IND (SDCCH, or SACCH with its
// layer-1 header in front). `capacity` sizes the data area of the block (0: exactly the frame).
void PostFrame(const std::vector<u8>& octets, bool sacch = false, u16 capacity = 0, u32 sim = 0);
// Takes the frames layer 1 has been given since the last call, without sending them.
std::vector<AirFrame> TakeUplink();
// The scenario is over: layer 1 stops, the system can go quiet.
void Done();

// What was seen.
std::vector<AirFrame>& Air();
std::vector<RrMsg> Rr();
std::vector<NetEvent>& Net();
// RR messages of one identifier, or those a filter selects.
std::vector<RrMsg> RrOf(u32 id);
std::vector<RrMsg> RrOf(const task_bench::Filter& filter);
std::vector<NetEvent> NetOf(u8 rslType);
// Kernel blocks in use now (all pools and heap 0), for leak checks.
u32 BlocksInUse();
// Layer 1 holds frames back (as on a channel not yet active) while set.
void HoldUplink(bool hold);
std::string Hex(const std::vector<u8>& octets);

}  // namespace lap_test
