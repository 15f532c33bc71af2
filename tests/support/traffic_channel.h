// A scripted cell's TCH/F for the booted image's calls, beside the cell's dedicated side (the
// SDCCH served by l1_air::CellNetwork): once the network assigns it, its timeslot carries a
// block step every four traffic frames, coded by libosmocoding: a FACCH block when the network's
// data link has a frame to send, else a full-rate speech frame of a known pattern (each call's
// frames recorded), and on the SACCH the layer-1 header with the link's frame or the fill frame.
// The module moves there when it first sends on the timeslot: from then on the SDCCH is
// suspended, the network's LAPDm starts afresh for the module's SABM, and the module's bursts
// there are decoded by libosmocoding: FACCH and SACCH frames go up to the link, speech frames are
// counted (good: the full-rate decoder's class-1a parity holds).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "l1_cell_network.h"
#include "scripted_ccch.h"
#include "scripted_cell.h"
#include "scripted_cell_uplink.h"
#include "scripted_downlink.h"

namespace system_test {

class TrafficChannel {
public:
    // The TCH/F on timeslot `tn` of the cell's carrier, with the cell's training sequence.
    TrafficChannel(sim::test::ScriptedCell& cell, l1_air::CellNetwork& network, unsigned tn);

    // The ASSIGNMENT COMMAND of this channel in speech full rate, power level 0.
    std::vector<std::uint8_t> AssignmentCommand() const;
    // A call's channel is assigned: the timeslot carries speech until the module moves there.
    void Assign();
    // The module left the channel (a new connection starts on the SDCCH): the timeslot is
    // silent again and the SDCCH serves the link.
    void Stop();
    bool Assigned() const { return assigned_; }
    // A burst from the module: true when it was on this channel, after the assignment.
    bool Receive(const sim::ModulatedBurst& burst);

    // What each assignment carried.
    struct Call {
        bool moved = false;              // the module sent on the channel
        unsigned downlinkFacch = 0;      // FACCH blocks sent
        std::vector<std::vector<std::uint8_t>> downlinkSpeech;   // speech frames sent, 260 codec bits
        unsigned uplinkSpeech = 0;       // speech frames decoded good
        unsigned uplinkFacch = 0;        // FACCH blocks decoded (fill frames included)
        unsigned uplinkBad = 0;          // blocks that decoded neither way
        unsigned uplinkSacch = 0;        // SACCH blocks decoded
    };
    const std::vector<Call>& Calls() const { return calls_; }

private:
    std::optional<sim::test::ScriptedCell::CodedBits> Downlink(std::uint32_t fn);
    void Step(std::uint32_t first);
    sim::test::ScriptedCell::CodedBits Sacch(std::uint32_t fn);
    void Decode(std::uint32_t fn);

    sim::test::ScriptedCell& cell_;
    l1_air::CellNetwork& network_;
    unsigned tn_;
    bool assigned_ = false;
    std::optional<sim::test::TchDownlink> downlink_;
    std::optional<sim::test::CellUplink> uplink_;
    std::optional<std::uint32_t> nextStep_;   // the first frame of the next block step to code
    std::vector<std::pair<std::uint32_t, sim::test::ScriptedCell::CodedBits>> bursts_;   // coded ahead
    std::optional<std::pair<std::uint32_t, sim::test::L2Block>> sacch_;   // the SACCH block in progress
    std::uint32_t seed_ = 1;
    std::vector<Call> calls_;
};

}  // namespace system_test
