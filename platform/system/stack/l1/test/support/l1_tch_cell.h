// A scripted cell's traffic channel for layer 1's tests on the air: on one timeslot it sends a
// TCH/F or TCH/H sub-channel coded by libosmocoding (speech frames, FACCH blocks stealing them,
// SACCH blocks with the power and timing advance it orders), and its receiver decodes the
// module's traffic and SACCH bursts there with libosmocoding. The module's BCPU program equalises
// and decodes the downlink itself; a speech FIFO in the vocoder's place hands it uplink frames
// and records the downlink ones.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "l1_air_bench.h"
#include "scripted_cell_uplink.h"
#include "scripted_downlink.h"

namespace l1_air {

class TchCell final : public sim::BurstSink {
public:
    // half: TCH/H on sub-channel `sub`, else TCH/F; with amrMode AMR speech of that codec mode
    // (0-7), the active codec set holding it alone.
    TchCell(AirBench& bench, sim::test::ScriptedCell& cell, unsigned tn, bool half, unsigned sub = 0,
            std::optional<std::uint8_t> amrMode = std::nullopt);
    ~TchCell();

    // The downlink's next block steps: a FACCH block when one is queued, else a random speech
    // frame (recorded in SentSpeech()). Full-rate codec bits (260), half-rate (112) or the AMR
    // mode's.
    void QueueFacch(const sim::test::L2Block& l2) { facch_.push_back(l2); }
    const std::vector<std::vector<std::uint8_t>>& SentSpeech() const { return sentSpeech_; }
    // The SACCH header's orders.
    void Order(std::uint8_t powerLevel, std::uint8_t ta) { order_ = {powerLevel, ta}; }
    // Downlink DTX: of the traffic frames only the SID frames (52-59 of the 104) go on the air.
    void DownlinkDtx(bool on) { dtx_ = on; }
    // The downlink SACCH stays off the air.
    void SilenceSacch(bool on) { sacchOff_ = on; }

    // The vocoder's side in the module: downlink frames handed over (good ones only, in codec
    // bit order) and the uplink frames it gave (random, in order).
    const std::vector<std::vector<std::uint8_t>>& VocoderHeard() const;
    const std::vector<std::vector<std::uint8_t>>& VocoderSent() const;

    // The uplink as the cell decodes it: per block step since the first uplink burst, the speech
    // frame's codec bits or a FACCH block's 23 octets; SACCH blocks by period.
    struct UplinkBlock {
        std::uint32_t fn;   // first burst
        bool facch;
        std::vector<std::uint8_t> bits;   // speech: codec bits; FACCH: octets
    };
    std::vector<UplinkBlock> DecodeUplink() const;
    struct SacchBlock {
        std::uint32_t fn;
        std::vector<std::uint8_t> octets;
    };
    std::vector<SacchBlock> DecodeUplinkSacch() const;
    const sim::test::CellUplink& Uplink() const { return uplink_; }

    void Receive(const sim::ModulatedBurst& burst) override { uplink_.Receive(burst); }

private:
    // The channel's position in its 104-frame SACCH period (12: the first SACCH frame).
    unsigned Phase(std::uint32_t fn) const;
    bool Traffic(std::uint32_t fn) const;
    std::optional<sim::test::ScriptedCell::CodedBits> Downlink(std::uint32_t fn);

    unsigned tn_;
    bool half_;
    unsigned sub_;
    std::optional<std::uint8_t> amr_;
    sim::test::CellUplink uplink_;
    sim::test::TchDownlink dl_;
    std::deque<sim::test::L2Block> facch_;
    std::vector<std::vector<std::uint8_t>> sentSpeech_;
    std::array<std::uint8_t, 2> order_ {0, 0};
    // Coded bursts by frame, generated a block step ahead of the air.
    std::map<std::uint32_t, sim::test::ScriptedCell::CodedBits> bursts_;
    bool skipNext_ = false;
    bool dtx_ = false;
    bool sacchOff_ = false;
    std::uint32_t seed_ = 100;
};

}  // namespace l1_air
