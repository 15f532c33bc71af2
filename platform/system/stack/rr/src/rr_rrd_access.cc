// Circuit-switched access on the CCCH: the connection request from MM, the access classes, the
// channel requests on the RACH with their count and spacing (S, T, M), T3126, and the end of an
// access, failed or given up.
#include <algorithm>
#include <cstring>

#include "itf_il.h"
#include "itf_l1.h"
#include "itf_mm.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_plmn.h"
#include "rr_rach.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"

// Channel request values with their random bits cleared, per establishment cause row and NECI
// (TS 44.018 Table 9.1.8.1).
extern "C" const rrd_RachCause_t rrd_RachCause[RRD_EST_ROWS][2] = {
    {{0xA0, 5}, {0xA0, 5}},   // emergency call
    {{0xC0, 5}, {0x68, 2}},   // call re-establishment, TCH/H was in use
    {{0xC0, 5}, {0xC0, 5}},   // call re-establishment, TCH/F was in use
    {{0x80, 5}, {0x80, 5}},   // answer to paging, any channel
    {{0x10, 4}, {0x10, 4}},   // answer to paging, SDCCH
    {{0x20, 4}, {0x20, 4}},   // answer to paging, TCH/F
    {{0x30, 4}, {0x30, 4}},   // answer to paging, TCH/F or TCH/H
    {{0xE0, 5}, {0xE0, 5}},   // originating call
    {{0xE0, 5}, {0x40, 4}},   // originating speech call, TCH/H sufficient
    {{0xE0, 5}, {0x10, 4}},   // originating procedure an SDCCH completes
    {{0x00, 5}, {0x00, 4}},   // location updating
    {{0x78, 3}, {0x78, 3}},   // one-phase packet access
    {{0x70, 3}, {0x70, 3}},   // single-block packet access
};

namespace {

constexpr u8 kRachIdleAccess = 1;
constexpr u8 kCcchAccessMode = 4;
constexpr u16 kRfnModulo = 42432;
constexpr u32 kMaxAccessTimer = 81920;   // 5 s
constexpr u8 kEmergencyBarred = 0x04;    // class 10 in the first access-control octet
constexpr u8 kReselAfterAccess = 4;
constexpr u8 kReselAsked = 7;

rrd_Data_t& Rrd() { return pRRCtx->Rrd; }

// The serving cell when its parameters are all there, else NULL.
rr_Cell_t* ServingCell()
{
    rr_Cell_t* cell = pRRCtx->MainCell;
    return cell != nullptr && cell->ServP != nullptr && cell->ReselP != nullptr ? cell : nullptr;
}

// The request in hand is answered with RR_RELEASE_IND and dropped.
u8 Refuse(u8 cause)
{
    pRRCtx->KeepMsg = FALSE;
    rrg_SndMmRelInd(cause);
    return 0;
}

void FreeAccess()
{
    rrd_Data_t& rrd = Rrd();
    if (rrd.Access == nullptr) { return; }
    void* block = rrd.Access;
    _sxr_HFree(&block);
    rrd.Access = nullptr;
}

// The establishment cause row of a connection request's cause; RRD_NO_CAUSE when it has none.
u8 RowOfCause(u8 cause)
{
    if (cause < RRD_EST_ROWS) { return cause; }
    if (cause == RRD_EST_REESTABLISH) {
        return Rrd().GsmCtx.LastChanType == RRG_CHAN_TCHH ? RRD_EST_REEST_TCHH : RRD_EST_REEST_TCHF;
    }
    return RRD_NO_CAUSE;
}

// T3126: (2S + T) frames in ticks, longer on a combined CCCH, at most 5 s.
u32 AccessTimerPeriod(const rr_ServPar_t& s)
{
    const u32 frames = 2u * rr_GetS() + rr_TxInteger[s.TxInteger & 0x0F];
    u32 ticks = frames * 983040u / 13000u;
    if (s.CcchConf == 1) { ticks = ticks * 51u / 27u; }
    return std::min(ticks, kMaxAccessTimer);
}

bool SameCountry(const u8* a, const u8* b) { return a[0] == b[0] && (a[1] & 0x0F) == (b[1] & 0x0F); }

}  // namespace

extern "C" void rrd_Init(void)
{
    rrd_Data_t& rrd = Rrd();
    rrd.RrEstCause = RRD_NO_CAUSE;
    rrd.RejEstCause = RRD_NO_CAUSE;
    rrd.GsmCtx.TchLoopMode = RRG_NO_TEST_LOOP;
    rrp_Init();
}

// ---- Access classes ----

extern "C" BOOL rrd_IsSAccClassOK(u8 Ac0)
{
    const rr_Data_t& ctx = *pRRCtx;
    const rr_Cell_t* cell = ctx.MainCell;
    if (cell == nullptr || cell->ReselP == nullptr) { return FALSE; }
    const u8* plmn = cell->ReselP->Lai;
    u8 valid = 0;
    // Classes 11 and 15 count in the home network, 12 to 14 in the home country.
    if (rri_PlmnCmp(plmn, ctx.Rri.HPlmn)) { valid |= 0x88; }
    if (SameCountry(plmn, ctx.Rri.HPlmn)) { valid |= 0x70; }
    const u8 held = ctx.Rrd.SimAcc[0] & valid;
    return held != 0 && (held & static_cast<u8>(~Ac0)) != 0 ? TRUE : FALSE;
}

extern "C" BOOL rrd_SimAccCtrlOK(const u8* Ac)
{
    const rr_Data_t& ctx = *pRRCtx;
    // Without a SIM a packet request may only carry data or mobility management.
    Msg_t* pending = ctx.Rrd.L3InitMsg;
    if (!ctx.SimPresent && pending != nullptr && il_Head(pending)->Id == RRP_CONNECT_REQ) {
        const std::span<const u8> req = rr_MsgBody(pending);
        const size_t cause = offsetof(rrp_ConnectReq_t, Cause);
        if (req.size() <= cause || (req[cause] != 0 && req[cause] != 3)) { return FALSE; }
    }
    const u8* sim = ctx.Rrd.SimAcc;
    if ((sim[1] & static_cast<u8>(~Ac[1])) != 0) { return TRUE; }
    if ((sim[0] & 0x03 & static_cast<u8>(~Ac[0])) != 0) { return TRUE; }
    return rrd_IsSAccClassOK(Ac[0]);
}

extern "C" BOOL rrg_AccCtrlOK(void)
{
    const rr_Cell_t* cell = ServingCell();
    if (cell == nullptr) { return FALSE; }
    const u8* ac = cell->ServP->Ac;
    // An emergency call goes wherever class 10 is not barred; where it is, only the special
    // classes the cell admits may make one (TS 22.011 4.4).
    if (Rrd().RrEstCause == RRD_EST_EMERGENCY) {
        return (ac[0] & kEmergencyBarred) == 0 || rrd_IsSAccClassOK(ac[0]) ? TRUE : FALSE;
    }
    // While T3122 runs on the cell only emergency calls may try (TS 44.018 3.3.1.1.3.2).
    if (cell->RejCsTimerOn) { return FALSE; }
    return rrd_SimAccCtrlOK(ac);
}

// ---- Channel requests ----

extern "C" BOOL rrd_InitAccess(u8 Type)
{
    rrd_Data_t& rrd = Rrd();
    FreeAccess();
    auto* acc = static_cast<rrd_Access_t*>(_sxr_HMalloc(sizeof(rrd_Access_t), SXR_POOL_IDX));
    if (acc == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory for an access record");
        return FALSE;
    }
    *acc = rrd_Access_t{};
    acc->Type = Type;
    std::fill(std::begin(acc->Info), std::end(acc->Info), 0xFFFF);
    rrd.Access = acc;
    if (pRRCtx->MainCell != nullptr) { pRRCtx->MainCell->Status &= static_cast<u16>(~RR_CELL_CCCH_CHANGED); }
    return TRUE;
}

extern "C" BOOL rrd_StartRach(u8 RachType)
{
    rrd_Data_t& rrd = Rrd();
    rr_Cell_t* cell = ServingCell();
    if (cell == nullptr || rrd.Access == nullptr || rrd.RrEstCause >= RRD_EST_ROWS) { return FALSE; }
    const rr_ServPar_t& s = *cell->ServP;
    rr_StopL1Chans(RR_L1_CH_PCCCH | RR_L1_CH_PBCCH);
    rr_SndL1CcchReq(cell, kCcchAccessMode, FALSE);
    const rrd_RachCause_t& row = rrd_RachCause[rrd.RrEstCause][s.Neci & 1];
    l1_RachOnReq_t req{};
    req.RachInfo = row.Cause;
    req.Type = 1;
    req.IdleType = RachType;
    req.RandSize = row.Size;
    req.TxPower = cell->ReselP->MsTxPwrMaxCcch;
    req.S = rr_GetS();
    req.T = rr_TxInteger[s.TxInteger & 0x0F];
    req.NbMaxRetrans = rr_MaxRetrans[s.MaxRetrans & 0x03];
    req.TestSim = mm_CheckTestSim(pRRCtx->SimIndex) ? 1 : 0;
    if (!rr_SendL1Req(L1_RACHON_REQ, &req, sizeof req)) { return FALSE; }
    rrd_SndRrCon(RR_L1_ACCESS);
    rrd.Access->RachOn = TRUE;
    return TRUE;
}

extern "C" void rrd_RachOff(void)
{
    rrd_Access_t* acc = Rrd().Access;
    if (acc == nullptr || !acc->RachOn) { return; }
    const l1_RachOffReq_t off{0};
    (void)rr_SendL1Req(L1_RACHOFF_REQ, &off, sizeof off);
    acc->RachOn = FALSE;
}

extern "C" void rrd_EndRach(void)
{
    rrd_Access_t* acc = Rrd().Access;
    if (acc == nullptr) { return; }
    rrd_RachOff();
    if (acc->AccTimerOn) { return; }
    if ((acc->Type & RRD_ACC_PCCCH) != 0) {
        // On the PCCCH the answer is awaited by the packet access's own timer.
        (void)rr_StopTimer(RRP_T3186_EXP, nullptr, RR_TASK_MBX);
        rr_StartTimer(rrp_T3170Ticks(), RRP_T3170_EXP, nullptr, FALSE, RR_TASK_MBX);
    } else {
        const rr_Cell_t* cell = ServingCell();
        const u32 period = cell != nullptr ? AccessTimerPeriod(*cell->ServP) : kMaxAccessTimer;
        rr_StartTimer(period, acc->Type == RRD_ACC_CS ? RR_T3126_TIM : RRP_T3146_EXP, nullptr, FALSE, RR_TASK_MBX);
    }
    acc->AccTimerOn = TRUE;
}

extern "C" u8 rrdAccI_TrsRachInd(void)
{
    rrd_Data_t& rrd = Rrd();
    const rr_Cell_t* cell = ServingCell();
    if (cell == nullptr) {
        rrd_EndRrAccess(RRD_REL_NO_ANSWER);
        return RRD_TO(RRD_VOID);
    }
    rrd_Access_t* acc = rrd.Access;
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (acc == nullptr || body.size() < sizeof(l1_RachInd_t)) {
        sxs_fprintf(RR_TRC_ERR, "RR: L1_RACH_IND of %u octets without an access, ignored", static_cast<unsigned>(body.size()));
        return 0;
    }
    l1_RachInd_t ind;
    std::memcpy(&ind, body.data(), sizeof ind);
    if (ind.RFN < kRfnModulo) {
        acc->Info[acc->NextIdx] = ind.Info;
        acc->RFN[acc->NextIdx] = ind.RFN;
        acc->NextIdx = (acc->NextIdx + 1) % RRD_ACC_REQS;
    } else {
        // The burst went out, but no answer can refer to this frame number.
        sxs_fprintf(RR_TRC_ERR, "RR: channel request 0x%x with frame number %u not kept", ind.Info, ind.RFN);
    }
    if (acc->TxRachNb < 0xFF) { ++acc->TxRachNb; }
    u8 limit = static_cast<u8>(rr_MaxRetrans[cell->ServP->MaxRetrans & 0x03] + 1);
    if ((acc->Type & RRD_ACC_PCCCH) != 0) {
        rr_Data_t& ctx = *pRRCtx;
        limit = static_cast<u8>(cell->ServP->GprsAcc.MaxRetrans[ctx.Mac.RadioPrio & 3] + 1);
        // From the second request on, the uplink's MAC headers say the access needed retries;
        // a new access starts without the mark an earlier one left.
        if (acc->TxRachNb == 1) {
            ctx.Mac.Flags &= static_cast<u8>(~MAC_F_RBIT);
            l1_PUlDumCtrl[0] &= static_cast<u8>(~MAC_F_RBIT);
        } else if (acc->TxRachNb == 2) {
            ctx.Mac.Flags |= MAC_F_RBIT;
            l1_PUlDumCtrl[0] |= MAC_F_RBIT;
        }
    }
    if (acc->RachOn && acc->TxRachNb >= limit) { rrd_EndRach(); }
    return 0;
}

// ---- The end of an access ----

extern "C" void rrd_EndRrAccess(u8 MmCause)
{
    rrd_Data_t& rrd = Rrd();
    rrd_Access_t* acc = rrd.Access;
    if (acc != nullptr) {
        (void)rr_StopTimer(acc->Type == RRD_ACC_CS ? RR_T3126_TIM : RRP_T3146_EXP, nullptr, RR_TASK_MBX);
        rrd_RachOff();
    }
    rrg_SndMmRelInd(MmCause);
    rrd_SndRrNotCon();
    FreeAccess();
    rrd_FreeL3InitMsg();
    rrd.RrEstCause = RRD_NO_CAUSE;
}

extern "C" BOOL rrd_RequestResel(u8 Cause)
{
    const u8 suspend[4] = {0, 0, 0, 0};
    rr_SendBody(&rr_SuspendReq, suspend, sizeof suspend, RR_MM_MBX);
    const rr_ReselReq_t req{Cause};
    rr_SendBody(&rr_OReselReqEvt, &req, sizeof req, RR_TASK_MBX);
    return TRUE;
}

extern "C" u8 rrdAccI_TrsT3126Exp(void)
{
    rrd_Data_t& rrd = Rrd();
    rrd_Access_t* acc = rrd.Access;
    if (acc == nullptr) { return 0; }
    acc->AccTimerOn = FALSE;
    const bool rejected = acc->Rejected != FALSE;
    if (rejected && mm_CheckTestSim(pRRCtx->SimIndex)) {
        // A test SIM keeps waiting out T3122 on this cell.
    } else {
        if (rejected) {
            rr_Cell_t* cell = pRRCtx->MainCell;
            if (cell != nullptr) {
                // T3122 runs with the serving cell's ARFCN as its data.
                (void)rr_StopAllTimer(RR_T3122_TIM, reinterpret_cast<void*>(static_cast<uintptr_t>(cell->Arfcn)),
                                      RR_TASK_MBX);
                cell->RejCsTimerOn = FALSE;
            }
        }
        (void)rrd_RequestResel(kReselAfterAccess);
    }
    rrd_EndRrAccess(rejected ? RRD_REL_REJECTED : RRD_REL_NO_ANSWER);
    return RRD_TO(RRD_VOID);
}

// ---- VOID ----

extern "C" u8 rrd_InitVoid(void)
{
    rrd_Data_t& rrd = Rrd();
    if (rrd.L1ConN != rrd.L1ConI) { rrd_GiveUpL1Con(&rrd.L1ConN); }
    rrd.L1ConN = nullptr;
    if (rrd.L1ConI != nullptr && rrd.L1ConI->CxType == RRD_CX_PS) { rrd_GiveUpL1Con(&rrd.L1ConI); }
    rrd_SndRrNotCon();
    rrd.GsmCtx.LapState[0] = rrd.GsmCtx.LapState[1] = RRG_LAP_NONE;
    return 0;
}

extern "C" u8 rrgVoid_TrsConReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    if (sxr_GetMemSize(ctx.RecMsg) < IL_MSG_DATA_START) {
        sxs_fprintf(RR_TRC_ERR, "RR: RR_CONNECT_REQ without its cause, refused");
        return Refuse(RRD_REL_NORMAL);
    }
    const u8 cause = il_Hdr<rr_ConnectReq_t>(ctx.RecMsg)->Cause;
    if (cause == RRD_EST_RESELECT) {
        ctx.KeepMsg = FALSE;
        (void)rrd_RequestResel(kReselAsked);
        return 0;
    }
    const u8 row = RowOfCause(cause);
    if (row == RRD_NO_CAUSE) {
        sxs_fprintf(RR_TRC_ERR, "RR: RR_CONNECT_REQ with cause %u, refused", cause);
        return Refuse(RRD_REL_NORMAL);
    }
    const rr_Cell_t* cell = ServingCell();
    if (cell == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: connection request without a serving cell");
        return Refuse(RRD_REL_NO_CELL);
    }
    if (!cell->ServP->MmAcked) { return Refuse(RRD_REL_NO_CELL); }
    rrd.RrEstCause = row;
    if (!rrg_AccCtrlOK()) {
        rrd.RrEstCause = RRD_NO_CAUSE;
        return Refuse(RRD_REL_BARRED);
    }
    rrd_FreeL3InitMsg();
    rrd.L3InitMsg = ctx.RecMsg;   // kept: the descriptor leaves the block to the machine
    rrd.GsmCtx.LapState[0] = rrd.GsmCtx.LapState[1] = RRG_LAP_NONE;
    if (!rrd_InitAccess(RRD_ACC_CS) || !rrd_StartRach(kRachIdleAccess)) {
        rrd_EndRrAccess(RRD_REL_NO_ANSWER);
        return 0;
    }
    return RRD_TO(RRD_ACCI);
}

extern "C" u8 rrdVoid_TrsAbortReq(void)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (!body.empty() && body[0] == 1) { rrg_SndMmRelInd(RRD_REL_NORMAL); }
    return 0;
}

// ---- WRSL ----

extern "C" u8 rrdWrsl_TrsConReq(void)
{
    // A cell change order is under way: the cell the request would go out on is not known yet,
    // and ending the order would leave its timer to end the call's connection later. MM asks
    // again once the cell change gives it a cell.
    return Refuse(RRD_REL_NO_CELL);
}

// ---- ACCI ----

extern "C" u8 rrdAccI_TrsReselGrant(void)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    rrd_EndRrAccess(RRD_REL_NO_CELL);
    (void)rrd_RequestResel(body.empty() ? 0 : body[0]);
    return RRD_TO(RRD_VOID);
}

extern "C" u8 rrdAccI_TrsAbortReq(void)
{
    rrd_EndRrAccess(RRD_REL_NORMAL);
    return RRD_TO(RRD_VOID);
}

// ---- Every state ----

extern "C" u8 rrdGene_TrsConReq(void)
{
    // A packet transfer yields to a circuit-switched request: its TBFs end as when the other SIM
    // takes the radio. Any other connection in hand keeps the radio.
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    const rrd_L1Con_t* con = rrd.L1ConI;
    if (con == nullptr || con->CxType != RRD_CX_PS) { return Refuse(RRD_REL_BUSY); }
    if (rrd.Access != nullptr) {
        if ((rrd_Fsm[ctx.SimIndex].CurState & FSM_STATE_MASK) != RRD_ACCI) {
            // Any other packet access under way (a cell change order's, on its target cell)
            // ends with it; MM, told cause 5, asks again on the next cell indication.
            rrp_AbnormalRel(RRP_ABN_NO_RETRY);
            ctx.KeepMsg = FALSE;
            return rrdGene_ConfliTrsConReq();
        }
        // A packet access on the RACH gives way as a transfer does: refused, the request would
        // be lost for good when nothing asks again (the IMSI detach of a switch-off, whose
        // GPRS detach is the access given up).
        rrp_StopAccess();
        rrp_FreeAccess();
    }
    // What RLU holds for the uplink (GMM's messages above all: an attach's or update's complete
    // when the page comes right after the accept, the GPRS detach of a switch-off) must leave
    // once the radio is back. RLU, told to ask again, keeps its frames and sends a new request,
    // which waits behind the circuit-switched connection; told the TBF ended for good, it would
    // throw them away.
    rrp_Ctx_t& g = rrd.GprsCtx;
    const Msg_t* kept = rrd.L3InitMsg;
    const bool rluWaits = (g.Flags & (RRP_F_UL_TBF | RRP_F_UL_REQ)) != 0 ||
                          (kept != nullptr && il_Head(const_cast<Msg_t*>(kept))->Id == RRP_CONNECT_REQ);
    g.Flags &= ~(RRP_F_UL_TBF | RRP_F_UL_REQ | RRP_F_RETRY | RRP_F_SGL_DL | RRP_F_MM_CAUSE);
    (void)rr_StopTimer(RRP_T3168_EXP, nullptr, RR_TASK_MBX);
    rrp_AbnormalRel(RRP_ABN_NO_RETRY);
    if (rluWaits) { rrp_SndUlRelInd(RRP_ULREL_RETRY); }
    // The request itself is served once RR is idle, behind the end of the packet connection
    // just posted: MM is not told of a release, since nothing waits for a cell to come for its
    // request again (a paging response above all, which the network pages for only a while).
    rrg_L1Release();
    rrd_SndRrNotCon();
    rrd_FreeL3InitMsg();
    rrd.RrEstCause = RRD_NO_CAUSE;
    ctx.KeepMsg = TRUE;
    sxr_Send(ctx.RecMsg, RR_TASK_MBX, 0);
    return RRD_TO(RRD_VOID);
}

extern "C" u8 rrdGene_TrsT3122Exp(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* cell = rri_FindCell(ctx.RecArfcn);
    if (cell == nullptr) { return 0; }
    cell->RejCsTimerOn = FALSE;
    if (cell == ctx.MainCell && ctx.Rrd.RejEstCause == RRD_EST_LOCUP) {
        const u8 body[4] = {0, 0, 0, 0};
        rr_SendBody(&rr_rrEndCongIndEvt, body, sizeof body, RR_MM_MBX);
    }
    return 0;
}

extern "C" u8 rrdGene_TrsReselGrant(void)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    (void)rrd_RequestResel(body.empty() ? 0 : body[0]);
    return 0;
}

extern "C" u8 rrdGene_TrsAbortReq(void) { return rrg_EndRrConnection(RRD_REL_NORMAL); }

extern "C" u8 rrdGene_ConfliTrsConReq(void)
{
    rrd_Data_t& rrd = Rrd();
    if (rrd.Access != nullptr) {
        // RLU waits for the uplink TBF a packet access asks for: told nothing, it would ask
        // for none again, and what it holds (GMM's messages too) would never leave.
        if (rrd.Access->Type != RRD_ACC_CS) {
            rrd.GprsCtx.Flags &= ~RRP_F_UL_REQ;
            rrp_SndUlRelInd(RRP_ULREL_NO_RETRY);
        }
        rrd_EndRrAccess(RRD_REL_NO_CELL);
        return RRD_TO(RRD_VOID);
    }
    return rrg_EndRrConnection(RRD_REL_NO_CELL);
}
