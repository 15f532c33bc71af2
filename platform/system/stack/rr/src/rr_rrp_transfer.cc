// Packet transitions of the connection machine during the access and in packet transfer mode:
// the answers and time-outs of the access, and the timers and requests that end the TBFs.
#include <cstring>

#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_mm.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sap_cust.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

constexpr u32 kT3162Ticks = 5 * 16384;
constexpr u8 kRejLimit = 5;                 // consecutive unanswered rejected accesses on a cell
constexpr u8 kReselAfterAccess = 4;
constexpr u8 kUsfRetryLimit = 4;

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }
bool Has(u32 bits) { return (Gprs().Flags & bits) != 0; }
void Stop(u32 id) { (void)rr_StopTimer(id, nullptr, RR_TASK_MBX); }

// The access is over: its record and the request it served are let go.
u8 EndAccess()
{
    rrp_FreeAccess();
    rrd_FreeL3InitMsg();
    return RRD_STATE_VOID;
}

bool TestSim() { return mm_CheckTestSim(pRRCtx->SimIndex); }

u8 BodyByte(size_t at, u8 none)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    return body.size() > at ? body[at] : none;
}

}  // namespace

// ---- All states ----

// ---- ACCI ----

extern "C" u8 rrpAccI_TrsPQueNotif(void)
{
    rrd_RachOff();
    Stop(RRP_T3170_EXP);
    Stop(RRP_T3186_EXP);
    rr_StartTimer(kT3162Ticks, RRP_T3162_EXP, nullptr, FALSE, RR_TASK_MBX);
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    u16 tqi = 0;
    if (body.size() >= sizeof tqi) { std::memcpy(&tqi, body.data(), sizeof tqi); }
    pRRCtx->Mac.TQI = tqi;
    return 0;
}

extern "C" u8 rrpAccI_TrsAccRejInd(void)
{
    rr_Data_t& ctx = *pRRCtx;
    u32 waitMs = 0;
    const std::span<const u8> body = rr_MsgBody(ctx.RecMsg);
    if (body.size() >= sizeof waitMs) { std::memcpy(&waitMs, body.data(), sizeof waitMs); }
    if (ctx.Rrd.Access != nullptr) { ctx.Rrd.Access->Rejected = TRUE; }
    Stop(RRP_T3186_EXP);
    rrd_RachOff();
    rr_Cell_t* cell = ctx.MainCell;
    if (waitMs != 0 && cell != nullptr) {
        rr_StartTimer(rrp_MsToTicks(waitMs), RRP_T3172_EXP, reinterpret_cast<void*>(static_cast<uintptr_t>(cell->Arfcn)),
                      FALSE, RR_TASK_MBX);
        cell->RejPsTimerOn = TRUE;
    }
    if (!rr_StopTimer(RRP_T3168_EXP, nullptr, RR_TASK_MBX)) {
        // Further answers may still come until T3170 ends the access.
        if (rr_ExistTimer(RRP_T3170_EXP) == 0xFFFFFFFFu) {
            rr_StartTimer(rrp_T3170Ticks(), RRP_T3170_EXP, nullptr, FALSE, RR_TASK_MBX);
        }
        return 0;
    }
    rrp_SndTbfRel(RRP_REL_UL);
    rrp_AccessFailure();
    return EndAccess();
}

extern "C" u8 rrpAccI_TrsAccessTExp(void)
{
    rrp_AccessFailure();
    return EndAccess();
}

extern "C" u8 rrpAccI_TrsT3146Exp(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Access_t* acc = ctx.Rrd.Access;
    if (acc != nullptr) { acc->AccTimerOn = FALSE; }
    const bool rejected = acc != nullptr && acc->Rejected;
    const rr_Cell_t* cell = ctx.MainCell;
    if (rejected && !TestSim()) {
        const s16 arfcn = cell != nullptr ? static_cast<s16>(cell->Arfcn) : -1;
        if (ctx.RejCellArfcn != arfcn) {
            ctx.RejCellArfcn = arfcn;
            ctx.RejCnt = 0;
        }
        ++ctx.RejCnt;
        if (ctx.RejCnt < kRejLimit) {
            Gprs().Flags |= RRP_F_UL_TBF;
            rrp_AbnormalRel(RRP_ABN_RETRY);
            rrp_FreeAccess();
            return RRD_STATE_VOID;
        }
        ctx.RejCnt = 0;
        acc->Rejected = FALSE;
    } else if (!rejected) {
        ctx.RejCnt = 0;
    }
    const rrd_L1Con_t* con = ctx.Rrd.L1ConI;
    if (con != nullptr && con->CxType == RRD_CX_PS && con->rrp_L1Con.ConnReq == RRP_CONN_UL_REQ) {
        const bool keep = Has(RRP_F_UL_REQ);
        rrp_SendReleaseInd(RRP_PREL_NO_ANSWER);
        if (!keep) { rrd_FreeL3InitMsg(); }
    }
    if (!rejected) { (void)rrd_RequestResel(kReselAfterAccess); }
    rrp_FreeAccess();
    return RRD_STATE_VOID;
}

extern "C" u8 rrpAccI_TrsRelReq(void)
{
    // A call's access runs when the call took the radio from RLU's TBF: RLU, told to ask again
    // with nothing left to send, answers with this release. Nothing of RLU's is in this access;
    // ended, the call's request would be lost with MM told nothing.
    const rrd_Access_t* acc = pRRCtx->Rrd.Access;
    if (acc != nullptr && acc->Type == RRD_ACC_CS) { return 0; }
    Stop(RRP_T3186_EXP);
    Stop(RRP_T3168_EXP);
    rrd_RachOff();
    return EndAccess();
}

// ---- COND ----

extern "C" u8 rrpCond_TrsT3164Exp(void)
{
    rrp_Ctx_t& g = Gprs();
    if (g.NbAccAttempt < 0xFF) { ++g.NbAccAttempt; }
    rrp_AbnormalRel(g.NbAccAttempt < kUsfRetryLimit ? RRP_ABN_RETRY : RRP_ABN_NO_RETRY);
    return RRD_STATE_VOID;
}

extern "C" u8 rrpCond_TrsT3180Exp(void)
{
    const bool reselect = sxs_PsReselect() != FALSE && !TestSim();
    if (rrp_LastBlockOut()) {
        if (!reselect) { return rrp_UlRelease(TRUE); }
    } else if (!reselect) {
        rrp_AbnormalRel(RRP_ABN_RETRY);
        return RRD_STATE_VOID;
    }
    rrp_AbnormalRel(RRP_ABN_RESELECT);
    Gprs().Flags &= ~RRP_F_UL_REQ;
    return RRD_STATE_VOID;
}

extern "C" u8 rrpCond_TrsT3184Exp(void)
{
    rrp_AbnormalRel(RRP_ABN_RESELECT);
    return RRD_STATE_VOID;
}

extern "C" u8 rrpCond_TrsT3188Exp(void)
{
    rrp_AbnormalRel(RRP_ABN_RETRY);
    return RRD_STATE_VOID;
}

extern "C" u8 rrpCond_TrsT3190Exp(void)
{
    rrp_Ctx_t& g = Gprs();
    const bool ul = Has(RRP_F_UL_TBF);
    if (ul && !rrp_LastBlockOut()) {
        rrp_SndTbfRel(RRP_REL_BOTH);
        rrp_ReleaseTBFs(RRP_ULREL_NORMAL);
        return RRD_STATE_VOID;
    }
    const bool mmOwed = ul ? Has(RRP_F_MM_CAUSE) : Has(RRP_F_MM_CAUSE) && !Has(RRP_F_UL_REQ);
    rrp_AbnormalRel(RRP_ABN_NO_RETRY);
    // Packet idle again: a request made during the downlink TBF starts a new access.
    if (!ul) { (void)rrp_ReturnUlReq(); }
    if (mmOwed && Has(RRP_F_MM_CAUSE)) {
        rrp_SndPRelInd(RRP_PREL_ACCESS_FAIL);
        g.Flags &= ~RRP_F_MM_CAUSE;
    }
    return RRD_STATE_VOID;
}

extern "C" u8 rrpCond_TrsT3192Exp(void) { return rrp_DlRelease(); }
extern "C" u8 rrpCond_TrsSglDlExp(void) { return rrp_DlRelease(); }

extern "C" u8 rrpCond_TrsSglUlExp(void)
{
    const rrd_L1Con_t* con = pRRCtx->Rrd.L1ConI;
    const bool rlu = con != nullptr && con->CxType == RRD_CX_PS && con->rrp_L1Con.ConnReq == RRP_CONN_UL_REQ;
    return rrp_UlRelease(rlu ? TRUE : FALSE);
}

extern "C" u8 rrpCond_TrsDlRelDalay(void)
{
    rrp_Ctx_t& g = Gprs();
    if (Has(RRP_F_REL_POLL)) {
        g.Flags &= ~RRP_F_REL_POLL;
        return rrp_DlRelease();
    }
    Stop(RRP_T3190_EXP);
    Stop(RRP_T3192_EXP);
    const u32 ticks = rrp_T3192Ticks();
    if (ticks == 0) {
        // A T3192 of 0 ms: the downlink ends now, through the same event the timer would give.
        u32 evt[4] = {sxs_TimerIdForSim(RRP_T3192_EXP, pRRCtx->SimIndex), 0, 0, 0};
        sxr_Send(evt, RR_TASK_MBX, SXR_SEND_EVT);
    } else {
        rr_StartTimer(ticks, RRP_T3192_EXP, nullptr, FALSE, RR_TASK_MBX);
    }
    return 0;
}

extern "C" u8 rrpCond_TrsRelReq(void)
{
    const u8 type = BodyByte(0, 0xFF);
    if (type == 0) {
        Gprs().Flags &= ~RRP_F_UL_REQ;
        return rrp_UlRelease(TRUE);
    }
    if (type == 1 || type == 2) {
        if (type == 2) { sxs_fprintf(RR_TRC_CONN, "RR: uplink released by RLU after N3102"); }
        rrp_AbnormalRel(type);
        return RRD_STATE_VOID;
    }
    return 0;
}
