// The acceptance of a PACKET CELL CHANGE ORDER: a GSM target on a band the mobile supports while
// MM is READY; otherwise PACKET CELL CHANGE FAILURE and the TBFs go on. An accepted order
// suspends MM, ends the TBFs (or waits for the poll response that a polled order owes) and goes
// to the cell machine as RR_PCCO_IND.
#include "itf_il.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_mac_cod.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

constexpr u32 kT3174Ticks = 15 * 16384;
constexpr u8 kPccfBand = 0, kPccfStandby = 5, kPccfReadyTimerZero = 6;
constexpr u8 kOrderBits = 18;   // the 3G flag, IMMEDIATE_REL, ARFCN and BSIC

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }

// n bits of the received message from bit `at` of its data.
u32 Field(const IlBody_t& il, long at, u8 n)
{
    u32 v = 0;
    for (u8 i = 0; i < n; ++i, ++at) { v = v << 1 | ((il.Data[at / 8] >> (7 - at % 8)) & 1u); }
    return v;
}

BOOL RefuseOrder(const char* why)
{
    sxs_fprintf(RR_TRC_ERR, "RR: PACKET CELL CHANGE ORDER refused: %s", why);
    Gprs().Flags &= ~(RRP_F_SGL_DL | RRP_F_PCCO_POLL | RRP_F_PCCO_ESTAB);
    if (pRRCtx->Mac.UlPollCter > 0) { --pRRCtx->Mac.UlPollCter; }
    return FALSE;
}

}  // namespace

extern "C" void rrp_SendPCCFail(u16 Arfcn, u8 Bsic, u8 Cause)
{
    rrp_Ctx_t& g = Gprs();
    if ((g.Flags & RRP_F_T3176_EXP) != 0) {
        g.Flags &= ~RRP_F_T3176_EXP;
        return;
    }
    const rrp_PCCFail_t fail{.Cause = Cause, .Bsic = Bsic, .Arfcn = Arfcn, .TLLI = pRRCtx->Mac.Tlli};
    u8 block[RR_MAC_BLOCK_OCTETS] = {};
    const u16 bits = rrp_EncodePCCFail(block + 1, &fail, (RR_MAC_BLOCK_OCTETS - 1) * 8);
    if (bits == 0 || !rrp_PostToMac(block, bits, 0)) {
        sxs_fprintf(RR_TRC_ERR, "RR: PACKET CELL CHANGE FAILURE not sent");
    }
}

extern "C" BOOL rrp_HdlePCCO(BOOL IsConnected)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    if (sxr_GetMemSize(ctx.RecMsg) < IL_MSG_DATA_START) { return RefuseOrder("no data"); }
    const IlBody_t& il = *il_Body(ctx.RecMsg);
    const long at = il.DataOffset;
    const long avail = static_cast<long>(sxr_GetMemSize(ctx.RecMsg)) - static_cast<long>(IL_MSG_DATA_START);
    if (at + kOrderBits > static_cast<long>(il.DataLen) * 8 || (at + kOrderBits + 7) / 8 > avail) { return RefuseOrder("cut short"); }
    if (Field(il, at, 1) != 0) { return RefuseOrder("3G target cell"); }
    if (ctx.Rrd.L1ConI != nullptr && ctx.Rrd.L1ConI->CxType == RRD_CX_CS) { return RefuseOrder("circuit-switched connection"); }
    const bool immediateRel = Field(il, at + 1, 1) != 0;
    const u16 arfcn = static_cast<u16>(Field(il, at + 2, 10));
    const u8 bsic = static_cast<u8>(Field(il, at + 12, 6));
    if (!ctx.MmReadySt) {
        rrp_SendPCCFail(arfcn, bsic, ctx.MmReadyTimEqZero ? kPccfReadyTimerZero : kPccfStandby);
        return RefuseOrder("MM is not READY");
    }
    u16 list[1] = {arfcn};
    if (!rrd_FrqListOk(list, 1)) {
        rrp_SendPCCFail(arfcn, bsic, kPccfBand);
        return RefuseOrder("band not supported");
    }
    if (rr_PrepMsg(&rr_SuspendReq, 0)) { rr_SendMsg(RR_MM_MBX); }
    g.Flags &= ~(RRP_F_SGL_DL | RRP_F_UL_REQ);
    rrd_FreeL3InitMsg();
    bool held = false;
    if (IsConnected && (g.Flags & RRP_F_PCCO_POLL) != 0) {
        // Executed when the poll response it owes has gone (the delayed uplink release).
        if (immediateRel) { rrp_ReleaseTBFs(RRP_ULREL_RESELECT); }
        rrp_FreeMsg(&g.PccoMsg);
        g.PccoMsg = ctx.RecMsg;
        held = true;
    } else if (IsConnected) {
        rrp_SndTbfRel(RRP_REL_BOTH);
        rrp_ReleaseTBFs(RRP_ULREL_RESELECT);
        rrp_PurgeDataQ();
        rrp_PurgeCtrlQ();
    }
    rr_StartTimer(kT3174Ticks, RRP_T3174_EXP, nullptr, TRUE, RR_TASK_MBX);
    g.Flags |= RRP_F_PCCO;
    ctx.KeepMsg = TRUE;
    if (!held) {
        il_Head(ctx.RecMsg)->Id = RR_PCCO_IND;
        sxs_fprintf(RR_TRC_CONN, "--> <RR_PCCO_IND> to RR\n");
        sxr_Send(ctx.RecMsg, RR_TASK_MBX, 0);
    }
    return TRUE;
}

extern "C" u8 rrpVoid_TrsPCCO(void) { return rrp_HdlePCCO(FALSE) ? static_cast<u8>(RRD_WRSL) : u8{0}; }

extern "C" u8 rrpCond_TrsPCCO(void)
{
    rrp_Ctx_t& g = Gprs();
    if (rr_ExistTimer(RRP_T3168_EXP) != 0xFFFFFFFFu || (g.Flags & (RRP_F_UL_TBF | RRP_F_UL_REQ)) != 0) {
        g.Flags |= RRP_F_PCCO_ESTAB;
    }
    if (!rrp_HdlePCCO(TRUE)) { return 0; }
    (void)rr_StopTimer(RRP_T3180_EXP, nullptr, RR_TASK_MBX);
    // An order held for its poll response stays in transfer until the response has gone: the
    // poll queue's confirmation and the delayed release that executes it are handled here only.
    return g.PccoMsg != nullptr ? u8{0} : static_cast<u8>(RRD_WRSL);
}
