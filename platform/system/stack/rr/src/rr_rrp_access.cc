// The start of a packet access: on the PRACH of a cell with a PCCCH, with the access burst that
// names the request's cause, or on the RACH of a cell without one, as a one-phase or
// single-block CHANNEL REQUEST; the access-control rule of packet requests; and the match of a
// packet request reference against the last access bursts sent.
#include <cstring>

#include "itf_il.h"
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

// Prefixes of page response, cell update and mobility management procedure: column 0 for
// 11-bit bursts (shifted by 5), column 1 for 8-bit bursts (shifted by 3).
extern "C" const u8 rrp_PRachCause[4][2] = {{0x00, 0x00}, {0x31, 0x09}, {0x32, 0x0A}, {0x33, 0x0B}};

namespace {

constexpr u8 kPccchAccessMode = 4;
constexpr u8 kRachIdleAccess = 1;
constexpr u8 kPRachIdleType = 2;
constexpr u8 kRachType8 = 2, kRachType11 = 3;
constexpr u8 kBurst11 = 1;             // AccBurstType of a cell asking for 11-bit bursts
constexpr u8 kAccMethTwoPhase = 2;     // GprsAccessMeth: two-phase access for user data
constexpr u8 kCauseSingleBlock = 4;
constexpr u32 kT3186Ticks = 5 * 16384;

rr_Cell_t* ServingCell()
{
    rr_Cell_t* cell = pRRCtx->MainCell;
    return cell != nullptr && cell->ServP != nullptr && cell->ReselP != nullptr ? cell : nullptr;
}

// The request kept as the initial message, when it is a packet one.
bool PendingRequest(rrp_ConnectReq_t& req)
{
    Msg_t* msg = pRRCtx->Rrd.L3InitMsg;
    if (msg == nullptr || il_Head(msg)->Id != RRP_CONNECT_REQ) { return false; }
    const std::span<const u8> body = rr_MsgBody(msg);
    if (body.size() < sizeof req) { return false; }
    std::memcpy(&req, body.data(), sizeof req);
    return true;
}

}  // namespace

extern "C" BOOL rrp_IsTwoPhase(u8 Cause, u8 RlcMode)
{
    if (Cause != RLU_CAUSE_USER_DATA) { return FALSE; }
    const u8 meth = sap_StackDynCfg[pRRCtx->SimIndex & 1].GprsAccessMeth;
    return meth == kAccMethTwoPhase || RlcMode != 0 ? TRUE : FALSE;
}

extern "C" void rrp_PRachInfo(u8 Cause, BOOL TwoPhase, BOOL Bits11, u16* RachInfo, u8* RandSize)
{
    const u8 prio = pRRCtx->Mac.RadioPrio & 3;
    const u8 msClass = psap_StackCfg != nullptr ? psap_StackCfg->MSClass : 0;
    u16 info = 0;
    u8 rand = 3;
    if (Cause == RLU_CAUSE_USER_DATA && TwoPhase) {
        info = Bits11 ? static_cast<u16>(0x600 | prio << 3) : 0x40;
    } else if (Cause == RLU_CAUSE_USER_DATA) {
        // One-phase: the multislot class tells the network how many timeslots to give.
        if (Bits11) {
            info = static_cast<u16>((msClass & 0x1F) << 5 | prio << 3);
        } else {
            info = static_cast<u16>(0x80 | (msClass & 0x1F) << 2);
            rand = 2;
        }
    } else if (Cause <= RLU_CAUSE_MM_SIGNALLING) {
        info = Bits11 ? static_cast<u16>(rrp_PRachCause[Cause][0] << 5) : static_cast<u16>(rrp_PRachCause[Cause][1] << 3);
        rand = Bits11 ? 5 : 3;
    } else {
        // Single block without TBF establishment.
        info = Bits11 ? 0x680 : 0x60;
        rand = Bits11 ? 5 : 3;
    }
    *RachInfo = info;
    *RandSize = rand;
}

extern "C" void rrp_StartPRach(u8 RadioPrio, u8 Cause)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* cell = ServingCell();
    if (cell == nullptr || ctx.Rrd.Access == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: packet access without a serving cell or an access record");
        return;
    }
    const rr_ServPar_t& s = *cell->ServP;
    const u8 prio = RadioPrio & 3;
    ctx.Mac.RadioPrio = prio;
    ctx.Mac.PersLev = s.GprsAcc.PersLev[prio];
    rrp_ConnectReq_t req{};
    const bool fromRlu = Cause != kCauseSingleBlock && PendingRequest(req);
    const BOOL bits11 = s.AccBurstType == kBurst11 ? TRUE : FALSE;
    l1_RachOnReq_t on{};
    rrp_PRachInfo(Cause, fromRlu ? rrp_IsTwoPhase(req.Cause, req.RlcMode) : FALSE, bits11, &on.RachInfo, &on.RandSize);
    on.Type = bits11 ? kRachType11 : kRachType8;
    on.IdleType = kPRachIdleType;
    on.TxPower = cell->ReselP->MsTxPwrMaxCcch;
    on.S = s.GprsAcc.S;
    on.T = s.GprsAcc.TxInteger;
    on.NbMaxRetrans = s.GprsAcc.MaxRetrans[prio];
    on.PersistenceLevel = s.GprsAcc.PersLev[prio];
    on.RadioPrio = prio;
    on.TestSim = mm_CheckTestSim(ctx.SimIndex) ? 1 : 0;
    if (!rr_SendL1Req(L1_RACHON_REQ, &on, sizeof on)) { return; }
    rrd_SndRrCon(RR_L1_ACCESS);
    ctx.Rrd.Access->RachOn = TRUE;
    rr_StartTimer(kT3186Ticks, RRP_T3186_EXP, nullptr, FALSE, RR_TASK_MBX);
}

namespace {

// The access on the serving cell's PRACH (a cell with a PCCCH) or its RACH; TRUE when refused.
BOOL Launch(rr_Cell_t* cell, u8 radioPrio, u8 cause, bool twoPhase)
{
    rr_Data_t& ctx = *pRRCtx;
    if ((cell->ReselP->PcchStatus & RR_PCCH_PRESENT) != 0) {
        if (cell->RejPsTimerOn) { return TRUE; }
        rr_StopL1Chans(RR_L1_CH_CCCH | RR_L1_CH_BCCH);
        (void)rr_SndL1PccchReq(cell, kPccchAccessMode);
        if (!rrd_InitAccess(RRD_ACC_PS_CCCH | RRD_ACC_PCCCH)) { return TRUE; }
        rrp_StartPRach(radioPrio, cause);
        return ctx.Rrd.Access->RachOn ? FALSE : TRUE;
    }
    if (cell->RejCsTimerOn) { return TRUE; }
    ctx.Rrd.RrEstCause = twoPhase ? RRD_EST_PS_SINGLE_BLK : RRD_EST_PS_ONE_PHASE;
    if (!rrd_InitAccess(RRD_ACC_PS_CCCH) || !rrd_StartRach(kRachIdleAccess)) {
        ctx.Rrd.RrEstCause = RRD_NO_CAUSE;
        return TRUE;
    }
    return FALSE;
}

}  // namespace

extern "C" BOOL rrp_LaunchRachProc(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* cell = ServingCell();
    rrp_ConnectReq_t req{};
    if (cell == nullptr || !PendingRequest(req)) { return TRUE; }
    // On the RACH only one-phase or single-block (two-phase) access exist. A test SIM asking
    // for acknowledged mode always takes the one-phase access.
    bool twoPhase = rrp_IsTwoPhase(req.Cause, req.RlcMode) != FALSE;
    if (twoPhase && req.RlcMode == 0 && mm_CheckTestSim(ctx.SimIndex)) { twoPhase = false; }
    return Launch(cell, req.RadioPrio, req.Cause, twoPhase);
}

extern "C" BOOL rrp_LaunchSingleBlockAccess(void)
{
    rr_Cell_t* cell = ServingCell();
    return cell == nullptr ? TRUE : Launch(cell, 0, kCauseSingleBlock, true);
}

extern "C" BOOL rrp_AccCtrlOK(u8 PccchStatus, u8 RadioPrio)
{
    const rr_Cell_t* cell = ServingCell();
    if (cell == nullptr || cell->RejPsTimerOn) { return FALSE; }
    const rr_ServPar_t& s = *cell->ServP;
    const bool pccch = (PccchStatus & RR_PCCH_PRESENT) != 0;
    // The priority access threshold: 3 admits priority 0 only, 6 admits 0 to 3.
    const bool allowed = (RadioPrio + 2 < s.PrioAccThr && s.PrioAccThr > 2) || pccch;
    if (!allowed) { return FALSE; }
    return rrd_SimAccCtrlOK(pccch ? s.GprsAcc.Ac : s.Ac);
}

extern "C" BOOL rrp_IsRefForMe(const c_PReqRef* PReqRef)
{
    const rrd_Access_t* acc = pRRCtx->Rrd.Access;
    if (acc == nullptr || PReqRef == nullptr) { return FALSE; }
    const u16 rfn = rrd_AiTime2Rfn(PReqRef->T1, PReqRef->T3, PReqRef->T2);
    const u8 count = acc->TxRachNb < RRD_ACC_REQS ? acc->TxRachNb : RRD_ACC_REQS;
    u8 idx = acc->NextIdx;
    for (u8 n = 0; n < count; ++n) {
        idx = static_cast<u8>((idx + RRD_ACC_REQS - 1) % RRD_ACC_REQS);
        if (acc->Info[idx] == PReqRef->RA && acc->RFN[idx] == rfn) { return TRUE; }
    }
    return FALSE;
}
