// L1_PMEAS_CTRL_REQ: the packet measurement parameters, which set the weights of the C-value
// filter (a running average up to vF samples, then exponential with F) and of the interference
// filter, per the SIM's state.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1_meas_internal.h"

using namespace l1meas;

namespace {

constexpr u8 kNAvgIMax = 15;
constexpr u8 kTAvgMax = 25;
constexpr u8 kLowBandTxPwrMax = 5;
constexpr u32 kOne = 0x8000;       // 1 in the filter's Q15
constexpr u32 kPagingUnits = 64;   // the paging period in 1/64 units

u8 Limit(u8& value, u8 max, const char* what)
{
    if (value > max) {
        sxs_fprintf(L1_ERR_TRC, "L1: packet measurement %s %u limited to %u", what, value, max);
        value = max;
    }
    return value;
}

bool ServingOnLowBand(u32 sim)
{
    const l1_Cell_t* serving = l1_Ctx.Serving[sim].Cell;
    return serving != nullptr && !(serving->Arfcn >= 512 && serving->Arfcn <= 885);
}

}  // namespace

extern "C" void l1a_PMeasCtrlReq(Msg_t* Msg)
{
    const u32 sim = HeadOf(Msg).SimId;
    if (BodySize(Msg) < sizeof(l1_PMeasCtrlReq_t)) {
        sxs_fprintf(L1_ERR_TRC, "L1: short packet measurement request of SIM %u refused", static_cast<unsigned>(sim));
        FreeMsg(Msg);
        return;
    }
    // The body stays in its message, which becomes the stored request.
    if (l1_Ctx.PMeasCtrlReq[sim] != nullptr) {
        auto* old = reinterpret_cast<Msg_t*>(reinterpret_cast<u8*>(l1_Ctx.PMeasCtrlReq[sim]) - sizeof(MsgHead_t));
        FreeMsg(old);
    }
    l1_PMeasCtrlReq_t& p = BodyOf<l1_PMeasCtrlReq_t>(Msg);
    l1_Ctx.PMeasCtrlReq[sim] = &p;
    if (p.TxPwrMax <= kLowBandTxPwrMax && ServingOnLowBand(sim)) { p.TxPwrMax = 0; }
    (void)Limit(p.NAvgI, kNAvgIMax, "N_AVG_I");
    (void)Limit(p.TAvgW, kTAvgMax, "T_AVG_W");
    (void)Limit(p.TAvgT, kTAvgMax, "T_AVG_T");
    if (l1_Ctx.TBFCtx != nullptr && l1_Ctx.TBFCtx->SimId == sim) { l1_Ctx.TBFCtx->PwrCtrl.Alpha = p.Alpha; }
    l1s_ChangePMeasCtrl(l1_Ctx.State[sim], sim);
}

extern "C" void l1s_ChangePMeasCtrl(u8 State, u32 SimId)
{
    l1_ServMeasCfg_t& s = l1_Ctx.ServMeasCfg[SimId];
    const l1_PMeasCtrlReq_t* p = l1_Ctx.PMeasCtrlReq[SimId];
    CriticalSection cs;   // the jobs filter with these weights
    if (p == nullptr || (State != L1_STATE_PACKET && State != L1_STATE_IDLE)) {
        s.PcMeasBcch = 0;
        if (p == nullptr && State == L1_STATE_PACKET) {
            sxs_fprintf(L1_ERR_TRC, "L1: SIM %u in packet transfer without measurement parameters",
                        static_cast<unsigned>(SimId));
        }
        return;
    }
    const bool oddI = (p->NAvgI & 1) != 0;
    const u32 intv = 1u << (p->NAvgI / 2);
    s.IntvF = static_cast<u8>(std::min<u32>(oddI ? intv * 14 / 10 : intv, 0xFF));
    s.IntF = static_cast<u16>(oddI ? 256 * 10 / (intv * 14) : 256 / intv);
    if (State == L1_STATE_PACKET) {
        s.PcMeasBcch = p->PCMeasChan == 0 ? 1 : 0;
        s.vF = 1;
        u32 m = 1u << (p->TAvgT / 2);
        if (p->PCMeasChan != 0) { m *= 2; }
        s.F = static_cast<u16>((p->TAvgT & 1) != 0 ? kOne / m * 100 / 141 : kOne / m);
        return;
    }
    s.PcMeasBcch = 0;
    const u32 e = kPagingUnits / PagingMfrms(SimId);
    // e x 2^(T_AVG_W / 2) / 384, times 1.4 for an odd T_AVG_W.
    const u32 weighted = e * (1u << (p->TAvgW / 2));
    const u32 v = (p->TAvgW & 1) != 0 ? weighted * 14 / 3840 : weighted / 384;
    s.vF = static_cast<u16>(std::max<u32>(5, v));
    s.F = static_cast<u16>(kOne / s.vF);
}
