// The connection machine's rows for the decoded packet uplink and downlink assignments: in idle,
// during the access, while layer 1 sets up the TBF, in transfer, and on the target cell of a cell
// change order. The assignments themselves are turned into layer-1 configurations by the MAC's
// assignment handling; these rows decide what follows a usable or a refused one.
#include "fsm.h"
#include "itf_l1.h"
#include "itf_mm.h"
#include "rr_evt.h"
#include "rr_mac_assign.h"
#include "rr_psi.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

constexpr u8 kAccAttempts = 6, kAccAttemptsTestSim = 4;   // refused assignments before giving up

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }
void StopTimer(u32 id) { (void)rr_StopTimer(id, nullptr, RR_TASK_MBX); }

const rrp_L1Con_t* PsConI()
{
    const rrd_L1Con_t* con = pRRCtx->Rrd.L1ConI;
    return con != nullptr && con->CxType == RRD_CX_PS ? &con->rrp_L1Con : nullptr;
}

// The access's answers stop; the cell's refusal of packet access is forgotten.
void EndPacketAccessTimers(bool clearRejection)
{
    rrd_RachOff();
    if (rr_Cell_t* cell = pRRCtx->MainCell; clearRejection && cell != nullptr) { cell->RejPsTimerOn = FALSE; }
    for (u32 id : {RRP_T3170_EXP, RRP_T3172_EXP, RRP_T3162_EXP, RRP_T3186_EXP}) { StopTimer(id); }
}

// A refused uplink assignment counts as an access attempt: released with access retry until the
// attempts run out, then without.
u8 RefusedUplinkAssignment()
{
    rrp_Ctx_t& g = Gprs();
    const rrp_L1Con_t* con = PsConI();
    if (con != nullptr && con->ConnReq == RRP_CONN_UL_REQ) { g.Flags |= RRP_F_UL_TBF; }
    if (g.NbAccAttempt < 0xFF) { ++g.NbAccAttempt; }
    const u8 limit = mm_CheckTestSim(pRRCtx->SimIndex) ? kAccAttemptsTestSim : kAccAttempts;
    rrp_AbnormalRel(g.NbAccAttempt < limit ? RRP_ABN_RETRY : RRP_ABN_NO_RETRY);
    return RRD_STATE_VOID;
}

// On the target cell of a cell change order a refused assignment ends the order: back to the
// old cell.
u8 CellChangeFails()
{
    rrp_SndTbfRel(RRP_REL_BOTH);
    rrp_ReleaseTBFs(RRP_ULREL_RESELECT);
    rrp_PurgeDataQ();
    rrp_PCCOBack();
    return RRD_WRSL;
}

bool ResourceRequestSent() { return (pRRCtx->Mac.Flags & (MAC_F_PRR_SENT | MAC_F_CONTRES)) == (MAC_F_PRR_SENT | MAC_F_CONTRES); }

}  // namespace

extern "C" void rrp_DlOvertakesAccess(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    rrd_RachOff();
    rrp_FreeAccess();
    StopTimer(RRP_T3170_EXP);
    StopTimer(RRP_T3162_EXP);
    StopTimer(RRP_T3146_EXP);
    if ((ctx.Mac.Flags & MAC_F_PRR_SENT) != 0) {
        rrp_PurgeCtrlQ();
        g.Flags &= ~RRP_F_UL_CFG_SENT;
        rrp_SndTbfRel(RRP_REL_UL);
    }
    const rrp_L1Con_t* con = PsConI();
    if (con != nullptr && con->ConnReq == RRP_CONN_UL_REQ && ctx.Rrd.L3InitMsg != nullptr) {
        fsm_Save(ctx.Fsm, true, ctx.Rrd.L3InitMsg);
        ctx.Rrd.L3InitMsg = nullptr;
    }
    ctx.Mac.Flags = 0;
}

// ---- PACKET UPLINK ASSIGNMENT ----

extern "C" u8 rrpAccI_TrsPUlAss(void)
{
    EndPacketAccessTimers(true);
    if (rrp_HdlePUlAss(TRUE)) { return rrp_SendUlEstab(FALSE); }
    return RefusedUplinkAssignment();
}

extern "C" u8 rrpWcnI_TrsPUlAss(void)
{
    if (rrp_HdlePUlAss(TRUE)) { return rrp_SendUlEstab(FALSE); }
    return RefusedUplinkAssignment();
}

extern "C" u8 rrpCond_TrsPUlAss(void)
{
    rrp_Ctx_t& g = Gprs();
    if (rr_ExistTimer(RRP_T3168_EXP) == 0xFFFFFFFFu && (g.Flags & RRP_F_UL_TBF) == 0) { return 0; }
    if (rrp_HdlePUlAss(TRUE)) {
        g.Flags = (g.Flags | RRP_F_UL_TBF | RRP_F_WAIT_USF) & ~RRP_F_MODE_CHANGE;
        return rrp_SendUlEstab(TRUE);
    }
    g.Flags |= RRP_F_UL_TBF;
    rrp_AbnormalRel(RRP_ABN_RETRY);
    return RRD_STATE_VOID;
}

extern "C" u8 rrpWcnN_TrsPUlAss(void) { return rrp_HdlePUlAss(FALSE) ? rrp_SendUlEstabN() : CellChangeFails(); }

extern "C" u8 rrpAccN_TrsPUlAss(void)
{
    EndPacketAccessTimers(false);
    if (!rrp_HdlePUlAss(FALSE)) { return CellChangeFails(); }
    StopTimer(RRP_T3174_EXP);
    return rrp_SendUlEstabN();
}

// ---- PACKET DOWNLINK ASSIGNMENT ----

extern "C" u8 rrpVoid_TrsPDlAss(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const u8 chn = il_Hdr<mac_CtrlDataInd_t>(ctx.RecMsg)->ChnId;
    const bool mmAcked = ctx.MainCell != nullptr && ctx.MainCell->ServP != nullptr && ctx.MainCell->ServP->MmAcked;
    if (!mmAcked || (chn != L1_PCCCH_ID && chn != L1_PPCH_ID)) {
        sxs_fprintf(RR_TRC_CONN, "RR: downlink assignment in idle on channel %u ignored", chn);
        return RRD_STATE_VOID;
    }
    return rrp_HdlePDlAss() ? static_cast<u8>(RRD_WCNI) : static_cast<u8>(RRD_STATE_VOID);
}

extern "C" u8 rrpAccI_TrsPDlAss(void)
{
    if (ResourceRequestSent()) { return 0; }
    if (!rrp_HdlePDlAss()) { return RRD_STATE_VOID; }
    rrp_DlOvertakesAccess();
    return RRD_WCNI;
}

extern "C" u8 rrpWcnI_TrsPDlAss(void)
{
    (void)rrp_HdlePDlAss();
    return RRD_WCNI;
}

extern "C" u8 rrpCond_TrsPDlAss(void)
{
    if (rrp_HdlePDlAss() || (Gprs().Flags & (RRP_F_UL_TBF | RRP_F_DL_TBF)) != 0) { return 0; }
    return RRD_STATE_VOID;
}
