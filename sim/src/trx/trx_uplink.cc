#include "sim/trx_uplink.h"

#include <algorithm>

namespace sim {

namespace {

constexpr unsigned kUplinkLagSlots = 3;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void TrxUplinkSink::Receive(const ModulatedBurst& burst)
{
    // On the downlink's timing at the module, measured from the middle of a slot so that a
    // burst a little early still belongs to the slot it aims at.
    const std::int64_t onDownlink = static_cast<std::int64_t>(burst.start + boardOffset_) -
                                    static_cast<std::int64_t>(kUplinkLagSlots * kTimeslot);
    const std::uint32_t now = link_.FrameNumber();
    const std::int64_t sinceNow = onDownlink + static_cast<std::int64_t>(kTimeslot / 2) -
                                  static_cast<std::int64_t>(link_.FrameStart(now));
    const std::int64_t frames = FloorDiv(sinceNow, static_cast<std::int64_t>(kTdmaFrame));
    const std::uint32_t fn = static_cast<std::uint32_t>(
        (static_cast<std::int64_t>(now) + frames % kHyperframe + kHyperframe) % kHyperframe);
    const std::int64_t intoFrame = sinceNow - frames * static_cast<std::int64_t>(kTdmaFrame);
    const auto tn = static_cast<unsigned>(intoFrame / static_cast<std::int64_t>(kTimeslot));
    UplinkBurst up;
    up.access = burst.access;
    std::copy(burst.bits.begin(), burst.bits.begin() + (burst.access ? ModulatedBurst::kAccessBits : ModulatedBurst::kNormalBits),
              up.bits.begin());
    up.powerCentiDbm = burst.powerCentiDbm;
    up.timingOffset = intoFrame - static_cast<std::int64_t>(tn * kTimeslot) - static_cast<std::int64_t>(kTimeslot / 2);
    if (!link_.PlaceUplink(fn, tn, up)) { ++refused_; }
}

}  // namespace sim
