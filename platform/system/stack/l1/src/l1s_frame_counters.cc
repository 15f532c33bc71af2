// The GSM frame counters and the arithmetic on frame numbers: T1/T2/T3 to a frame number, and
// the distance to a starting time.
#include "l1.h"
#include "l1_trace.h"

namespace {

constexpr u32 kT1Frames = 26 * 51;   // frames of one T1 step (a superframe)
static_assert(L1_FN_MAX == 2048 * kT1Frames && L1_FN_MAX == 64 * L1_RFN_MAX,
              "the frame number and the reduced frame number wrap together");

// One frame on: the counters step and wrap one by one, as the frame interrupt does 216 times a
// second, with no division.
void stepOneFrame(l1_Ctx_t& c)
{
    const bool t3Wraps = c.T3 == 50;
    c.T3 = t3Wraps ? 0 : c.T3 + 1;
    c.C102 = (t3Wraps && c.C102 == 101) ? 0 : c.C102 + 1;
    if (c.T2 == 25) {
        c.T2 = 0;
        c.C52 = c.C52 == 51 ? 0 : c.C52 + 1;
        c.C104 = c.C104 == 103 ? 0 : c.C104 + 1;
        if (c.T3 == 0) { c.T1R = (c.T1R + 1) % 64; }   // T2 and T3 wrap together every 1326
    } else {
        ++c.T2;
        ++c.C52;
        ++c.C104;
    }
    ++c.Fn;
    if (++c.RFn == L1_RFN_MAX) {
        c.RFn = 0;
        if (c.Fn > L1_FN_MAX - 1) { c.Fn = 0; }
    }
}

// Several frames on (after deep sleep): every counter from the frame number.
void stepFrames(l1_Ctx_t& c, u32 offset)
{
    c.Fn = (c.Fn + offset % L1_FN_MAX) % L1_FN_MAX;
    c.T1R = (c.Fn / kT1Frames) % 64;
    c.RFn = c.Fn % L1_RFN_MAX;
    c.T2 = c.RFn % 26;
    c.T3 = c.RFn % 51;
    c.C52 = c.RFn % 52;
    c.C102 = c.RFn % 102;
    c.C104 = c.RFn % 104;
}

}  // namespace

extern "C" void l1s_CounterUpdate(u32 Offset)
{
    if (Offset == 1) {
        stepOneFrame(l1_Ctx);
    } else {
        stepFrames(l1_Ctx, Offset);
    }
}

// TS 45.002 clause 3.3.2.2.1.
extern "C" u32 l1s_Fn(u16 T1, u8 T2, u8 T3)
{
    const s32 diff = (static_cast<s32>(T3) - static_cast<s32>(T2)) % 26;
    return 51u * static_cast<u32>(diff < 0 ? diff + 26 : diff) + T3 + kT1Frames * T1;
}

extern "C" u16 l1s_StartingTime(u16 ST, u32 FnOf)
{
    if (ST == L1_ST_NONE) { return 0; }
    const u32 rfn = static_cast<u32>((static_cast<u64>(l1_Ctx.Fn) + FnOf) % L1_RFN_MAX);
    s32 d = static_cast<s32>(ST) - static_cast<s32>(rfn);
    if (d <= 0) { d += L1_RFN_MAX; }
    // Starting times reach up to 31623 frames ahead; anything further lies in the past.
    const u16 frames = d >= static_cast<s32>(L1_ST_PASSED_FROM) ? 0 : static_cast<u16>(d);
    sxs_fprintf(L1S_TRC, "L1: starting time %u in %u frames", ST, frames);
    return frames;
}
