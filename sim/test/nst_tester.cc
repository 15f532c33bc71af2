/*
 * Codes a full-rate speech channel on demand and matches what comes back on the uplink against
 * what went out. The cell pulls bursts through the slot script, and a request runs the coder
 * forward until the wanted block exists. Each coding step stores the bursts and the uncoded frame
 * under the same block number. The read side decodes uplink bursts by that numbering, so a loop
 * delay can be found only while the sent frame is still among the stored ones.
 */
#include "nst_tester.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <random>

namespace sim::test {

namespace {

constexpr std::size_t kKeptBlocks = 64;      // blocks a late burst request may still ask for
constexpr std::uint32_t kMaxCatchUp = 1u << 16;   // blocks coded to reach a request, else a new start
constexpr std::uint32_t kBlocksPer26 = 6;

// The frame of a TCH/F block's burst, the inverse of TchfPosition.
std::uint32_t TchfFrame(std::uint32_t block, unsigned burst)
{
    // j counts traffic bursts 0 to 23 within a 26-frame multiframe. From 12 on, one is added to
    // step over the SACCH frame: block 9, burst 0 gives j = 12 and frame 26 + 12 + 1 = 39. Frame
    // 25 is never produced.
    const std::uint32_t j = block % kBlocksPer26 * 4 + burst;
    return block / kBlocksPer26 * 26 + j + (j >= 12 ? 1 : 0);
}

}  // namespace

NstTester::NstTester(const NstTesterConfig& config)
    : config_(config), cell_([&] {
          CellConfig cell = config.cell;
          cell.slots.at(config.tn) = SlotUse::Scripted;
          return cell;
      }()),
      errorsPerFrame_(std::min(config.errorsPerFrame, kFrameBits))
{
    // Any value other than 9 selects PRBS15.
    osmo_prbs_state_init(&prbs_, config.patternBits == 9 ? &osmo_prbs9 : &osmo_prbs15);
    cell_.SetSlotScript(config.tn, [this](std::uint32_t fn) { return Burst(fn); });
}

const NstTester::SentFrame* NstTester::Sent(std::uint32_t block) const
{
    // The pointer refers into sent_ and dangles once CodeNext evicts that block.
    const auto found = sent_.find(block);
    return found == sent_.end() ? nullptr : &found->second;
}

std::optional<std::vector<std::uint8_t>> NstTester::Looped(std::uint32_t block) const
{
    std::vector<std::uint32_t> fns;
    // A frame is interleaved over its own block and the next, so all 8 bursts must have been
    // received.
    for (std::uint32_t b = block; b < block + 2; ++b) {
        for (unsigned burst = 0; burst < 4; ++burst) {
            const std::uint32_t fn = TchfFrame(b, burst);
            if (uplink_.At(fn, config_.tn) == nullptr) { return std::nullopt; }
            fns.push_back(fn);
        }
    }
    const CellUplink::Decoded d = uplink_.DecodeTchFr(fns, config_.tn, false);
    if (d.rc != 33) { return std::nullopt; }
    // RTP: the 0xD signature nibble, then the 260 bits most significant first.
    std::vector<std::uint8_t> bits(kFrameBits);
    for (unsigned i = 0; i < kFrameBits; ++i) {
        // Skips the signature nibble: bit 0 is bit 3 of octet 0, and bit 259 (at = 263) is the
        // lowest bit of octet 32.
        const unsigned at = 4 + i;
        bits[i] = static_cast<std::uint8_t>((d.data[at / 8] >> (7 - at % 8)) & 1u);
    }
    return bits;
}

std::optional<std::uint32_t> NstTester::LastLooped() const
{
    const std::vector<CellUplink::Received>& bursts = uplink_.Bursts();
    if (bursts.empty()) { return std::nullopt; }
    std::uint32_t lastFn = 0;
    for (const CellUplink::Received& r : bursts) { lastFn = std::max(lastFn, r.fn); }
    // A block's frame ends in the next block's bursts: the search starts one block beyond.
    for (std::uint32_t fn = lastFn + 1; fn + kKeptBlocks * 5 > lastFn && fn > 0; --fn) {
        const std::optional<BlockPosition> pos = TchfPosition(fn);
        // Testing burst 0 tries each block once. A newest block whose second half has not arrived
        // fails in Looped, and the search moves back.
        if (pos && pos->burst == 0 && Looped(pos->block)) { return pos->block; }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> NstTester::LoopDelay(std::uint32_t block) const
{
    const std::optional<std::vector<std::uint8_t>> back = Looped(block);
    if (!back) { return std::nullopt; }
    constexpr std::uint32_t kLongestLoop = 8;
    // Tries delays 0 to 7, and the shortest match wins. The d <= block test keeps block - d from
    // wrapping below zero.
    for (std::uint32_t d = 0; d < kLongestLoop && d <= block; ++d) {
        const SentFrame* sent = Sent(block - d);
        if (sent != nullptr && sent->bits == *back) { return d; }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> NstTester::LastSacch() const
{
    constexpr std::uint32_t kCycle = 104;
    std::uint32_t lastFn = 0;
    for (const CellUplink::Received& r : uplink_.Bursts()) { lastFn = std::max(lastFn, r.fn); }
    const std::uint32_t first = (12 + 13 * config_.tn) % kCycle;
    // Steps back to the latest block start at or before lastFn. For timeslot 2, first is 38; with
    // lastFn = 500 the start is 500 - 46 = 454, and if its later bursts are missing the next try
    // is 350.
    for (std::uint32_t start = lastFn - (lastFn + kCycle - first) % kCycle; start + 4 * kCycle > lastFn && start >= kCycle;
         start -= kCycle) {
        const std::array<std::uint32_t, 4> fns {start, start + 26, start + 52, start + 78};
        if (std::any_of(fns.begin(), fns.end(), [&](std::uint32_t fn) { return uplink_.At(fn, config_.tn) == nullptr; })) {
            continue;
        }
        const CellUplink::Decoded d = uplink_.DecodeXcch(fns, config_.tn);
        if (d.rc == 0) { return d.data; }
    }
    return std::nullopt;
}

// One coding step: the next frame, its errors at distinct places, into the interleaver; the step
// sends the bursts that finish the frame before and start this one.
void NstTester::CodeNext()
{
    const std::uint32_t block = *nextBlock_;
    SentFrame frame;
    frame.bits.resize(kFrameBits);
    frame.pattern = patternOn_;
    if (patternOn_) {
        // prbs_ carries over from frame to frame, which keeps the pattern continuous. Random
        // frames do not advance it, so the pattern resumes where it stopped.
        osmo_prbs_get_ubits(frame.bits.data(), kFrameBits, &prbs_);
        std::array<unsigned, kFrameBits> places {};
        std::iota(places.begin(), places.end(), 0u);
        // Seeding afresh from seed and block makes the error places repeatable for each block,
        // whatever was coded before.
        std::mt19937 random(config_.seed ^ (block * 2654435761u));
        std::shuffle(places.begin(), places.end(), random);
        // The places are distinct, so no inversion undoes another. The index stays in range
        // because the count is capped at kFrameBits.
        for (unsigned i = 0; i < errorsPerFrame_; ++i) { frame.bits[places[i]] ^= 1u; }
        frame.errors = errorsPerFrame_;
    } else {
        frame.bits = downlink_.RandomSpeech(config_.seed ^ (block * 40503u));
    }
    downlink_.Speech(frame.bits);
    CodedBlock bursts;
    for (unsigned b = 0; b < 4; ++b) { bursts[b] = downlink_.Burst(b); }
    coded_[block] = bursts;
    sent_[block] = std::move(frame);
    // The map is ordered by block number, so begin() is the lowest block held.
    while (coded_.size() > kKeptBlocks) { coded_.erase(coded_.begin()); }
    while (sent_.size() > kKeptBlocks) { sent_.erase(sent_.begin()); }
    nextBlock_ = block + 1;
}

std::optional<CodedBurst> NstTester::Burst(std::uint32_t fn)
{
    const std::optional<BlockPosition> pos = TchfPosition(fn);
    if (!pos) { return std::nullopt; }   // SACCH and idle frames
    if (!nextBlock_ || pos->block >= *nextBlock_ + kMaxCatchUp || (coded_.empty() && pos->block < *nextBlock_)) {
        nextBlock_ = pos->block;   // the first request, or one after a jump in time
    }
    // Blocks skipped by the caller are coded too, so the pattern and interleaver run on unbroken:
    // with nextBlock_ at 100, a request for 103 codes 100 to 103. A lower block is served from
    // coded_ without coding again, or yields nothing once evicted.
    while (pos->block >= *nextBlock_) { CodeNext(); }
    const auto found = coded_.find(pos->block);
    if (found == coded_.end()) { return std::nullopt; }
    return found->second[pos->burst];
}

}  // namespace sim::test
