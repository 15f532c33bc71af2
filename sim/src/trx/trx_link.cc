// The link's frames: each begins when simulated time reaches it, no earlier than the wall clock
// does; then the link takes what the BTS sent, answers the frame just over with its uplink, and
// keeps the BTS's clock going.
#include "sim/trx_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {
namespace {

constexpr std::uint32_t kClockEvery = 102;      // frames between clock indications
// ... or sooner when the chip runs slow: the BTS gives the transceiver up after 400 of its own
// frames (1.85 s) without one, so a lagging link tells its frame number at least every second.
constexpr std::int64_t kClockWallNs = 1'000'000'000;
constexpr std::size_t kMaxDatagram = 1024;      // larger than any PDU of the versions spoken
constexpr std::size_t kDownlinkHeader = 6;      // version and timeslot, frame number, attenuation
constexpr std::size_t kUplinkHeader = 11;       // v1: ... RSSI, ToA, MTS, C/I
constexpr std::uint8_t kNope = 0x80;            // MTS: nothing received in this slot
constexpr std::uint8_t kNopeRssi = 110;         // -110 dBm, the noise floor
constexpr std::int64_t kFrameNs = 120'000'000 / 26;   // 4.615 ms, rounded down
constexpr std::uint32_t kSettlingFrames = 434;   // 2 s: the BTS's clock settles on ours
constexpr std::int64_t kOnTimeNs = kFrameNs / 4;   // a frame begun this late is on time
constexpr double kLightMetresPerSecond = 299'792'458.0;
constexpr Time kSymbol = QuarterBits(4);

constexpr double kLagBounds[TrxLinkStats::kLagBuckets - 1] = {0.25, 0.5, 1, 2, 4};

void PutBe16(std::uint8_t* at, std::uint16_t v)
{
    at[0] = static_cast<std::uint8_t>(v >> 8);
    at[1] = static_cast<std::uint8_t>(v);
}
void PutBe32(std::uint8_t* at, std::uint32_t v)
{
    PutBe16(at, static_cast<std::uint16_t>(v >> 16));
    PutBe16(at + 2, static_cast<std::uint16_t>(v));
}

}  // namespace

TrxLink::TrxLink(std::unique_ptr<TrxSockets> sockets, const TrxLinkConfig& config, WallClock& wall)
    : sockets_(std::move(sockets)), config_(config), wall_(wall), down_(kKeptDownlinkFrames)
{
}

TrxLink::~TrxLink() { Detach(); }

void TrxLink::Attach(EventQueue& events, Time boardOffset)
{
    Detach();
    events_ = &events;
    boardOffset_ = boardOffset;
    const Time now = boardOffset + events.Now();
    if (!wallTied_) {
        wallTied_ = true;
        boardStart_ = now;
        wallStartNs_ = wall_.NowNs();
        currentStart_ = now;
    }
    while (currentStart_ + kTdmaFrame <= now) {   // frames that passed while no chip was there
        currentStart_ += kTdmaFrame;
        fn_ = (fn_ + 1) % kHyperframe;
    }
    ScheduleNext();
}

void TrxLink::Detach()
{
    if (events_ != nullptr) { events_->Cancel(frameEvent_); }
    events_ = nullptr;
}

void TrxLink::ScheduleNext()
{
    if (events_ == nullptr) { return; }
    frameEvent_ = events_->At(currentStart_ + kTdmaFrame - boardOffset_, [this] {
        frameEvent_ = EventQueue::kNone;
        RunFrame();
        ScheduleNext();
    });
}

std::int32_t TrxLink::FramesAhead(std::uint32_t fn) const
{
    std::int64_t d = (static_cast<std::int64_t>(fn % kHyperframe) - fn_) % kHyperframe;
    if (d > kHyperframe / 2) { d -= kHyperframe; }
    if (d <= -static_cast<std::int64_t>(kHyperframe / 2)) { d += kHyperframe; }
    return static_cast<std::int32_t>(d);
}

Time TrxLink::FrameStart(std::uint32_t fn) const
{
    return static_cast<Time>(static_cast<std::int64_t>(currentStart_) + std::int64_t{FramesAhead(fn)} * static_cast<std::int64_t>(kTdmaFrame));
}

void TrxLink::RunFrame()
{
    const std::uint32_t over = fn_;
    fn_ = (fn_ + 1) % kHyperframe;
    currentStart_ += kTdmaFrame;
    Pace();
    Drain();
    if (!powered_) { return; }
    ++stats_.frames;
    CheckDownlink(over);
    // Uplink timeslots 5 to 7 of a frame go on air in the next downlink frame (three slots
    // later, less the advance): an uplink frame is complete one frame after its own.
    SendUplink((over + kHyperframe - 1) % kHyperframe);
    // The BTS sets its own frame timer by an indication: one sent while the link lags would set it
    // behind the wall's frames, and the bursts it then sends two frames ahead of that timer reach
    // the link after their frames began, until the next indication. So the regular indication
    // waits for the link to be on time again (a few frames after a host's hiccup); only the
    // keep-alive of a link lagging for long goes out regardless, and is set right by a fresh
    // indication as soon as the link is on time again, not a whole period later.
    const bool regularDue = framesSinceClock_ >= kClockEvery && onTime_;
    const bool correctionDue = clockSentLate_ && onTime_;
    if (framesSinceClock_ == 0 || regularDue || correctionDue || wallNowNs_ - clockSentNs_ >= kClockWallNs) {
        SendClock();
        framesSinceClock_ = 0;
    }
    ++framesSinceClock_;
}

void TrxLink::Pace()
{
    const std::int64_t due = wallStartNs_ + static_cast<std::int64_t>(Nanoseconds(currentStart_ - boardStart_));
    const std::int64_t now = wall_.NowNs();
    const std::int64_t previousBegan = wallNowNs_;
    const std::int64_t previousWokeLate = frameWokeLateNs_;
    wallNowNs_ = std::max(now, due);
    onTime_ = now - due < kOnTimeNs;
    frameWokeLateNs_ = 0;
    if (now < due) {
        wall_.SleepUntilNs(due);
        // How late the host woke the simulator: a part of the frame's time that is not its work.
        if (powered_) { frameWokeLateNs_ = std::max<std::int64_t>(wall_.NowNs() - due, 0); }
    } else if (!powered_) {
        // No BTS counts on the clock yet: a slow start (the module's boot) is no lag, and the
        // frames to come are not rushed to make up for it.
        wallStartNs_ += now - due;
        onTime_ = true;
        return;
    }
    if (!powered_) { return; }
    const double lag = now < due ? 0 : static_cast<double>(now - due) / static_cast<double>(kFrameNs);
    lagFrames_ = lag;
    stats_.maxLagFrames = std::max(stats_.maxLagFrames, lag);
    if (++framesSincePowerOn_ > kSettlingFrames) {
        stats_.maxSettledLagFrames = std::max(stats_.maxSettledLagFrames, lag);
        if (lag >= 2) { NoteSecond(stats_.laggingSeconds, stats_.laggingSecondsCount); }
        NoteSlowFrame(now - previousBegan, previousWokeLate, lag);
    } else {
        frameCounters_ = wall_.Counters();
    }
    unsigned bucket = 0;
    while (bucket < TrxLinkStats::kLagBuckets - 1 && lag >= kLagBounds[bucket]) { ++bucket; }
    ++stats_.lagHistogram[bucket];
}

void TrxLink::NoteSecond(std::array<std::uint32_t, TrxLinkStats::kLaggingSecondsKept>& seconds, unsigned& count) const
{
    const auto second = static_cast<std::uint32_t>(std::uint64_t{framesSincePowerOn_} * 120 / 26 / 1000);
    if ((count == 0 || seconds[count - 1] != second) && count < seconds.size()) { seconds[count++] = second; }
}

void TrxLink::NoteSlowFrame(std::int64_t hostNs, std::int64_t wokeLateNs, double lag)
{
    const HostCounters counters = wall_.Counters();
    // The frame's time beyond a frame is what the link fell behind by in it; the simulator's own
    // part is its processor time beyond a frame, and stays counted until the link is on time
    // again (a catching up is not credited to it).
    const auto processorNs = static_cast<std::int64_t>(counters.processorUs - frameCounters_.processorUs) * 1000;
    const std::int64_t behind = std::max<std::int64_t>(hostNs - kFrameNs, 0);
    ownLagNs_ = lag <= 0 ? 0 : ownLagNs_ + std::min(behind, std::max<std::int64_t>(processorNs - kFrameNs, 0));
    stats_.maxSettledOwnLagFrames =
        std::max(stats_.maxSettledOwnLagFrames, std::min(lag, static_cast<double>(ownLagNs_) / static_cast<double>(kFrameNs)));
    TrxLinkStats::SlowFrame frame;
    frame.clockMs = static_cast<std::uint32_t>(std::uint64_t{framesSincePowerOn_ - 1} * 120 / 26);
    frame.hostUs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hostNs / 1000, 0, UINT32_MAX));
    frame.wokeLateUs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(wokeLateNs / 1000, 0, UINT32_MAX));
    frame.pageFaults = static_cast<std::uint32_t>(counters.pageFaults - frameCounters_.pageFaults);
    frame.preemptions = static_cast<std::uint32_t>(counters.preemptions - frameCounters_.preemptions);
    frame.processorUs = static_cast<std::uint32_t>(std::min<std::uint64_t>(counters.processorUs - frameCounters_.processorUs, UINT32_MAX));
    frameCounters_ = counters;
    auto& slowest = stats_.slowestFrames;
    const auto at = std::find_if(slowest.begin(), slowest.end(), [&](const auto& s) { return s.hostUs < frame.hostUs; });
    if (at == slowest.end()) { return; }
    std::move_backward(at, slowest.end() - 1, slowest.end());
    *at = frame;
}

void TrxLink::Drain()
{
    std::uint8_t buffer[kMaxDatagram];
    std::size_t length = 0;
    for (unsigned i = 0; i < kDrainBound && sockets_->Receive(TrxChannel::Control, buffer, length); ++i) {
        HandleControl({buffer, length});
    }
    for (unsigned i = 0; i < kDrainBound && sockets_->Receive(TrxChannel::Data, buffer, length); ++i) {
        HandleData({buffer, length});
    }
    // The BTS sends nothing on the clock channel; whatever comes is dropped so it cannot pile up.
    for (unsigned i = 0; i < kDrainBound && sockets_->Receive(TrxChannel::Clock, buffer, length); ++i) {}
}

void TrxLink::PowerOff()
{
    powered_ = false;
    for (auto& frame : down_) {
        for (DownSlot& slot : frame) { slot.fn = ~0u; }
    }
    for (auto& frame : up_) {
        for (UpSlot& slot : frame) { slot.fn = ~0u; }
    }
}

void TrxLink::HandleData(std::span<const std::uint8_t> d)
{
    const unsigned version = d.empty() ? 0 : d[0] >> 4;
    if (!powered_ || d.size() != kDownlinkHeader + AirBurst::kBits || version > 1 || (d[0] & 0x08) != 0) {
        ++stats_.badDatagrams;   // 8-PSK, a batched PDU or garbage: not a burst this link carries
        return;
    }
    const unsigned tn = d[0] & 7;
    const std::uint32_t fn = (std::uint32_t{d[1]} << 24) | (std::uint32_t{d[2]} << 16) | (std::uint32_t{d[3]} << 8) | d[4];
    const std::int32_t ahead = FramesAhead(fn);
    if (fn >= kHyperframe || ahead >= static_cast<std::int32_t>(kKeptDownlinkFrames)) {
        ++stats_.badDatagrams;
        return;
    }
    if (ahead < 0) {   // its frame has begun: the air has already asked for it
        ++stats_.lateBursts;
        if (tn == 0) {
            ++stats_.lateTs0Bursts;
            NoteSecond(stats_.lateTs0Seconds, stats_.lateTs0SecondsCount);
        }
        return;
    }
    DownSlot& slot = down_[fn % kKeptDownlinkFrames][tn];
    slot.fn = fn;
    slot.attenuation = d[5];
    for (unsigned i = 0; i < AirBurst::kBits; ++i) { slot.bits[i] = d[kDownlinkHeader + i] != 0 ? 1 : 0; }
    ++stats_.downlinkBursts;
    ++stats_.downlinkPerTimeslot[tn];
    if (!downlinkSeen_) {   // frames before the BTS's first burst are no gap in its downlink
        downlinkSeen_ = true;
        firstDownlinkFn_ = fn;
    }
}

void TrxLink::CheckDownlink(std::uint32_t fn)
{
    if (!downlinkSeen_ || FramesAhead(firstDownlinkFn_) > FramesAhead(fn)) { return; }
    const auto& frame = down_[fn % kKeptDownlinkFrames];
    if (frame[0].fn != fn) {
        ++stats_.framesWithoutTs0;
        NoteSecond(stats_.framesWithoutTs0Seconds, stats_.framesWithoutTs0SecondsCount);
        stats_.maxLagAtFramesWithoutTs0 = std::max({stats_.maxLagAtFramesWithoutTs0, lagFrames_, clockLagFrames_});
    }
    if (!std::all_of(frame.begin(), frame.end(), [fn](const DownSlot& s) { return s.fn == fn; })) { ++stats_.incompleteFrames; }
}

bool TrxLink::Burst(std::uint32_t arfcn, std::uint32_t fn, unsigned tn, AirBurst& out)
{
    if (!powered_ || arfcn != txArfcn_ || tn > 7) { return false; }
    const DownSlot& slot = down_[fn % kKeptDownlinkFrames][tn];
    if (slot.fn != fn) { return false; }
    out.bits = slot.bits;
    out.levelCentiDbm = (config_.nominalPowerDbm - attenuationDb_ - slot.attenuation) * 100 - config_.pathLossCentiDb;
    return true;
}

bool TrxLink::PlaceUplink(std::uint32_t fn, unsigned tn, const UplinkBurst& burst)
{
    const std::int32_t ahead = FramesAhead(fn);
    // The frame before the current one is not sent yet: its last timeslots arrive now.
    if (!powered_ || tn > 7 || fn >= kHyperframe || ahead < -1 || ahead >= static_cast<std::int32_t>(kKeptFrames) - 1) { return false; }
    UpSlot& slot = up_[fn % kKeptFrames][tn];
    slot.fn = fn;
    slot.burst = burst;
    return true;
}

void TrxLink::SendUplink(std::uint32_t fn)
{
    for (unsigned tn = 0; tn < 8; ++tn) {
        UpSlot& slot = up_[fn % kKeptFrames][tn];
        std::uint8_t pdu[kUplinkHeader + AirBurst::kBits] = {};
        pdu[0] = static_cast<std::uint8_t>((1u << 4) | tn);
        PutBe32(pdu + 1, fn);
        if (slot.fn != fn) {
            pdu[5] = kNopeRssi;
            pdu[8] = kNope;   // ToA and C/I 0: an idle slot the BTS still counts as received
            sockets_->Send(TrxChannel::Data, {pdu, kUplinkHeader});
            ++stats_.uplinkNope;
            continue;
        }
        const UplinkBurst& b = slot.burst;
        slot.fn = ~0u;
        const std::int32_t levelCentiDbm = b.powerCentiDbm - config_.pathLossCentiDb;
        pdu[5] = static_cast<std::uint8_t>(std::clamp(-levelCentiDbm / 100, 0, 255));
        // The module times its burst on the downlink it received, which left the cell d/c earlier;
        // its burst takes d/c back: the cell sees it 2d/c late.
        const double roundTrip = 2.0 * config_.distanceMetres / kLightMetresPerSecond * static_cast<double>(kUnitsPerSecond);
        const double toa256 = (static_cast<double>(b.timingOffset) + roundTrip) * 256.0 / static_cast<double>(kSymbol);
        PutBe16(pdu + 6, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(std::lround(toa256), -32768L, 32767L))));
        pdu[8] = b.access ? 0 : static_cast<std::uint8_t>(tsc_ & 7);   // GMSK, training sequence set 0
        PutBe16(pdu + 9, static_cast<std::uint16_t>(config_.carrierToInterferenceCentiBel));
        // Soft bits: 0 a certain '0', 254 a certain '1'.
        for (unsigned i = 0; i < AirBurst::kBits; ++i) { pdu[kUplinkHeader + i] = b.bits[i] != 0 ? 254 : 0; }
        sockets_->Send(TrxChannel::Data, pdu);
        ++stats_.uplinkBursts;
    }
}

void TrxLink::SendClock()
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "IND CLOCK %u", static_cast<unsigned>(fn_));
    sockets_->Send(TrxChannel::Clock, {reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(n) + 1});
    clockSentNs_ = wallNowNs_;
    clockSentLate_ = !onTime_;
    clockLagFrames_ = lagFrames_;
    ++stats_.clockIndications;
}

}  // namespace sim
