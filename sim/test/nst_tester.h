// A radio test set as a non-signalling bit-error-rate test meets it: one carrier whose timeslot 0
// carries the BCCH (FCCH, SCH, BCCH) for the module to synchronise on, and a full-rate speech
// traffic channel on another timeslot whose 260-bit frames carry one continuous ITU-T O.150
// pattern (PRBS9 or PRBS15), each frame with a set number of its bits inverted. Switched off, the
// pattern gives way to random bits, as when a test set loses its loop.
//
// The errors are put into the frames before channel coding, so a receiver that decodes the
// channel cleanly sees exactly them. The tester keeps the truth of each frame it sent, and hears
// the module's uplink on the same timeslot to read the frames the module loops back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "scripted_cell.h"
#include "scripted_cell_uplink.h"
#include "scripted_downlink.h"

extern "C" {
#include <osmocom/core/prbs.h>
}

namespace sim::test {

struct NstTesterConfig {
    CellConfig cell;                     // the BCCH carrier; its timeslot `tn` is the traffic channel's
    unsigned tn = 2;
    unsigned patternBits = 15;           // 9 or 15
    unsigned errorsPerFrame = 0;         // inverted bits in each frame, at most 260
    std::uint32_t seed = 1;              // where the errors fall
};

class NstTester {
public:
    static constexpr unsigned kFrameBits = 260;

    explicit NstTester(const NstTesterConfig& config);
    NstTester(const NstTester&) = delete;   // its cell's script points back into it
    NstTester& operator=(const NstTester&) = delete;

    // Puts the carrier on the air; the tester must outlive it.
    void PutOn(Air& air) { cell_.PutOn(air); }
    ScriptedCell& Cell() { return cell_; }
    // The tester's receiver: the module's modulator hands it each burst it sends.
    BurstSink& Receiver() { return uplink_; }

    // From the next frame the tester has not coded yet on.
    void SetErrorsPerFrame(unsigned errors) { errorsPerFrame_ = std::min(errors, kFrameBits); }
    void SetPattern(bool on) { patternOn_ = on; }

    struct SentFrame {
        std::vector<std::uint8_t> bits;  // as sent, one a byte, errors included
        unsigned errors = 0;             // bits inverted against the pattern
        bool pattern = true;             // false: random bits
    };
    // The frame whose coding began in traffic block `block` (blocks as TchfPosition counts them),
    // once the tester has coded it.
    const SentFrame* Sent(std::uint32_t block) const;
    // The speech frame whose coding began in uplink block `block` (its 8 bursts on the traffic
    // timeslot), as the tester's decoder reads it: 260 bits, or nothing when the bursts are
    // missing or do not decode.
    std::optional<std::vector<std::uint8_t>> Looped(std::uint32_t block) const;
    // The last uplink block whose frame decodes, if any.
    std::optional<std::uint32_t> LastLooped() const;
    // How many block steps before `block` the tester sent the frame that uplink block carries;
    // nothing when it carries none of the frames sent up to 8 steps before.
    std::optional<std::uint32_t> LoopDelay(std::uint32_t block) const;
    // The last SACCH block the module sent on the traffic timeslot (its four bursts 26 frames
    // apart on the 104-multiframe, the first at 12 + 13 x TN), decoded: 23 octets.
    std::optional<std::vector<std::uint8_t>> LastSacch() const;

private:
    std::optional<CodedBurst> Burst(std::uint32_t fn);
    void CodeNext();

    NstTesterConfig config_;
    ScriptedCell cell_;
    CellUplink uplink_ {cell_};
    TchDownlink downlink_ {TchDownlink::Codec::FR};
    osmo_prbs_state prbs_ {};
    unsigned errorsPerFrame_;
    bool patternOn_ = true;
    std::optional<std::uint32_t> nextBlock_;     // the block the next coding step sends
    std::map<std::uint32_t, CodedBlock> coded_;  // recent blocks' bursts
    std::map<std::uint32_t, SentFrame> sent_;    // recent frames' truth
};

}  // namespace sim::test
