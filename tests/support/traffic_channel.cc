#include "traffic_channel.h"

#include <algorithm>

namespace system_test {
namespace {

constexpr std::uint32_t kHyperframe = 2715648;
// Where the block steps of a TCH/F start in the 26-multiframe (12: the SACCH frame, 25 idle).
constexpr std::uint32_t kStepStarts[] = {0, 4, 8, 13, 17, 21};
constexpr std::uint32_t kSacchFrame = 12, kIdleFrame = 25;
// libosmocoding's full-rate decoder: a FACCH block's length, a good speech frame's.
constexpr int kFacchOctets = 23, kFullRateOctets = 33;

std::uint32_t Minus(std::uint32_t fn, std::uint32_t n) { return (fn + kHyperframe - n) % kHyperframe; }

// The first frame of the block step holding traffic frame fn.
std::uint32_t StepOf(std::uint32_t fn)
{
    std::uint32_t start = 0;
    for (std::uint32_t s : kStepStarts) {
        if (s <= fn % 26) { start = s; }
    }
    return Minus(fn, fn % 26 - start);
}
std::uint32_t StepAfter(std::uint32_t first)
{
    const bool overGap = first % 26 == 8 || first % 26 == 21;   // over the SACCH or the idle frame
    return (first + (overGap ? 5 : 4)) % kHyperframe;
}
std::uint32_t StepBefore(std::uint32_t first)
{
    const bool overGap = first % 26 == 13 || first % 26 == 0;
    return Minus(first, overGap ? 5 : 4);
}

// The SACCH of a TCH/F on timeslot tn: one burst every 26 frames, its blocks starting at this
// frame of the 104-multiframe.
std::uint32_t SacchStart(unsigned tn) { return (kSacchFrame + 13 * tn) % 104; }

// A fill frame on the dedicated channel: a UI frame of SAPI 0 without information.
bool IsFill(const std::uint8_t* frame) { return frame[0] == 0x01 && frame[1] == 0x03 && frame[2] == 0x01; }

sim::test::L2Block BlockOf(const std::optional<std::vector<std::uint8_t>>& frame, std::size_t at)
{
    sim::test::L2Block block = sim::test::kFillFrame;
    if (at == 2) { std::copy(sim::test::kFillFrame.begin(), sim::test::kFillFrame.end() - 2, block.begin() + 2); }
    if (frame) { std::copy_n(frame->begin(), std::min(frame->size(), block.size() - at), block.begin() + at); }
    return block;
}

}  // namespace

TrafficChannel::TrafficChannel(sim::test::ScriptedCell& cell, l1_air::CellNetwork& network, unsigned tn)
    : cell_(cell), network_(network), tn_(tn)
{
    cell.SetSlotScript(tn, [this](std::uint32_t fn) { return Downlink(fn); });
}

std::vector<std::uint8_t> TrafficChannel::AssignmentCommand() const
{
    const sim::test::CellConfig& c = cell_.Config();
    const unsigned tsc = c.tsc.value_or(c.bsic & 7u) & 7u;
    return {0x06, 0x2E,
            // Channel description 2: TCH/F on the timeslot, no hopping, the carrier.
            static_cast<std::uint8_t>(0x08 | tn_), static_cast<std::uint8_t>(tsc << 5 | ((c.arfcn >> 8) & 3)),
            static_cast<std::uint8_t>(c.arfcn & 0xFF),
            0x00,          // power command: level 0
            0x63, 0x01};   // channel mode: speech full rate
}

void TrafficChannel::Assign()
{
    assigned_ = true;
    downlink_.emplace(sim::test::TchDownlink::Codec::FR);
    uplink_.emplace(cell_);
    nextStep_.reset();
    bursts_.clear();
    sacch_.reset();
    calls_.emplace_back();
}

void TrafficChannel::Stop()
{
    if (!assigned_) { return; }
    assigned_ = false;
    downlink_.reset();
    uplink_.reset();
    bursts_.clear();
    network_.SuspendDedicated(false);
}

bool TrafficChannel::Receive(const sim::ModulatedBurst& burst)
{
    if (!assigned_) { return false; }
    const std::size_t before = uplink_->Bursts().size();
    uplink_->Receive(burst);
    if (uplink_->Bursts().size() == before) { return false; }
    const sim::test::CellUplink::Received& r = uplink_->Bursts().back();
    if (r.tn != tn_ || r.burst.access) { return false; }
    Call& call = calls_.back();
    if (!call.moved) {
        // The module left the SDCCH: the link starts afresh on this channel.
        call.moved = true;
        network_.SuspendDedicated(true);
        network_.Link().Reopen();
    }
    network_.Link().Poll();
    Decode(r.fn);
    return true;
}

void TrafficChannel::Decode(std::uint32_t fn)
{
    Call& call = calls_.back();
    if (fn % 26 == kSacchFrame) {
        if (Minus(fn, 78) % 104 != SacchStart(tn_)) { return; }
        const std::uint32_t fns[4] = {Minus(fn, 78), Minus(fn, 52), Minus(fn, 26), fn};
        const auto d = uplink_->DecodeXcch(fns, tn_);
        if (d.rc < 0) { return; }
        ++call.uplinkSacch;
        if (!IsFill(d.data.data() + 2)) { network_.Link().Uplink(d.data, true); }
        return;
    }
    // A traffic block ends with the last burst of a block step: the step before it and this one.
    if (fn % 26 == kIdleFrame || StepOf(fn) != Minus(fn, 3)) { return; }
    const std::uint32_t second = StepOf(fn), first = StepBefore(second);
    const std::uint32_t fns[8] = {first, (first + 1) % kHyperframe, (first + 2) % kHyperframe, (first + 3) % kHyperframe,
                                  second, (second + 1) % kHyperframe, (second + 2) % kHyperframe, fn};
    const auto d = uplink_->DecodeTchFr(fns, tn_, false);
    if (d.rc == kFacchOctets) {
        ++call.uplinkFacch;
        if (!IsFill(d.data.data())) { network_.Link().Uplink(d.data); }
    } else if (d.rc == kFullRateOctets) {
        ++call.uplinkSpeech;
    } else {
        ++call.uplinkBad;
    }
}

std::optional<sim::test::ScriptedCell::CodedBits> TrafficChannel::Downlink(std::uint32_t fn)
{
    if (!assigned_ || fn % 26 == kIdleFrame) { return std::nullopt; }
    if (fn % 26 == kSacchFrame) { return Sacch(fn); }
    // The steps are coded in order from the first one asked for, each once; a gap of more than a
    // multiframe (the module away) starts again at the step asked for.
    const std::uint32_t step = StepOf(fn);
    if (!nextStep_ || (Minus(step, *nextStep_) > 104 && Minus(*nextStep_, step) > 104)) { nextStep_ = step; }
    while (Minus(step, *nextStep_) <= 104) {
        Step(*nextStep_);
        nextStep_ = StepAfter(*nextStep_);
    }
    const auto it = std::find_if(bursts_.begin(), bursts_.end(), [fn](const auto& b) { return b.first == fn; });
    return it != bursts_.end() ? std::optional(it->second) : std::nullopt;
}

void TrafficChannel::Step(std::uint32_t first)
{
    Call& call = calls_.back();
    network_.Link().Poll();
    // Before the module moves the link's frames are the SDCCH's.
    const auto frame = call.moved ? network_.Link().Downlink(false) : std::nullopt;
    if (frame) {
        downlink_->Facch(BlockOf(frame, 0));
        ++call.downlinkFacch;
    } else {
        call.downlinkSpeech.push_back(downlink_->RandomSpeech(seed_++));
        downlink_->Speech(call.downlinkSpeech.back());
    }
    std::erase_if(bursts_, [first](const auto& b) { return Minus(first, b.first) > 52; });
    for (unsigned i = 0; i < downlink_->StepBursts(); ++i) {
        bursts_.emplace_back((first + i) % kHyperframe, downlink_->Burst(i));
    }
}

sim::test::ScriptedCell::CodedBits TrafficChannel::Sacch(std::uint32_t fn)
{
    const std::uint32_t phase = Minus(fn % 104, SacchStart(tn_)) % 104;
    const std::uint32_t start = Minus(fn, phase);
    if (!sacch_ || sacch_->first != start) {
        network_.Link().Poll();
        const bool moved = calls_.back().moved;
        sim::test::L2Block block = BlockOf(moved ? network_.Link().Downlink(true) : std::nullopt, 2);
        block[0] = block[1] = 0;   // power level 0, timing advance 0
        sacch_.emplace(start, block);
    }
    return sim::test::XcchBlock(sacch_->second)[phase / 26];
}

}  // namespace system_test
