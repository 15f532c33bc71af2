// The uplink power of each packet timeslot by the open-loop rule of TS 45.008 clause 10.2.1, in
// power-control levels (two dB a level).
#include <algorithm>

#include "hal_critical_section.h"
#include "l1.h"
#include "l1_packet.h"
#include "l1_sync_internal.h"

using namespace l1sync;

namespace {

constexpr u8 kUnknown = 255;

// The received level the formula starts from: -dBm, from the C value or a gain.
s32 alphaTerm(u8 alpha, s32 level) { return (alpha * 102 * (48 - level) + 512) >> 10; }

}  // namespace

extern "C" void l1s_PacketTxPowerUpdate(l1_PwrCtrl_t* PwrCtrl, u16 Arfcn)
{
    l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    if (tbf == nullptr) { return; }
    const u32 sim = tbf->SimId;
    const l1_PMeasCtrlReq_t* pm = l1_Ctx.PMeasCtrlReq[sim];
    if (pm == nullptr) {
        // RR gives them before a TBF; without them the levels in force stay.
        sxs_fprintf(L1_ERR_TRC, "L1: packet measurement parameters of SIM %u missing, uplink power kept", sim);
        return;
    }
    const u8 max = l1s_TxPower(pm->TxPwrMax, Arfcn, sim);
    const l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
    const u8 alpha = PwrCtrl->Alpha == kUnknown ? 0 : PwrCtrl->Alpha;
    s32 l = alphaTerm(alpha, static_cast<s32>(l1_Ctx.ServMeasCfg[sim].C >> 15));
    s32 h = alphaTerm(alpha, cell != nullptr ? cell->PAgc / 16 : 0);
    const bool high = l1s_IsHighBand(Arfcn);
    const s32 shift = high ? -6 : 4;
    const u8 lowest = high ? 15 : 19;
    l += shift;
    h += shift;
    s32 o = l >> 1;
    const bool otherBand = cell != nullptr && l1s_IsHighBand(cell->Arfcn) != high;
    if (otherBand && tbf->DlPwrCtrlAllowed == 0 && (h >> 1) < o && l < 0 && h < 0) { o = h >> 1; }
    u8 power[4] = {max, max, max, max};
    for (u8 i = 0; i < 4 && l1_Ctx.Tn + i < 8; ++i) {
        const u8 gamma = PwrCtrl->Gamma[l1_Ctx.Tn + i];
        const s32 sum = o + (gamma == kUnknown ? 0 : gamma);
        const u8 level = l1s_TxPower(static_cast<u8>(std::max<s32>(sum, 0)), Arfcn, sim);
        power[i] = level < max ? max : std::min(level, lowest);
    }
    {
        CriticalSection cs;
        std::copy(std::begin(power), std::end(power), l1_Ctx.ServMeasCfg[sim].TxPower);
    }
    sxs_fprintf(L1S_TRC, "L1: packet uplink power %u %u %u %u (max %u)", power[0], power[1], power[2], power[3], max);
}
