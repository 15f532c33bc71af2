// The GPRS C value (TS 45.008 10.2.3.1), held in Q15, and the channel-quality sums a new channel
// starts from.
#include <cstdint>

#include "l1_near.h"
#include "l1_result.h"
#include "l1_sync_internal.h"

using namespace l1sync;

namespace {
constexpr u32 kQ15 = 32768;
}

extern "C" void l1s_CValueUpdate(u32 SimLevel)
{
    const u32 sim = SimLevel >> 30;
    const s32 level = static_cast<s32>(SimLevel & 0xFFu);
    l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[sim];
    s32 weight = m.F;
    if (m.n < m.vF) {
        ++m.n;
        weight = static_cast<s32>(kQ15 / m.n);
    }
    const s32 before = static_cast<s32>(m.C / kQ15);
    const int64_t c = static_cast<int64_t>(m.C) - static_cast<int64_t>(weight) * (static_cast<int64_t>(m.C) / kQ15 - level);
    m.C = static_cast<u32>(c < 0 ? 0 : c);
    if (static_cast<s32>(m.C / kQ15) != before) {
        sxs_fprintf(kTrcMeas, "C value %d", static_cast<int>(m.C / kQ15));
        // The uplink power follows C in packet transfer; it joins with the TBF's power control.
    }
}

extern "C" void l1s_ResetCValue(u32 SimId)
{
    l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[SimId];
    const l1_Cell_t* serving = l1_Ctx.Serving[SimId].Cell;
    m.n = 0;
    m.C = (serving != nullptr ? serving->Rla : 0) * kQ15;
    sxs_fprintf(kTrcMeas, "C value reset to %d", static_cast<int>(m.C / kQ15));
}

extern "C" void l1s_ResetChannelQuality(u8 RxBitMap, BOOL NewFreq, u32 SimId)
{
    l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[SimId];
    m.TotalBit = 0;
    m.WrongBitCumul = 0;
    m.BlVarCumul = 0;
    m.NbBlVar = 0;
    for (u8 tn = 0; tn < L1_NB_TS; ++tn) {
        if (NewFreq || !(RxBitMap & (1u << tn))) {
            m.Int[tn] = 0;
            m.Intn[tn] = 0;
        }
    }
}
