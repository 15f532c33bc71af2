// The ends of the packet TBFs: the downlink, the uplink or both, normal or abnormal, with what
// RLU, RLD, layer 1 and MM are told; the failure of an access and of a contention resolution;
// the fall-back to the old cell after a failed cell change order. Layer 1 always hears of a
// release before RLU and RLD, and the TFIs are reset, so that late blocks of the old TBF are
// dropped by the MAC's TFI check.
#include "hal_critical_section.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_mm.h"
#include "rlu.h"
#include "rr_ba.h"
#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_mac.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sap_cust.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

constexpr u8 kRldMbx = 13;
constexpr u8 kReselAbnormalRel = 6;
constexpr u8 kTestModeB = 1;
constexpr u32 kT3176Ticks = 15 * 16384;
constexpr u8 kAccTestSim = 3, kAccOtherSim = 5;   // contention failures before giving up

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }
mac_Data_t& Mac() { return pRRCtx->Mac; }
bool Has(u32 bits) { return (Gprs().Flags & bits) != 0; }

void Stop(u32 id) { (void)rr_StopTimer(id, nullptr, RR_TASK_MBX); }

rrp_L1Con_t* PsCon(rrd_L1Con_t* con) { return con != nullptr && con->CxType == RRD_CX_PS ? &con->rrp_L1Con : nullptr; }

void ResetUlTfi()
{
    Mac().UlTFI = MAC_NO_TFI;
    Mac().UlTFINext = MAC_NO_TFI;
}

void ResetDlTfi()
{
    Mac().DlTFI = MAC_NO_TFI;
    Mac().DlTFINext = MAC_NO_TFI;
}

bool TestModeB() { return Gprs().GPRSTestMode == kTestModeB; }

void PurgeQueue(u8 queue)
{
    CriticalSection cs;   // layer 1's frame jobs read these queues
    for (void* block = sxr_QueueRmvFirst(queue); block != nullptr; block = sxr_QueueRmvFirst(queue)) {
        _sxr_HFree(&block);
    }
}


}  // namespace

// ---- Pieces ----

extern "C" void rrp_SndTbfRel(u8 Bitmap)
{
    const l1_TBFRelReq_t rel{Bitmap};
    rr_SendBody(&rrp_l1TBFRelReq, &rel, sizeof rel, RR_L1_MBX);
}

extern "C" void rrp_SndUlRelInd(u8 Cause)
{
    const u8 body[2] = {Cause, 0};
    rr_SendBody(&rrp_UlRelInd, body, sizeof body, RR_RLU_MBX);
}

extern "C" void rrp_SndDlRelInd(void)
{
    const u8 body[4] = {0, 0, 0, 0};
    rr_SendBody(&rrp_DlRelInd, body, sizeof body, kRldMbx);
}

extern "C" void rrp_SndPRelInd(u8 Cause)
{
    const u8 body[2] = {Cause, 0};
    rr_SendBody(&rrp_ReleaseInd, body, sizeof body, RR_MM_MBX);
}

extern "C" void rrp_PurgeDataQ(void) { PurgeQueue(l1_PDataQueue); }
extern "C" void rrp_PurgeCtrlQ(void) { PurgeQueue(l1_PCtrlQueue); }

extern "C" BOOL rrp_LastBlockOut(void)
{
    return (Mac().Flags & MAC_F_LAST_SENT) != 0 && sxr_QueueGetLoad(l1_PDataQueue) == 0 ? TRUE : FALSE;
}

extern "C" void rrp_FreeMsg(Msg_t** Msg)
{
    if (*Msg == nullptr) { return; }
    void* block = *Msg;
    if (block == pRRCtx->RecMsg) {
        pRRCtx->KeepMsg = FALSE;
    } else {
        _sxr_HFree(&block);
    }
    *Msg = nullptr;
}

extern "C" void rrp_FreeAccess(void)
{
    rrd_Data_t& rrd = pRRCtx->Rrd;
    if (rrd.Access == nullptr) { return; }
    void* block = rrd.Access;
    _sxr_HFree(&block);
    rrd.Access = nullptr;
}

// ---- Releases ----

extern "C" void rrp_SendReleaseInd(u8 MMCause)
{
    rrp_SndUlRelInd(RRP_ULREL_NO_RETRY);
    if (Has(RRP_F_MM_CAUSE)) {
        rrp_SndPRelInd(MMCause);
        Gprs().Flags &= ~RRP_F_MM_CAUSE;
    }
}

extern "C" void rrp_ReleaseTBFs(u8 RluCause)
{
    rrp_SndUlRelInd(RluCause);
    rrp_SndDlRelInd();
    Gprs().Flags &= ~(RRP_F_UL_TBF | RRP_F_DL_TBF | RRP_F_UL_REQ | RRP_F_CONTRES);
    Mac().Flags &= 0x7F;
    ResetUlTfi();
    ResetDlTfi();
    for (u32 id : {RRP_T3190_EXP, RRP_T3192_EXP, RRP_T3180_EXP, RRP_T3188_EXP, RRP_T3168_EXP, RRP_T3164_EXP}) { Stop(id); }
}

extern "C" u8 rrp_DlRelease(void)
{
    rrp_Ctx_t& g = Gprs();
    Stop(RRP_T3190_EXP);
    Stop(RRP_T3192_EXP);
    const bool alsoUl = !Has(RRP_F_UL_TBF | RRP_F_UL_REQ | RRP_F_UL_CFG_SENT);
    rrp_SndTbfRel(alsoUl ? RRP_REL_BOTH : RRP_REL_DL);
    rrp_SndDlRelInd();
    g.Flags &= ~RRP_F_DL_TBF;
    if (rrp_L1Con_t* con = PsCon(pRRCtx->Rrd.L1ConI)) { con->TsBitmap[RRP_TS_DL] = 0; }
    Mac().NbDlAllocTs = 0;
    ResetDlTfi();
    if (Has(RRP_F_UL_TBF)) {
        if (TestModeB()) {
            rrd_SndRrNotCon();
            return rrp_UlRelease(TRUE);
        }
        return RRD_STATE_COND;
    }
    if (Has(RRP_F_CFG_SENT)) {
        rrd_SndRrNotCon();
        return RRD_WCNI;
    }
    // RLU's request, carried and waiting for its assignment or still waiting for an ack/nack to
    // carry it (asked for once the last block was acknowledged, while T3192 ran): with the
    // downlink gone neither comes.
    (void)rrp_ReturnUlReq();
    return RRD_STATE_VOID;
}

extern "C" BOOL rrp_ReturnUlReq(void)
{
    // Waiting for an ack/nack to carry it, or carried and waiting for its assignment: with the
    // downlink gone neither comes, and RLU's frames would wait behind the request for ever.
    const bool sent = rr_StopTimer(RRP_T3168_EXP, nullptr, RR_TASK_MBX);
    if (!sent && !Has(RRP_F_UL_REQ)) { return FALSE; }
    Gprs().Flags &= ~RRP_F_UL_REQ;
    Msg_t* kept = pRRCtx->Rrd.L3InitMsg;
    if (kept != nullptr && il_Head(kept)->Id == RRP_CONNECT_REQ) { rrd_FreeL3InitMsg(); }
    rrp_SndUlRelInd(RRP_ULREL_NORMAL);
    return TRUE;
}

extern "C" u8 rrp_UlRelease(BOOL RluRel)
{
    rrp_Ctx_t& g = Gprs();
    for (u32 id : {RRP_T3180_EXP, RRP_T3188_EXP, RRP_T3168_EXP, RRP_T3164_EXP}) { Stop(id); }
    mac_EndContRes();
    const bool alsoDl = !Has(RRP_F_SGL_DL | RRP_F_DL_TBF | RRP_F_CFG_SENT);
    rrp_SndTbfRel(alsoDl ? RRP_REL_BOTH : RRP_REL_UL);
    if (RluRel) { rrp_SndUlRelInd(Has(RRP_F_UL_REQ) ? RRP_ULREL_RETRY : RRP_ULREL_NORMAL); }
    // RLU's request was served by the TBF that ends: kept, it would hold its block until the next
    // access. One still wanted (a retry) stays.
    Msg_t* kept = pRRCtx->Rrd.L3InitMsg;
    if (!Has(RRP_F_UL_REQ) && kept != nullptr && il_Head(kept)->Id == RRP_CONNECT_REQ) { rrd_FreeL3InitMsg(); }
    g.Flags &= ~(RRP_F_UL_TBF | RRP_F_CONTRES | RRP_F_COUNTDOWN);
    if (rrp_L1Con_t* con = PsCon(pRRCtx->Rrd.L1ConI)) { con->TsBitmap[RRP_TS_UL] = 0; }
    Mac().NbUlAllocTs = 0;
    ResetUlTfi();
    Mac().Flags &= 0x7F;
    if (Has(RRP_F_DL_TBF)) { return TestModeB() ? rrp_DlRelease() : RRD_STATE_COND; }
    if ((g.Flags & (RRP_F_UL_CFG_SENT | RRP_F_CFG_SENT)) == RRP_F_CFG_SENT) { return RRD_WCNI; }
    return RRD_STATE_VOID;
}

extern "C" void rrp_AbnormalRel(u8 Type)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    sxs_fprintf(RR_TRC_CONN, "RR: abnormal release of the TBFs, type %u", Type);
    // A final-ack poll is pending, or the last block of the TBF is out: nothing to retry.
    if ((Mac().Flags & MAC_F_FINAL_POLL) != 0) { Type = RRP_ABN_NO_RETRY; }
    if (Type == RRP_ABN_RETRY && rrp_LastBlockOut() && (g.Flags & (RRP_F_UL_TBF | RRP_F_CONTRES)) == RRP_F_UL_TBF) {
        g.Flags &= ~RRP_F_UL_REQ;
        Type = RRP_ABN_NO_RETRY;
    }
    rrp_SndTbfRel(RRP_REL_BOTH);
    // The released uplink's contention resolution and its own timers go with it: left running,
    // one would expire during the access for the next TBF and release that again.
    mac_EndContRes();
    for (u32 id : {RRP_T3164_EXP, RRP_T3180_EXP, RRP_T3188_EXP}) { Stop(id); }
    if (Has(RRP_F_DL_TBF)) {
        Stop(RRP_T3190_EXP);
        Stop(RRP_T3192_EXP);
        rrp_SndDlRelInd();
    }
    if (Type == RRP_ABN_RETRY) {
        Stop(RRP_T3168_EXP);
        g.Flags |= RRP_F_UL_REQ;
    } else {
        g.Flags &= ~RRP_F_CONTRES;
        if (Type == RRP_ABN_TO_CCCH) {
            rrd_SndRrNotCon();
            Stop(RRP_T3168_EXP);
        }
        if (Type == RRP_ABN_NO_RETRY && Has(RRP_F_UL_REQ)) { Type = RRP_ABN_RETRY; }
    }
    if (Has(RRP_F_UL_TBF)) {
        const bool testSim = mm_CheckTestSim(ctx.SimIndex);
        const rr_Cell_t* cell = ctx.MainCell;
        const bool randRetry = cell != nullptr && cell->ServP != nullptr && cell->ServP->RandAccRetry;
        if (Type == RRP_ABN_RESELECT && (randRetry || !testSim)) {
            rrp_SndUlRelInd(RRP_ULREL_RESELECT);
            const u8 mmCause = RLU_CAUSE_MM_SIGNALLING;
            if (rlu_HasSdusFromFlows(ctx.SimIndex, mmCause) || rlu_HasLlcPdus(ctx.SimIndex, mmCause)) {
                rrp_SndPRelInd(RRP_PREL_RESELECT);
                g.Flags &= ~RRP_F_MM_CAUSE;
            }
            const rr_ReselReq_t resel{kReselAbnormalRel};
            rr_SendBody(&rr_OReselReqEvt, &resel, sizeof resel, RR_TASK_MBX);
        } else if (Type == RRP_ABN_RESELECT || Type == RRP_ABN_NO_RETRY) {
            rrp_SndUlRelInd(RRP_ULREL_NO_RETRY);
        }
        if (Type == RRP_ABN_RESELECT || Type == RRP_ABN_NO_RETRY) {
            Stop(RRP_T3168_EXP);
            g.Flags &= ~(RRP_F_SGL_DL | RRP_F_UL_REQ | RRP_F_RETRY);
        } else {
            rrp_SndUlRelInd(RRP_ULREL_RETRY);
            g.Flags &= ~RRP_F_MM_CAUSE;
            g.Flags |= RRP_F_UL_REQ | RRP_F_RETRY;
        }
    }
    g.Flags &= ~(RRP_F_UL_TBF | RRP_F_DL_TBF);
    Mac().Flags &= 0x7F;
    ResetUlTfi();
    ResetDlTfi();
}

extern "C" void rrp_PCCOBack(void)
{
    rrp_Ctx_t& g = Gprs();
    if (Has(RRP_F_PCCO_BACK)) { return; }   // one fall-back per order
    g.Flags &= ~RRP_F_PCCO;
    Stop(RRP_T3174_EXP);
    rr_StartTimer(kT3176Ticks, RRP_T3176_EXP, nullptr, FALSE, RR_TASK_MBX);
    g.Flags |= RRP_F_PCCO_BACK;
    const u8 none[4] = {0, 0, 0, 0};
    rr_SendBody(&rr_SuspendReq, none, sizeof none, RR_MM_MBX);
    const u8 result[4] = {g.PCCFailCause != 0 ? g.PCCFailCause : static_cast<u8>(1), 0, 0, 0};
    rr_SendBody(&rr_OPCCOCompleteEvt, result, sizeof result, RR_TASK_MBX);
}

// ---- Failures ----

extern "C" void rrp_StopAccess(void)
{
    rrd_Data_t& rrd = pRRCtx->Rrd;
    rrp_Ctx_t& g = rrd.GprsCtx;
    rrd_RachOff();
    if (rrd.Access != nullptr) { rrd.Access->AccTimerOn = FALSE; }
    Stop(RRP_T3146_EXP);
    Stop(RRP_T3170_EXP);
    rrd_L1Con_t* con = Has(RRP_F_PCCO) ? rrd.L1ConN : rrd.L1ConI;
    if (rrp_L1Con_t* ps = PsCon(con)) { rrp_FreeMsg(&ps->L1Param); }
    rrp_FreeMsg(&g.RlcCon);
}

extern "C" void rrp_AccessFailure(void)
{
    rrp_StopAccess();
    const rrp_L1Con_t* conI = PsCon(pRRCtx->Rrd.L1ConI);
    if (Has(RRP_F_PCCO) || (conI != nullptr && conI->ConnReq == RRP_CONN_UL_REQ)) {
        rrp_SendReleaseInd(RRP_PREL_ACCESS_FAIL);
    }
}

extern "C" u8 rrp_TrsContResFail(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    if (Has(RRP_F_PCCO)) {
        g.Flags &= ~RRP_F_PCCO;
        g.PCCFailCause = 1;
        rrp_SndTbfRel(RRP_REL_BOTH);
        rrp_ReleaseTBFs(RRP_ULREL_RESELECT);
        rrp_PurgeDataQ();
        rrp_PurgeCtrlQ();
        rrp_PCCOBack();
        return RRD_WRSL;
    }
    g.Flags |= RRP_F_UL_TBF;
    const u8 before = g.NbAccAttempt;
    if (g.NbAccAttempt < 0xFF) { ++g.NbAccAttempt; }
    if (mm_CheckTestSim(ctx.SimIndex)) {
        rrp_AbnormalRel(before < kAccTestSim ? RRP_ABN_RETRY : RRP_ABN_NO_RETRY);
    } else if (before < kAccOtherSim) {
        rrp_AbnormalRel(RRP_ABN_RETRY);
    } else {
        // Another cell is there to go to: the failures count towards barring this one.
        const rr_Cell_t* main = ctx.MainCell;
        if ((sxs_IsBlackListSupported() & 1u) != 0 && main != nullptr && main->ReselP != nullptr && rri_Synchronized(255) != 0) {
            rr_Insert2BlackArfcnlist(main->Arfcn, main->Bsic, main->ReselP->Lai);
        }
        rrp_AbnormalRel(RRP_ABN_RESELECT);
        g.Flags &= ~RRP_F_UL_REQ;
    }
    return RRD_STATE_VOID;
}

// ---- Timer values ----

extern "C" u32 rrp_FramesToTicks(u32 Frames) { return Frames * 983040u / 13000u; }
extern "C" u32 rrp_MsToTicks(u32 Ms) { return Ms * 16384u / 1000u; }

extern "C" u32 rrp_T3168Ticks(void)
{
    const rr_Cell_t* cell = pRRCtx->MainCell;
    const u32 ms = cell != nullptr && cell->ServP != nullptr && cell->ServP->T3168Dur != 0 ? cell->ServP->T3168Dur : 500;
    return rrp_MsToTicks(ms);
}

extern "C" u32 rrp_T3170Ticks(void)
{
    const rr_Cell_t* cell = pRRCtx->MainCell;
    if (cell == nullptr || cell->ServP == nullptr) { return rrp_MsToTicks(5000); }
    const rr_GprsAcc_t& acc = cell->ServP->GprsAcc;
    return rrp_FramesToTicks(static_cast<u32>(acc.TxInteger) + 2u * acc.S + 2u);
}

extern "C" u32 rrp_T3192Ticks(void)
{
    const rr_Cell_t* cell = pRRCtx->MainCell;
    const u32 ms = cell != nullptr && cell->ServP != nullptr ? cell->ServP->T3192Dur : 500;
    return rrp_MsToTicks(ms);
}
