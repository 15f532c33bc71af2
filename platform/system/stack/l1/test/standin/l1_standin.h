// A layer-1 stand-in for the tests of the layers above it: a task at layer 1's mailbox that
// takes the L1_ requests of RR and LAPDm, runs frame by frame on an Air back end (a scripted
// network, or a base station's transceiver link), serves the transmit queues LAPDm fills,
// sends channel requests and reports them with their reduced frame number, and delivers the
// CCCH and dedicated-channel blocks it receives. On a back end with a world of several cells it
// also answers power scans, synchronisations (with the BCCH of the carriers found), monitoring
// and the CBCH of the serving cell, skipping the CBCH slots cell broadcast does not want, and
// the PBCCH blocks an L1_PBCCH_REQ's bitmaps name, where the request places them. On a
// dedicated channel it reports the measurements of each SACCH period, counts the radio link down
// on SACCH blocks it cannot decode (L1_ERROR_IND at zero), and on a handover sends HANDOVER
// ACCESS on the new channel (until PHYSICAL INFORMATION for a non-synchronised one), refusing a
// target that the world's synchronisation does not find with the commanded BSIC. Packet data
// channels carry CS-1 blocks, the uplink sent where the USF or a fixed allocation grants it, polls
// answered in the normal or the access-burst format.
// One SIM at a time; the requests it does not act on are recorded and freed.
#pragma once

#include <vector>

#include "cs_types.h"
#include "sim/time.h"
#include "standin_air.h"
#include "sxs_task.h"

namespace l1_standin {

struct Config {
    u16 arfcn = 0;              // the serving cell's, reported in L1_DATA_IND (in a world, until L1_CCH_REQ names one)
    bool camped = false;        // CCCH blocks reach RR from the start, not only once it asks
    bool bcch = false;          // and the BCCH blocks of timeslot 0 too
    u32 seed = 1;               // the random draws of the access (spreading, random bits)
};

// A request layer 1 got: identifier, SIM and body octets.
struct Request {
    u32 id;
    u32 sim;
    std::vector<u8> body;
    sim::Time at;
};

// A burst or block the stand-in sent on the uplink.
struct Sent {
    BlockSlot slot;             // channel Ccch for an access burst
    u16 info;                   // an access burst's content
    Block block;                // a block's octets
    bool handoverAccess = false;   // a HANDOVER ACCESS burst in place of the block, `info` its reference
};

// Installs the back end and the configuration for the next boot; the back end must outlive the
// run. The task to put at SXS_TASK_L1 of the test's task set.
void Install(Air& air, const Config& config);
extern const sxs_TaskParse_t kTaskParse;

// Stops the frame clock, so that the system can go quiet.
void Stop();

// A block the stand-in received and delivered.
struct Delivered {
    BlockSlot slot;
    Block block;
};

// What the stand-in saw and did, since Install.
const std::vector<Request>& Requests();
const std::vector<Sent>& Uplink();
const std::vector<Delivered>& Downlink();
// Frames whose turn came after their uplink could still be placed (the stand-in ran late).
u32 MissedFrames();
// Uplink blocks queued in a coding scheme other than CS-1, dropped unsent.
u32 UncodedBlocks();

}  // namespace l1_standin
