// The frame interrupt and the BCPU interrupt of layer 1: every TDMA frame the counters advance,
// the frame opens in the physical layer and the kernel runs the due frame jobs; the BCPU's
// completion causes wake the jobs waiting for them; the frame closes once no job waits for a
// result of it, and the radio may then sleep through frames in which nothing is due.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_trace.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "pal_mailbox.h"
#include "spc_mailbox.h"
#include "sxr_tim.h"

namespace {

// The boundary at the frame interrupt left the frame open: jobs still wait for BCPU results.
bool g_fintIsOver;

constexpr u32 kMinSleepFrames = 4;      // more than three frames with nothing to do
constexpr u16 kAllFrameTimers = 0xFFFF;

bool monitoringBWaitsFrameEnd()
{
    const u8 job = l1_Ctx.Job[L1_MONITORING_B_JOB];
    return job != L1_NO_JOB && sxr_GetJobState(job) == (SXR_WAIT_EVT_JOB | L1_EVT_MONITORING_B);
}

bool adjacentReportsAsked() { return l1_Ctx.AdjReport[0] == 1 || l1_Ctx.AdjReport[1] == 1; }

void enterSleep(u32 frames)
{
    sxs_fprintf(L1S_TRC, "L1: deep sleep for %u frames", static_cast<unsigned>(frames));
    const u32 sim = l1_Ctx.AfcLocked[0] != 0 ? 0 : 1;
    if (l1_Ctx.AfcLocked[sim] != 0) { pal_UpdateAfcDacValue(l1_Ctx.AfcOffset[sim]); }
    pal_FintSuspend(static_cast<u16>(frames > 0xFFFE ? 0xFFFE : frames));
    l1_Ctx.Sleep = 1;
}

}  // namespace

extern "C" u32 l1s_SleepDecision(void)
{
    if (!sxr_NextFrameClear()) { return 0; }
    const u32 next = sxr_NextTimerQuery(kAllFrameTimers, SXR_FRAMED_TIMER);
    const bool allowed = next >= kMinSleepFrames && l1_Ctx.SleepEnable == 1 && SpeedupNearList == 0 &&
                         l1_Ctx.NearMode != 1 && (!ZhiBoXing || !adjacentReportsAsked()) && !sxr_IsJobInitializing();
    return allowed ? next : 0;
}

extern "C" void l1s_FrameInterrupt(u32 Unused)
{
    (void)Unused;
    {
        CriticalSection cs;
        u32 frames = 1;
        if (l1_Ctx.Sleep != 0) {
            l1_Ctx.Sleep = 0;
            frames = pal_GetElapsedTime();
            pal_RfWakeUp();
            sxs_fprintf(L1S_TRC, "L1: awake after %u frames", static_cast<unsigned>(frames));
            if (frames == 0) { frames = 1; }   // a resume within the frame still starts one
        }
        l1_Ctx.WinAlloc = {};
        l1s_CounterUpdate(frames);
        l1_Ctx.FrameLoadBitMap >>= 16;
        pal_FrameStart();
        sxr_FrameJobScheduling(static_cast<u16>(frames));
    }
    l1s_FrameBoundary(1);
}

extern "C" void l1s_DspIrq(u32 Status)
{
    switch (Status) {
    case MBOX_DSP_EQUALIZATION_COMPLETE:
        sxr_RaiseFrameJEvent(L1_EVT_EQUALIZATION, nullptr);
        break;
    case MBOX_DSP_USF_READY:
        if (l1_Ctx.TBFCtx != nullptr) { l1_Ctx.TBFCtx->UsfDone = 1; }
        sxr_RaiseFrameJEvent(L1_EVT_USF, nullptr);
        break;
    case MBOX_DSP_PCH_READY:
        l1_Ctx.DummyResult = static_cast<u8>(pal_GetDummyPchDetection());
        sxr_RaiseFrameJEvent(L1_EVT_DUMMY_PCH, nullptr);
        break;
    default:
        break;   // nothing to wake; the frame may still close
    }
    l1s_FrameBoundary(0);
}

extern "C" void l1s_FrameBoundary(u8 Fint)
{
    CriticalSection cs;
    if (Fint == 0 && !g_fintIsOver) { return; }
    if (!sxr_FrameBoundary()) {
        g_fintIsOver = true;   // a later BCPU interrupt closes it
        return;
    }
    if (monitoringBWaitsFrameEnd() && !l1_Ctx.SkipFrameEndEvt[0]) {
        sxr_RaiseFrameJEvent(L1_EVT_MONITORING_B, nullptr);
    }
    l1_Ctx.SkipFrameEndEvt[0] = false;
    g_fintIsOver = false;
    pal_FrameEnd();
    const u32 sleep = l1s_SleepDecision();
    if (sleep != 0) { enterSleep(sleep); }
}
