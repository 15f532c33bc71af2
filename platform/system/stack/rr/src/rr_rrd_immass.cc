// The network's answers to the channel requests on the CCCH: IMMEDIATE ASSIGNMENT, IMMEDIATE
// ASSIGNMENT EXTENDED and IMMEDIATE ASSIGNMENT REJECT, matched against the requests sent, and
// the layer-1 connection request an assignment becomes.
#include <algorithm>
#include <cstring>

#include "cod_sets.h"
#include "itf_l1.h"
#include "itf_mm.h"
#include "rr_evt.h"
#include "rr_ccch_msg.h"
#include "rr_l1_cfg.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kWholeMessage = 255;
constexpr u8 kStopCcchBcchPbcch = RR_L1_CH_CCCH | RR_L1_CH_BCCH | RR_L1_CH_PBCCH;
constexpr u16 kNoStartingTime = 0xFFFF;
constexpr u32 kTicksPerSecond = 16384;

rrd_Data_t& Rrd() { return pRRCtx->Rrd; }

// TRUE when the reference names one of the last requests sent: the same RA sent in the frame
// the reference's time gives, searched from the newest backwards.
bool IsRefForMe(const c_TReqRef& ref)
{
    return rrd_IsRachSent(ref.RA, rrd_AiTime2Rfn(ref.Time.T1, ref.Time.T3, ref.Time.T2));
}

// A hopping set: the carriers of a mobile allocation (against the cell allocation) with its MAIO
// and HSN; FALSE with RrNwCause set when they are not usable.
bool FillHopping(l1_FreqParam_t& frq, u8 maio, u8 hsn, const u8* ma, u8 maLen)
{
    frq = l1_FreqParam_t{};
    frq.Maio = maio;
    frq.Hsn = hsn;
    const s16 nb = rrg_DecMa(ma, maLen, frq.MA);
    if (nb < 0) { return false; }
    frq.NbArfcn = static_cast<u8>(nb);
    return rrd_FrqListOk(frq.MA, frq.NbArfcn) != FALSE;
}

// The frequencies of a Channel Description, with the Mobile Allocation of the message for a
// hopping channel; FALSE with RrNwCause set when they are not usable.
bool FillFrequencies(l1_FreqParam_t& frq, const c_TChDesc& ch, const u8* ma, u8 maLen)
{
    if (ch.H != 0) { return FillHopping(frq, ch.MAIO, ch.HSN, ma, maLen); }
    frq = l1_FreqParam_t{};
    frq.NbArfcn = 1;
    frq.MA[0] = ch.ARFCN & 0x3FF;
    return rrd_FrqListOk(frq.MA, frq.NbArfcn) != FALSE;
}

// The rest octets' frequencies before the starting time: their MAIO and mobile allocation, with
// the channel's HSN (cyclic hopping when the channel itself does not hop).
bool FillBeforeTime(l1_FreqParam_t& frq, const c_TChDesc& ch, const c_IA_Rest_Octets_Freq_Param& fp)
{
    const u8 maLen = static_cast<u8>(std::clamp<INT32>(fp.MobAlloc.usedBits / 8, 0, sizeof fp.MobAlloc.value));
    return FillHopping(frq, fp.MAIO, ch.H != 0 ? ch.HSN : 0, fp.MobAlloc.value, maLen);
}

// The layer-1 connection request of an assignment: part RefIdx of an IMMEDIATE ASSIGNMENT
// EXTENDED, or the IMMEDIATE ASSIGNMENT (kWholeMessage). NULL (traced) when it is not usable.
rrd_L1Con_t* PrepImmAss(const TCcch_Data& msg, u8 refIdx)
{
    rr_Data_t& ctx = *pRRCtx;
    const rr_Cell_t* cell = ctx.MainCell;
    if (cell == nullptr || cell->ReselP == nullptr) { return nullptr; }
    const c_TChDesc* ch = nullptr;
    const c_TStartingTime* st = nullptr;
    u8 ta = 0;
    const u8* ma = nullptr;
    u8 maLen = 0;
    const c_IA_Rest_Octets_Freq_Param* beforeTime = nullptr;
    if (refIdx == kWholeMessage) {
        const c_IMM_ASS& ia = msg.Data.fld_c_IMM_ASS;
        if (!ia.ChDesc_Present) { return nullptr; }
        ch = &ia.ChDesc;
        ta = ia.TimAdv;
        ma = ia.MobAlloc.value;
        maLen = static_cast<u8>(std::min<INT32>(ia.MobAlloc.usedBits / 8, sizeof ia.MobAlloc.value));
        if (ia.ST_Present) { st = &ia.ST; }
        const c_IA_Rest_Octets& rest = ia.IARestOctets;
        // Frequencies before a starting time mean nothing without one.
        if (st != nullptr && rest.Freq_Param_Present && rest.Freq_Param.Length != 0) { beforeTime = &rest.Freq_Param; }
    } else {
        const c_IMM_ASS_EXT& iax = msg.Data.fld_c_IMM_ASS_EXT;
        ch = refIdx == 0 ? &iax.ChDesc1 : &iax.ChDesc2;
        ta = refIdx == 0 ? iax.TimAdv1 : iax.TimAdv2;
        ma = iax.MobAlloc.value;
        maLen = static_cast<u8>(std::min<INT32>(iax.MobAlloc.usedBits / 8, sizeof iax.MobAlloc.value));
        if (iax.ST_Present) { st = &iax.ST; }
    }
    u8 offset = 0;
    const u8 chanType = rrg_DecChanType(ch->ChType, &offset);
    if (chanType == 0) { return nullptr; }
    auto* con = static_cast<rrd_L1Con_t*>(_sxr_HMalloc(sizeof(rrd_L1Con_t), SXR_POOL_IDX));
    if (con == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory for the assigned channel");
        return nullptr;
    }
    std::memset(con, 0, sizeof *con);
    con->CxType = RRD_CX_CS;
    rrg_L1Con_t& cs = con->Cs;
    // Set 0 serves until the starting time, set 1 from it: without frequencies of their own for
    // before the starting time both are the assigned ones.
    bool usable = FillFrequencies(cs.Frq[1], *ch, ma, maLen);
    if (usable && beforeTime != nullptr) {
        usable = FillBeforeTime(cs.Frq[0], *ch, *beforeTime);
    } else {
        cs.Frq[0] = cs.Frq[1];
    }
    if (!usable) {
        rrd_GiveUpL1Con(&con);
        return nullptr;
    }
    l1_ConnectReq_t& p = cs.L1Param;
    p.FreqParam[0] = &cs.Frq[0];
    p.FreqParam[1] = &cs.Frq[1];
    p.ST = st != nullptr ? rrd_AiTime2Rfn(st->T1, st->T3, st->T2) : kNoStartingTime;
    p.Arfcn = cell->Arfcn;
    p.ChanType = chanType;
    p.TdmaOffset = offset;
    p.TN = ch->TN & 0x07;
    p.Tsc = ch->TSC & 0x07;
    p.PowerLevel = cell->ReselP->MsTxPwrMaxCcch;
    p.ChanMode = 0;
    p.TA = ta;
    p.HoType = 0;
    rrg_PutCellOptions(&p.CellOptions, chanType);
    cs.Bsic = cell->Bsic;
    p.Bsic = cell->Bsic;
    return con;
}

// From the access to the wait for the channel: T3126 and the RACH off, the rejection timers of
// the cell forgotten.
void Acci2Wcni()
{
    rrd_Access_t* acc = Rrd().Access;
    if (acc->AccTimerOn) {
        (void)rr_StopTimer(RR_T3126_TIM, nullptr, RR_TASK_MBX);
        acc->AccTimerOn = FALSE;
    }
    rrd_RachOff();
    if (rr_Cell_t* cell = pRRCtx->MainCell; cell != nullptr) {
        cell->RejCsTimerOn = FALSE;
        cell->RejPsTimerOn = FALSE;
    }
}

u8 ProcessImmAss(const TCcch_Data& msg, u8 refIdx, bool tbf)
{
    rrd_Data_t& rrd = Rrd();
    if (rrd.Access->Type != RRD_ACC_CS || tbf) {
        sxs_fprintf(RR_TRC_CONN, "RR: packet assignment for a circuit-switched access");
        rrd_EndRrAccess(RRD_REL_BAD_ASSIGNMENT);
        return RRD_TO(RRD_VOID);
    }
    rrd_L1Con_t* con = PrepImmAss(msg, refIdx);
    if (con == nullptr) {
        sxs_fprintf(RR_TRC_CONN, "RR: assigned channel not usable (cause %u)", rrd.GsmCtx.RrNwCause);
        rrd_EndRrAccess(RRD_REL_BAD_ASSIGNMENT);
        return RRD_TO(RRD_VOID);
    }
    rrd_GiveUpL1Con(&rrd.L1ConI);
    rrd.L1ConI = con;
    rr_StopL1Chans(kStopCcchBcchPbcch);
    Acci2Wcni();
    if (!rr_SendL1Req(L1_CONNECT_REQ, &con->Cs.L1Param, sizeof con->Cs.L1Param)) {
        rrd_GiveUpL1Con(&rrd.L1ConI);
        rrd_EndRrAccess(RRD_REL_BAD_ASSIGNMENT);
        return RRD_TO(RRD_VOID);
    }
    // No second assignment is taken for the same access.
    std::fill(std::begin(rrd.Access->Info), std::end(rrd.Access->Info), 0xFFFF);
    const l1_StopChReq_t stop{0};
    (void)rr_SendL1Req(L1_STOP_CH_REQ, &stop, sizeof stop);
    return RRD_TO(RRD_WCNI);
}

}  // namespace

extern "C" BOOL rrd_IsRachSent(u16 Info, u16 Rfn)
{
    const rrd_Access_t* acc = pRRCtx->Rrd.Access;
    if (acc == nullptr) { return FALSE; }
    const u8 kept = std::min<u8>(acc->TxRachNb, RRD_ACC_REQS);
    for (u8 k = 0; k < kept; ++k) {
        const u8 idx = static_cast<u8>((acc->NextIdx + RRD_ACC_REQS - 1 - k) % RRD_ACC_REQS);
        if (acc->Info[idx] == Info && acc->RFN[idx] == Rfn) { return TRUE; }
    }
    return FALSE;
}

extern "C" u8 rrdAccI_TrsImmAss(void)
{
    CcchMsg msg(ID_Ccch_IMM_ASS);
    if (msg.data == nullptr || Rrd().Access == nullptr) { return 0; }
    const c_IMM_ASS& ia = msg.data->Data.fld_c_IMM_ASS;
    if (Rrd().Access->Type != RRD_ACC_CS) { return rrp_AccIImmAss(&ia); }
    if (!IsRefForMe(ia.ReqRef)) { return 0; }
    return ProcessImmAss(*msg.data, kWholeMessage, ia.DediOrTbf.TBF != 0);
}

extern "C" u8 rrgAccI_TrsImmAssExt(void)
{
    CcchMsg msg(ID_Ccch_IMM_ASS_EXT);
    if (msg.data == nullptr || Rrd().Access == nullptr) { return 0; }
    const c_IMM_ASS_EXT& iax = msg.data->Data.fld_c_IMM_ASS_EXT;
    if (IsRefForMe(iax.ReqRef1)) { return ProcessImmAss(*msg.data, 0, false); }
    if (IsRefForMe(iax.ReqRef2)) { return ProcessImmAss(*msg.data, 1, false); }
    return 0;
}

extern "C" u8 rrdAccI_TrsImmAssRej(void)
{
    CcchMsg msg(ID_Ccch_IMM_ASS_REJ);
    rrd_Data_t& rrd = Rrd();
    rrd_Access_t* acc = rrd.Access;
    if (msg.data == nullptr || acc == nullptr || acc->Rejected) { return 0; }
    const c_IMM_ASS_REJ& rej = msg.data->Data.fld_c_IMM_ASS_REJ;
    const c_TReqRef* refs[] = {&rej.ReqRef1, &rej.ReqRef2, &rej.ReqRef3, &rej.ReqRef4};
    const u8 waits[] = {rej.WaitInd1, rej.WaitInd2, rej.WaitInd3, rej.WaitInd4};
    size_t which = std::size(refs);
    for (size_t i = 0; i < std::size(refs) && which == std::size(refs); ++i) {
        if (IsRefForMe(*refs[i])) { which = i; }
    }
    if (which == std::size(refs)) { return 0; }
    acc->WaitInd = waits[which];
    acc->Rejected = TRUE;
    rrd.RejEstCause = rrd.RrEstCause;
    rrd_EndRach();
    // The wait indication is obeyed on test SIMs only: elsewhere the mobile goes on to
    // reselect at T3126 instead of staying barred from the cell.
    rr_Cell_t* cell = pRRCtx->MainCell;
    if (acc->WaitInd != 0 && cell != nullptr && mm_CheckTestSim(pRRCtx->SimIndex)) {
        const bool cs = acc->Type == RRD_ACC_CS;
        rr_StartTimer(acc->WaitInd * kTicksPerSecond, cs ? RR_T3122_TIM : RRP_T3142_EXP,
                      reinterpret_cast<void*>(static_cast<uintptr_t>(cell->Arfcn)), TRUE, RR_TASK_MBX);
        (cs ? cell->RejCsTimerOn : cell->RejPsTimerOn) = TRUE;
    }
    return 0;
}
