// The detector's life over a call and its ring. The ring is filled in the VoC interrupt handler
// and emptied in "BAL_DevMonitorTask"; each side writes only its own index, so they need no lock.
// One slot always stays free: equal indexes mean an empty ring, never a full one.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "bal.h"
#include "cos.h"
#include "dtmf_analysis.h"
#include "hal_clk.h"
#include "hal_sys.h"

namespace {

using dtmf::kBlockLen;

constexpr UINT16 kRingSize = 1920;   // 240 ms of speech, 12 frames
constexpr UINT32 kClockUser = HAL_FourCC("VOIS");

enum : UINT8 { kIdle = 0, kArmed = 1, kRunning = 2, kStopped = 3 };

struct Detector {
    std::array<INT16, kRingSize> ring;
    std::atomic<UINT16> readIndex;    // the task's: the next sample to analyse
    std::atomic<UINT16> writeIndex;   // the pusher's: the next free slot
    std::atomic<UINT8> state;
    std::atomic<DTMF_CALLBACK_T> callback;
    UINT8 type;                       // the voice path's, kept
    std::atomic<bool> preStart;       // the voice path started (or stopped) while idle
    std::atomic<UINT8> mode;          // DTMF_MODE_*
    // A wake-up is on its way to the task: a task kept from running (by more urgent ones, or
    // waiting on the audio mutex) finds one event for all the frames pushed meanwhile, rather than
    // one per 20 ms until the kernel's envelopes run out.
    std::atomic<bool> wakeupPending;
};

Detector g_detector = {.ring = {}, .readIndex = 0, .writeIndex = 0, .state = kIdle, .callback = reportDTMFChar,
                       .type = 0, .preStart = false, .mode = DTMF_MODE_ALL, .wakeupPending = false};

// The ring and the debounce start over, so nothing of a previous voice path or call is reported.
void Restart(Detector& d)
{
    d.readIndex.store(0);
    d.writeIndex.store(0);
    d.wakeupPending.store(false);
    dtmf::g_debounce = dtmf::kDebounceAtRest;
}

// The analysis is heavy: the system clock is asked for 249.6 MHz under the voice service's own
// user, which it lowers again when the voice path stops.
void VoteForAnalysis() { (void)hal_SwRequestClk(kClockUser, HAL_SYS_FREQ_250M); }

UINT16 Advance(UINT32 index, UINT32 by) { return static_cast<UINT16>((index + by) % kRingSize); }

void WakeTask()
{
    COS_EVENT ev{.nEventId = DTMF_EV_PROCESS, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
    (void)COS_SendEvent(BAL_TH(BAL_DEV_MONITOR_TASK_PRIORITY), &ev, COS_WAIT_FOREVER, 0);
}

}  // namespace

extern "C" void reportDTMFChar(char, UINT32) {}

extern "C" void DTMF_DetectStart(DTMF_CALLBACK_T callback, UINT8 state, UINT8 mode)
{
    Detector& d = g_detector;
    if (d.state.load() != kIdle) { return; }
    Restart(d);
    d.callback.store(callback != nullptr ? callback : reportDTMFChar);
    d.mode.store(mode);
    if (d.preStart.exchange(false)) {
        d.state.store(kRunning);
        return;
    }
    VoteForAnalysis();
    d.state.store(kArmed);
}

extern "C" void DTMF_DetectRun(UINT8 type)
{
    Detector& d = g_detector;
    Restart(d);
    d.type = type;
    if (d.state.load() == kIdle) {
        d.preStart.store(true);
        return;
    }
    VoteForAnalysis();
    d.state.store(kRunning);
}

extern "C" void DTMF_DetectStop(void)
{
    Detector& d = g_detector;
    if (d.state.load() != kIdle) {
        d.state.store(kStopped);
        d.preStart.store(true);
    }
    d.mode.store(DTMF_MODE_ALL);
}

extern "C" void DTMF_DetectFinish(void)
{
    Detector& d = g_detector;
    // Armed means the voice path never came: the analysis vote is the only one under the user,
    // and a call that failed before its speech must not leave the clock high.
    if (d.state.exchange(kIdle) == kArmed) { (void)hal_SwReleaseClk(kClockUser); }
    d.callback.store(reportDTMFChar);
}

extern "C" void DTMF_DetectPushVoiceData(INT16* data, UINT16 len)
{
    Detector& d = g_detector;
    if (d.state.load() != kRunning || data == nullptr) { return; }
    const UINT16 read = d.readIndex.load(std::memory_order_acquire);
    const UINT16 write = d.writeIndex.load(std::memory_order_relaxed);
    const UINT32 room = (read + kRingSize - write - 1u) % kRingSize;
    const UINT32 count = std::min<UINT32>(len, room);   // the rest is dropped
    const UINT32 toEnd = std::min<UINT32>(count, kRingSize - write);
    std::memcpy(&d.ring[write], data, toEnd * sizeof(INT16));
    std::memcpy(&d.ring[0], data + toEnd, (count - toEnd) * sizeof(INT16));
    d.writeIndex.store(Advance(write, count), std::memory_order_release);
    if (!d.wakeupPending.exchange(true)) { WakeTask(); }
}

extern "C" char DTMF_Detect_Process(void)
{
    Detector& d = g_detector;
    d.wakeupPending.store(false);
    if (d.state.load() != kRunning) { return -1; }
    std::array<INT16, kBlockLen> joined;   // a block across the ring's end
    for (;;) {
        const UINT16 write = d.writeIndex.load(std::memory_order_acquire);
        const UINT16 read = d.readIndex.load(std::memory_order_relaxed);
        if ((write + kRingSize - read) % kRingSize < kBlockLen) { break; }
        const INT16* block = &d.ring[read];
        if (read + kBlockLen > kRingSize) {
            const size_t tail = kRingSize - read;
            std::copy_n(&d.ring[read], tail, joined.begin());
            std::copy_n(d.ring.begin(), kBlockLen - tail, joined.begin() + tail);
            block = joined.data();
        }
        dtmf::checkDtmfChar(block, kBlockLen, d.mode.load(), d.callback.load());
        d.readIndex.store(Advance(read, kBlockLen), std::memory_order_release);
    }
    return 1;
}
