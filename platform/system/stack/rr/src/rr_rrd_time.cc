// Frame numbers of the air interface's time fields, reduced as layer 1 reports its bursts.
#include "rr_rrd.h"

namespace {
constexpr int kRfnModulo = 42432;   // 26 x 51 x 32 frames
}

extern "C" u16 rrd_AiTime2Rfn(u8 T1, u8 T3, u8 T2)
{
    // T1' counts 1326-frame periods, T3 and T2 give the frame within one by the CRT of 51 and 26
    // (TS 44.018 10.5.2.38).
    const int t1 = T1 & 0x1F, t3 = T3 % 51, t2 = T2 % 26;
    const int fn = 1326 * t1 + t3 + 51 * (((t3 - t2) % 26 + 26) % 26);
    return static_cast<u16>(fn % kRfnModulo);
}
