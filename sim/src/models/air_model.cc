/*
 * Works out the complex signal heard at an antenna on one carrier at one instant, as the sum of
 * what the added transmitters send. Slots are counted from each link's epoch plus its propagation
 * delay, and a slot yields the frame and timeslot numbers the transmitter is asked for. At picks
 * the slots that can still be heard, and Burst fetches each from the cache or builds it. Changing
 * a link drops its cached bursts, whose frame numbers and gains came from the old one.
 */
#include "sim/models/air_model.h"

#include <cmath>

namespace sim {

namespace {

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero: -1
// over 8 gives -1, not 0, so times before the epoch fall in the right slot.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

constexpr std::size_t kCacheLimit = 256;
constexpr std::int64_t kCacheKeep = 16;   // slots behind the latest asked that stay cached

std::int64_t FramesSinceEpoch(const AirLink& link, Time t)
{
    return FloorDiv(static_cast<std::int64_t>(t) - static_cast<std::int64_t>(link.epoch + link.propagationDelay),
                    static_cast<std::int64_t>(kFrame));
}

// The frame number `frames` frames after the epoch's, either way round the hyperframe.
std::uint32_t FrameNumber(const AirLink& link, std::int64_t frames)
{
    const std::int64_t within = frames % kHyperframe + kHyperframe;
    return static_cast<std::uint32_t>((link.fnAtEpoch + static_cast<std::uint64_t>(within)) % kHyperframe);
}

}  // namespace

Time FrameStartAtAntenna(const AirLink& link, std::uint32_t fn, Time near)
{
    const std::int64_t frames = FramesSinceEpoch(link, near);
    // Picks the occurrence of fn nearest to `near`: with fn 2 and near in frame kHyperframe - 1,
    // diff is 3, so the start lies just ahead across the wrap, not almost a hyperframe back.
    std::int64_t diff = (static_cast<std::int64_t>(fn) - FrameNumber(link, frames) + kHyperframe) % kHyperframe;
    if (diff >= kHyperframe / 2) { diff -= kHyperframe; }
    return link.epoch + link.propagationDelay + static_cast<Time>((frames + diff) * static_cast<std::int64_t>(kFrame));
}

std::uint32_t FrameNumberAt(const AirLink& link, Time t) { return FrameNumber(link, FramesSinceEpoch(link, t)); }

std::size_t Air::Add(AirTransmitter& transmitter, const AirLink& link)
{
    transmitters_.push_back({&transmitter, link, 0});
    SetLink(transmitters_.size() - 1, link);
    return transmitters_.size() - 1;
}

void Air::SetLink(std::size_t index, const AirLink& link)
{
    Transmitter& t = transmitters_.at(index);
    std::erase_if(cache_, [index](const auto& entry) { return std::get<0>(entry.first) == index; });
    // These entries point into cache_, so they must not outlive the erase.
    recent_ = {};
    t.link = link;
    t.maxDelay = 0;
    for (const air::PathTap& tap : link.profile.taps) { t.maxDelay = std::max(t.maxDelay, static_cast<std::int64_t>(tap.delay)); }
}

const Air::Sent& Air::Burst(std::size_t index, std::uint32_t arfcn, std::int64_t slot)
{
    const Key key {index, arfcn, slot};
    // Even and odd slots have an entry each, so two neighbouring slots asked for in turn do not
    // push each other out.
    Recent& recent = recent_[static_cast<std::size_t>(slot & 1)];
    if (recent.sent != nullptr && recent.key == key) { return *recent.sent; }
    if (auto found = cache_.find(key); found != cache_.end()) {
        recent = {key, &found->second};
        return found->second;
    }
    if (cache_.size() >= kCacheLimit) {
        // Slot 1000 drops those before 984. The erase may free what recent_ points at, hence the
        // reset after it.
        std::erase_if(cache_, [slot](const auto& entry) { return std::get<2>(entry.first) < slot - kCacheKeep; });
        recent_ = {};
    }
    Transmitter& t = transmitters_[index];
    // Slot 19 is frame 2, timeslot 3; slot -1 is frame -1, timeslot 7.
    const std::int64_t frames = FloorDiv(slot, 8);
    const std::uint32_t fn = FrameNumber(t.link, frames);
    const auto tn = static_cast<unsigned>(slot - frames * 8);
    // Stored before the source is asked, so a silent slot is remembered too.
    Sent& sent = cache_[key];
    recent_[static_cast<std::size_t>(slot & 1)] = {key, &sent};
    AirBurst bits;
    if (t.source->Burst(arfcn, fn, tn, bits)) {
        sent.present = true;
        // Hundredths of a dBm to amplitude: -6000 gives 0.001.
        sent.amplitude = std::pow(10.0, bits.levelCentiDbm / 2000.0);
        sent.burst.emplace(bits.bits);
        sent.gains.resize(t.link.profile.taps.size());
        // Each burst of each transmitter draws its own fading.
        const std::uint64_t burstKey = static_cast<std::uint64_t>(slot) ^ (std::uint64_t{index} << 48) ^ (std::uint64_t{arfcn} << 36);
        air::PathGains(t.link.profile, seed_, burstKey, sent.gains);
    }
    return sent;
}

air::Cplx Air::At(std::uint32_t arfcn, Time t)
{
    constexpr auto kSlot = static_cast<std::int64_t>(kTimeslot);
    constexpr auto kSymbol = static_cast<std::int64_t>(air::kSymbol);
    air::Cplx sum {0, 0};
    for (std::size_t i = 0; i < transmitters_.size(); ++i) {
        const Transmitter& tx = transmitters_[i];
        const std::int64_t since = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(tx.link.epoch + tx.link.propagationDelay);
        // A burst's carrier spans half the guard period on either side of its bits, and the later
        // paths stretch it further.
        const std::int64_t last = FloorDiv(since - air::GmskBurst::Begin(), kSlot);
        // Counted back from the end of the longest path, so a burst still arriving by it is kept.
        const std::int64_t first = FloorDiv(since - tx.maxDelay - AirBurst::kBits * kSymbol - air::GmskBurst::kGuardHalf, kSlot);
        for (std::int64_t slot = first; slot <= last; ++slot) {
            const Sent& sent = Burst(i, arfcn, slot);
            if (!sent.present) { continue; }
            sum += sent.amplitude * air::ThroughChannel(*sent.burst, tx.link.profile, sent.gains, tx.link.frequencyOffsetHz,
                                                        since - slot * kSlot, t);
        }
    }
    if (noiseDbm_) { sum += std::pow(10.0, *noiseDbm_ / 20) * air::NoiseSample(seed_, arfcn, t / kQuarterBit); }
    return sum;
}

}  // namespace sim
