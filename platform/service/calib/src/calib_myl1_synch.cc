// The test layer's synchronisation on a cell, one step per frame: an FCCH search window until
// the burst is found, which places the cell's frames in the module's (the quarter bit where they
// start and which of the module's frames holds the FCCH); then an SCH window where the next SCH
// burst falls, read once the BCPU has decoded it. The SCH gives the cell's BSIC and frame number
// and corrects the timing; the frame counter then counts the cell's frames, and `qbOf` holds
// where they start in the module's, for the frame to be moved onto them.
#include <cstdint>
#include <iterator>

#include "calib_myl1.h"
#include "calib_myl1_internal.h"
#include "calib_stub.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(0) | SXS_TRC_LEVEL(0);
constexpr UINT32 kHyperframe = 2715648;
constexpr INT32 kFrameQb = 5000;
constexpr INT32 kFcchMarkQb = 4 * 145;            // the FCCH result's date lies 145 symbols into the burst
constexpr UINT32 kSchAfterFcch[] = {11, 22};      // the next SCH bursts after an FCCH found late
constexpr UINT32 kSchResultFrames = 3;            // from the window's request to its decoded result
constexpr UINT8 kSchWin = 0;
constexpr UINT32 kLastT3Prime = 4;                // the SCH frames have T3 1, 11, 21, 31, 41

// The search counts its own frames (one call a frame): the tool may write the frame counter at
// any time, and a window's result must never be read before the BCPU has given it.
struct SynchState {
    enum class Step { Fch, FchPoll, SchWait, SchRead } step = Step::Fch;
    UINT32 frame = 0;             // the frame of this call, counted from the search's start
    UINT32 polls = 0;
    INT16 open = 0;               // the FCCH window's date
    UINT32 openFn = 0;            // the frame it opened in
    UINT32 fcchFn = 0;            // the frame holding the FCCH burst's frame start
    INT32 qbOf = 0;               // where the cell's frames start in the module's
    UINT32 attempt = 0;           // which of the SCH bursts after the FCCH
    UINT32 schFn = 0;             // the frame of the SCH window
};
SynchState g_synch;

CALIB_STUB_CTX_T& Ctx() { return g_calibStubGlobalCtx; }

UINT32 FnAdd(UINT32 fn, INT32 frames)
{
    const std::int64_t sum = static_cast<std::int64_t>(fn) + frames;
    return static_cast<UINT32>(((sum % kHyperframe) + kHyperframe) % kHyperframe);
}

// Frames from the search's current frame to its frame `frame`, negative once it has passed.
INT32 FramesUntil(UINT32 frame) { return static_cast<INT32>(frame - g_synch.frame); }


void PollFcch(UINT16 arfcn)
{
    pal_FchResult_t fch {};
    if (!pal_GetFchResult(kMyl1FchWin, &fch)) {
        if (++g_synch.polls >= kMyl1FchPolls) {
            pal_CloseFchRxWin(0);
            sxs_fprintf(kTrace, "Fch detection failure\n");
            g_synch = SynchState {};
        }
        return;
    }
    pal_CloseFchRxWin(0);
    const INT32 pos = g_synch.open + 4 * static_cast<INT32>(fch.TOf) - kFcchMarkQb;
    const INT32 frames = pos >= 0 ? pos / kFrameQb : -((-pos + kFrameQb - 1) / kFrameQb);
    g_synch.qbOf = pos - frames * kFrameQb;
    g_synch.fcchFn = g_synch.openFn + static_cast<UINT32>(frames);
    g_synch.attempt = 0;
    g_synch.step = SynchState::Step::SchWait;
    sxs_fprintf(kTrace, "Fch found for 0x%x Qb %i Sch expected in %i frames\n", arfcn, static_cast<int>(g_synch.qbOf),
                static_cast<int>(FramesUntil(g_synch.fcchFn + kSchAfterFcch[0])));
    pal_FrequencyTuning(fch.FOf, arfcn);
}

// Asks the SCH window when the next SCH burst falls in the next frame.
void AskSch(UINT16 arfcn, UINT8 expPower)
{
    while (g_synch.attempt < std::size(kSchAfterFcch)) {
        const UINT32 target = g_synch.fcchFn + kSchAfterFcch[g_synch.attempt];
        const INT32 wait = FramesUntil(target) - 1;
        if (wait > 0) { return; }
        if (wait == 0) {
            pal_RxWin_t win {arfcn, static_cast<INT16>(g_synch.qbOf), expPower, kSchWin, 0};
            pal_SetSchRxWin(&win, 0);   // the AFC carries the FCCH's offset
            g_synch.schFn = target;
            g_synch.step = SynchState::Step::SchRead;
            return;
        }
        ++g_synch.attempt;   // that burst has passed
    }
    sxs_fprintf(kTrace, "Failed to receive Sch !!");
    g_synch = SynchState {};
}

bool ReadSch(UINT16 arfcn, UINT8 expPower)
{
    if (FramesUntil(g_synch.schFn + kSchResultFrames - 1) > 0) { return false; }
    pal_SchResult_t sch {};
    if (!pal_GetSchResult(kSchWin, &sch)) {
        ++g_synch.attempt;
        g_synch.step = SynchState::Step::SchWait;
        AskSch(arfcn, expPower);
        return false;
    }
    // The 25 information bits as the BCPU returns them (TS 44.018 9.1.30: BSIC, T1, T2, T3').
    const UINT8* d = sch.Data;
    const UINT8 bsic = static_cast<UINT8>(d[0] >> 2);
    const UINT32 t1 = (d[0] & 3u) << 9 | static_cast<UINT32>(d[1]) << 1 | d[2] >> 7;
    const UINT32 t2 = (d[2] >> 2) & 0x1Fu;
    const UINT32 t3p = (d[2] & 3u) << 1 | (d[3] & 1u);
    if (t2 >= 26 || t3p > kLastT3Prime) {
        // Bits no cell sends: the counters would leave their ranges.
        sxs_fprintf(kTrace, "Sch on 0x%x with T2 %u T3' %u: no such frame", arfcn, static_cast<unsigned>(t2),
                    static_cast<unsigned>(t3p));
        g_synch = SynchState {};
        return false;
    }
    // The SCH's own timing moves the cell's frame start, possibly into a neighbouring frame.
    INT32 qb = g_synch.qbOf + sch.TOf;
    UINT32 schFn = g_synch.schFn;
    if (qb >= kFrameQb) {
        qb -= kFrameQb;
        ++schFn;
    } else if (qb < 0) {
        qb += kFrameQb;
        --schFn;
    }
    const UINT32 t3 = 10 * t3p + 1;
    // From now on the counter counts the cell's frame that starts in each of the module's.
    CALIB_STUB_CTX_T& ctx = Ctx();
    const INT32 since = -FramesUntil(schFn);
    ctx.fn = FnAdd(myl1_Fn(t1, t2, t3), since);
    ctx.t2 = static_cast<UINT8>(ctx.fn % 26);
    ctx.t3 = static_cast<UINT8>(ctx.fn % 51);
    ctx.bsic = bsic;
    ctx.tOf = sch.TOf;
    ctx.fOf = sch.FOf;
    ctx.qbOf = static_cast<INT16>(qb);
    sxs_fprintf(kTrace, "Sch found on 0x%x. Bsic %i T3 %i TOf=%d FOf=%d\n", arfcn, bsic, t3, sch.TOf, sch.FOf);
    pal_FrequencyTuning(sch.FOf, arfcn);
    g_synch = SynchState {};
    return true;
}

}  // namespace

void myl1_SynchReset() { g_synch = SynchState {}; }

extern "C" {

BOOL myl1_SynchOn(UINT16 arfcn, UINT8 expPower)
{
    ++g_synch.frame;
    switch (g_synch.step) {
    case SynchState::Step::Fch:
        g_synch.open = myl1_OpenFchWindow(arfcn, expPower);
        g_synch.openFn = g_synch.frame + 1;
        g_synch.polls = 0;
        g_synch.step = SynchState::Step::FchPoll;
        return FALSE;
    case SynchState::Step::FchPoll: PollFcch(arfcn); return FALSE;
    case SynchState::Step::SchWait: AskSch(arfcn, expPower); return FALSE;
    case SynchState::Step::SchRead: return ReadSch(arfcn, expPower) ? TRUE : FALSE;
    }
    return FALSE;
}

void myl1_Synch(void)
{
    const CALIB_STUB_CTX_T& local = g_calibStubLocalCtx;
    (void)myl1_SynchOn(local.monArfcn, local.monExpPow);
}

}  // extern "C"
