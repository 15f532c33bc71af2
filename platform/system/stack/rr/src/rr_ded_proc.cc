// The network's dedicated-mode procedures on a circuit-switched connection: ciphering, channel
// mode modify, classmark enquiry, assignment and handover up to the new channel (or back to the
// old one), frequency redefinition, channel release and radio link failure.
#include <algorithm>
#include <cstring>

#include "cod_sets.h"
#include "itf_il.h"
#include "itf_lap.h"
#include "pal_imei.h"
#include "rr_classmark.h"
#include "rr_ded.h"
#include "rr_rrd.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

constexpr u8 kPdRr = 6;
constexpr u8 kMtCmChange = 0x16, kMtChnModAck = 0x17, kMtCipComplete = 0x32;
constexpr u8 kIeiMobileId = 0x17, kIeiCm3 = 0x20;
constexpr u8 kAlgoMax = 6;

rr_Data_t& Ctx() { return *pRRCtx; }
rrg_Ctx_t& Gsm() { return pRRCtx->Rrd.GsmCtx; }
// DecOut is used without a check, so call this only in handlers of a decoded message.
// rrgCond_TrsChanRel can also run for another event and tests both first.
TDchD_Data& Dec() { return *static_cast<TDchD_Data*>(pRRCtx->DecOut); }

// The circuit-switched connection in use, or NULL.
rrd_L1Con_t* GsmCon()
{
    rrd_L1Con_t* con = pRRCtx->Rrd.L1ConI;
    return con != nullptr && con->CxType == RRD_CX_CS ? con : nullptr;
}

bool IsSdcch(u8 chanType) { return chanType == RRG_CHAN_SDCCH4 || chanType == RRG_CHAN_SDCCH8; }

// After an assignment or handover command: the new channel is asked of layer 1, or the failure
// is reported on the channel in use.
u8 DecideHov(bool assignment)
{
    rrd_Data_t& rrd = Ctx().Rrd;
    // The preparation functions report a refused command by returning NULL. The failure then goes
    // out on the old channel, which works because the link has not been suspended yet, and the
    // state does not change.
    if (rrd.L1ConN == nullptr) {
        if (assignment) {
            rrg_SndAssFailure();
        } else {
            rrg_SndHovFailure();
        }
        return 0;
    }
    // The link is suspended before layer 1 is told to leave the channel, so that LAPDm is not left
    // sending on a channel that is going away.
    rrg_LapSuspend();
    rrg_SndL1ConnectReq(rrd.L1ConN);
    return RRD_TO(RRD_WCNN);
}

}  // namespace

// ---- Ciphering ----

extern "C" u8 rrgCond_TrsCipModCmd(void)
{
    rr_Data_t& ctx = Ctx();
    rrg_Ctx_t& g = Gsm();
    const c_CIP_MOD_CMD& m = Dec().Data.fld_c_CIP_MOD_CMD;
    const bool start = m.CipModSetting.SC != 0;
    const u8 algo = m.CipModSetting.AlgorithmId;
    // The key from the last RR_KC_IND comes into use only here. A key that arrives during the
    // connection therefore leaves running ciphering alone until the network's next command.
    if (ctx.SimPresent) { std::memcpy(g.Kc, g.FreshKc, sizeof g.Kc); }
    if (start && !ctx.SimPresent) {
        sxs_fprintf(RR_TRC_ERR, "RR: ciphering asked for without a SIM, not answered");
        return 0;
    }
    rrd_L1Con_t* con = GsmCon();
    const bool on = con != nullptr && con->Cs.L1Param.CipherParam.Start;
    // Algorithm 0 needs no support bit; the others use bit algo - 1. For example, algo 2 tests the
    // mask 0x02 and algo 3 the mask 0x04.
    const bool supported = algo == 0 || (psap_StackCfg->A5Support & (1u << (algo - 1))) != 0;
    // A start while ciphering is already on, or with an algorithm not supported, is answered with
    // a status. Layer 1 and the stored parameters are left alone.
    if (start && (on || !supported)) {
        g.RrNwCause = RRG_CAUSE_PROTOCOL;
        rr_SndStatus();
        return 0;
    }
    // Only an accepted command lets an assignment or handover start ciphering afterwards.
    g.CipCmdReceived = TRUE;
    l1_CiphReq_t req{};
    if (start) { std::memcpy(req.Kc, g.Kc, sizeof req.Kc); }
    // Values above kAlgoMax are cut to it, so 7 would be handed to layer 1 as 6.
    req.Algo = std::min(algo, kAlgoMax);
    req.Start = start ? TRUE : FALSE;
    // Layer 1 is configured before CIPHERING MODE COMPLETE is queued, since that message must
    // already go out in the new mode.
    rr_SendBody(&rr_l1CiphCfgReqEvt, &req, sizeof req, RR_L1_MBX);
    // Kept with the connection for two readers: the test above for ciphering already running, and
    // rrgWcnN_ResumeInitial, which copies these parameters when it returns to the old channel.
    if (con != nullptr) { con->Cs.L1Param.CipherParam = req; }
    const u32 ciph = start ? 1 : 0;
    rr_SendBody(&rr_rrCiphIndEvt, &ciph, sizeof ciph, RR_MM_MBX);
    u8 msg[2 + 2 + PAL_IMEISV_SIZE] = {kPdRr, kMtCipComplete};
    u16 len = 2;
    // Without a request for the identity the answer is just the two header octets; with it, the
    // whole array is sent.
    if (m.CipRsp != 0) {
        msg[2] = kIeiMobileId;
        msg[3] = PAL_IMEISV_SIZE;
        std::memcpy(msg + 4, pal_GetImei(static_cast<UINT8>(ctx.SimIndex)), PAL_IMEISV_SIZE);
        len = sizeof msg;
    }
    rr_SndRrMsg(msg, len);
    return 0;
}

// Only stores the key. Kc, the one in use, is left as it is until rrgCond_TrsCipModCmd copies this
// one over it.
extern "C" u8 rrgCond_TrsKcInd(void)
{
    const std::span<const u8> body = rr_MsgBody(Ctx().RecMsg);
    // A shorter body would make the copy read past its end. Octets beyond the key's size are
    // ignored.
    if (body.size() < sizeof Gsm().FreshKc) {
        sxs_fprintf(RR_TRC_ERR, "RR: RR_KC_IND of %u octets dropped", static_cast<unsigned>(body.size()));
        return 0;
    }
    std::memcpy(Gsm().FreshKc, body.data(), sizeof Gsm().FreshKc);
    return 0;
}

// ---- Channel mode modify ----

extern "C" u8 rrgCond_TrsChnMod(void)
{
    rr_Data_t& ctx = Ctx();
    rrd_L1Con_t* con = GsmCon();
    const std::span<const u8> l3 = rr_IlPayload(ctx.RecMsg);
    // The acknowledgement repeats octets 2 to 4 of the command, so five octets are the least that
    // can be answered.
    if (con == nullptr || l3.size() < 5) { return 0; }
    const c_CHN_MOD_MODIFY& m = Dec().Data.fld_c_CHN_MOD_MODIFY;
    l1_ConnectReq_t& p = con->Cs.L1Param;
    u8 mode = m.ChMode;
    const u8 api = rrg_ApiChanMode(mode);
    if (api == 0) { mode |= 0x80; }
    const bool supported = api != 0 && (psap_StackCfg->ChanModeSupport & api) != 0;
    if (supported) {
        // Work on a copy: a configuration that cannot be decoded must not damage the one in use.
        // It also means that a command without a configuration can rely on the one already valid.
        l1_AMRCfg_t amr = p.AMRCfg;
        if (mode == 0x41 && m.MultiRateCfg_Present != 0 &&
            !rrg_DecAMRCfg(&amr, m.MultiRateCfg.value, static_cast<u8>(m.MultiRateCfg.usedBits / 8), p.ChanType)) {
            amr.AMRCfgValid = FALSE;
        }
        // Without a valid configuration the mode cannot be set up. The command is dropped without
        // an acknowledgement, and the mode in use stays.
        if ((mode == 0x41 || (mode == 0x21 && p.ChanType == RRG_CHAN_TCHH)) && !amr.AMRCfgValid) {
            sxs_fprintf(RR_TRC_CONN, "RR: channel mode 0x%x without a valid AMR configuration, dropped", mode);
            return 0;
        }
        l1_ChanModeModifyReq_t req{};
        req.ChanMode = mode;
        req.AMRCfg = amr;
        rr_SendBody(&rr_l1ChnModEvt, &req, sizeof req, RR_L1_MBX);
        // The stored parameters follow what layer 1 was told, and the acknowledgement below reads
        // the mode from them.
        p.ChanMode = mode;
        p.AMRCfg = amr;
        rrg_SndChanModeInd(p.ChanMode);
    } else {
        sxs_fprintf(RR_TRC_CONN, "RR: channel mode 0x%x not supported, 0x%x kept", m.ChMode, p.ChanMode);
    }
    // The answer names the mode now in use, not the one asked for. If 0x41 is not supported while
    // 0x01 runs, the network reads 0x01 and so learns of the refusal.
    const u8 ack[] = {kPdRr, kMtChnModAck, l3[2], l3[3], l3[4], static_cast<u8>(p.ChanMode & 0x7F)};
    rr_SndRrMsg(ack, sizeof ack);
    return 0;
}

// ---- Classmark ----

extern "C" void rrg_SndCmChange(void)
{
    rr_Data_t& ctx = Ctx();
    // Sized for the largest classmark 3, so the copy below cannot overrun it. The octet 3 is the
    // length of classmark 2.
    u8 msg[2 + 1 + 3 + 2 + sizeof ctx.MsCm3.Val] = {kPdRr, kMtCmChange, 3, ctx.MsCm2[0], ctx.MsCm2[1], ctx.MsCm2[2]};
    u16 len = 6;
    // This bit of classmark 2 announces that a classmark 3 exists, and the element is added only
    // then. With Len 5 the message is 6 + 2 + 5 = 13 octets long.
    if ((ctx.MsCm2[2] & 0x80) != 0) {
        const u8 n = std::min<u8>(ctx.MsCm3.Len, sizeof ctx.MsCm3.Val);
        msg[len++] = kIeiCm3;
        msg[len++] = n;
        std::memcpy(msg + len, ctx.MsCm3.Val, n);
        len = static_cast<u16>(len + n);
    }
    rr_SndRrMsg(msg, len);
}

extern "C" u8 rrgCond_TrsCmkEnq(void)
{
    rrg_SndCmChange();
    return 0;
}

// ---- Assignment and handover ----

extern "C" u8 rrgCond_TrsAssCmd(void)
{
    Ctx().Rrd.L1ConN = rrg_PrepAssCmd();
    return DecideHov(true);
}

extern "C" u8 rrgCond_TrsHovCmd(void)
{
    rr_Data_t& ctx = Ctx();
    // Refused before anything is prepared, so there is no new connection or allocation to undo.
    if (ctx.bLockArf == 1) {
        Gsm().RrNwCause = RRG_CAUSE_UNACCEPTABLE;
        rrg_SndHovFailure();
        return 0;
    }
    ctx.Rrd.L1ConN = rrg_PrepHovCmd();
    return DecideHov(false);
}

extern "C" u8 rrgWcnN_TrsL1ConnectCnf(void)
{
    rr_Data_t& ctx = Ctx();
    rrg_Ctx_t& g = Gsm();
    rrd_L1Con_t* con = ctx.Rrd.L1ConN;
    // A confirmation without a connection being set up is ignored.
    if (con == nullptr) { return 0; }
    l1_ConnectCnf_t cnf{};
    const std::span<const u8> body = rr_MsgBody(ctx.RecMsg);
    // Copies no more than was received. Fields missing from a short body stay 0 from the
    // initialisation.
    std::memcpy(&cnf, body.data(), std::min(body.size(), sizeof cnf));
    // Only SAPI 0 is carried over to the new channel. SAPI 3 is released locally, which also drops
    // a short message waiting for it.
    if (g.LapState[LAP_SAPI3_IDX] != RRG_LAP_NONE) { rrg_LapRelease(LAP_SAPI3_IDX, FALSE); }
    // Must come before rrg_LapResume, which puts this value into HANDOVER COMPLETE.
    con->Cs.OTD = cnf.Otd;
    const l1_ConnectReq_t& p = con->Cs.L1Param;
    // In a non-synchronised handover the timing advance is not known yet. The link is resumed when
    // PHYSICAL INFORMATION brings it, and T3124 limits the wait; other types resume at once.
    if (p.HoType == RRG_HO_NON_SYNC) {
        rr_StartTimer(IsSdcch(p.ChanType) ? RRG_T3124_SDCCH : RRG_T3124_OTHER, RR_T3124_TIM, nullptr, TRUE, RR_TASK_MBX);
    } else {
        rrg_LapResume();
    }
    if (p.HoType >= RRG_HO_NON_SYNC && p.HoType <= RRG_HO_SYNC) {
        ctx.NewConn = TRUE;
        // The channel number goes low octet first: 700, which is 0x2BC, is sent as 0xBC, 0x02.
        const u8 change[4] = {con->Cs.Bsic, 0, static_cast<u8>(p.Arfcn & 0xFF), static_cast<u8>(p.Arfcn >> 8)};
        rr_SendBody(&rr_OCellChangeIndEvt, change, sizeof change, RR_TASK_MBX);
        g.SacchCellOpts = 0xFF;   // the new cell's options come with its first SI6
    }
    rrg_SetCurrFrqParam(con, cnf.FrqParIdx);
    g.LastChanType = p.ChanType;
    return 0;
}

extern "C" u8 rrgWcnN_TrsPhyInfo(void)
{
    (void)rr_StopTimer(RR_T3124_TIM, nullptr, RR_TASK_MBX);
    const l1_PhyInfoReq_t req{Dec().Data.fld_c_PHY_INFO.TimAdv};
    rr_SendBody(&rr_l1PhyInfoReqEvt, &req, sizeof req, RR_L1_MBX);
    // The network may repeat PHYSICAL INFORMATION. Each one updates the timing advance, but a
    // resume already under way is not asked for again.
    if (Gsm().LapState[LAP_SAPI0_IDX] != RRG_LAP_RESUMING) { rrg_LapResume(); }
    return 0;
}

extern "C" u8 rrgWcnN_TrsLapResumeCnf(void)
{
    rrd_Data_t& rrd = Ctx().Rrd;
    if (rrd.L1ConN == nullptr) { return 0; }
    // The old connection is given up before its pointer is overwritten, or nothing would refer to
    // it any more. From then on the new connection has a single owner, L1ConI.
    rrd_GiveUpL1Con(&rrd.L1ConI);
    rrd.L1ConI = rrd.L1ConN;
    rrd.L1ConN = nullptr;
    // The handover succeeded: the old cell's allocation is of no further use.
    if (rrd.L1ConI->Cs.CaSave != nullptr) {
        // The list is reached through CaSave, so it has to be freed first.
        rr_Free(rrd.L1ConI->Cs.CaSave->ArfcnL);
        rr_Free(rrd.L1ConI->Cs.CaSave);
    }
    Gsm().LapState[LAP_SAPI0_IDX] = RRG_LAP_ESTABLISHED;
    return RRD_TO(RRD_COND);
}

// Goes back to the old channel after the new one failed. L1ConN is deliberately left in place,
// because rrgWcnI_TrsOldChanCnf still reads its type and then gives it up.
extern "C" u8 rrgWcnN_ResumeInitial(void)
{
    rr_Data_t& ctx = Ctx();
    rrd_Data_t& rrd = ctx.Rrd;
    rrd_L1Con_t* old = rrd.L1ConI;
    rrd_L1Con_t* con = rrd.L1ConN;
    // T3124 is started only for the non-synchronised type, so only then is there one to stop.
    if (con != nullptr && con->Cs.L1Param.HoType == RRG_HO_NON_SYNC) { (void)rr_StopTimer(RR_T3124_TIM, nullptr, RR_TASK_MBX); }
    rrg_RestoreCa(con);
    // Reported later by rrg_LapReconnect, which takes the cause from here.
    Gsm().RrNwCause = RRG_CAUSE_PROTOCOL;
    if (old == nullptr || old->CxType != RRD_CX_CS) { return rrg_EndRrConnection(4); }
    // A copy is changed, so the stored parameters of the old connection stay as they were.
    l1_ConnectReq_t back = old->Cs.L1Param;
    l1_FreqParam_t* cur = &old->Cs.Frq[old->Cs.CurFrq];
    // Both places point at the set in use, so no other set can be picked. With CurFrq at 1, both
    // are Frq[1].
    back.FreqParam[0] = cur;
    back.FreqParam[1] = cur;
    back.ST = 0xFFFF;
    back.TA = 0xFF;
    back.HoType = RRG_HO_OLD_CHAN;
    if (con != nullptr && con->Cs.L1Param.HoType == RRG_HO_ASSIGN) { rrg_PutCellOptions(&back.CellOptions, back.ChanType); }
    rr_SendBody(&rr_l1ConnectReqEvt, &back, sizeof back, RR_L1_MBX);
    return RRD_TO(RRD_WCNI);
}

extern "C" u8 rrgWcnN_TrsL1ErrorInd(void)
{
    rr_Data_t& ctx = Ctx();
    rrg_Ctx_t& g = Gsm();
    // If SAPI 0 is not established, the old channel has to be connected again first. If it is, the
    // failure can be reported on it directly and the connection goes on.
    if (g.LapState[LAP_SAPI0_IDX] != RRG_LAP_ESTABLISHED) { return rrgWcnN_ResumeInitial(); }
    g.RrNwCause = RRG_CAUSE_TA_RANGE;
    const bool ass = ctx.Rrd.L1ConN != nullptr && ctx.Rrd.L1ConN->Cs.L1Param.HoType == RRG_HO_ASSIGN;
    if (ass) {
        rrg_SndAssFailure();
    } else {
        rrg_SndHovFailure();
    }
    // The saved allocation hangs on L1ConN, so it is restored before that connection is given up.
    rrg_RestoreCa(ctx.Rrd.L1ConN);
    rrd_GiveUpL1Con(&ctx.Rrd.L1ConN);
    return RRD_TO(RRD_COND);
}

// ---- Frequency redefinition ----

extern "C" u8 rrgCond_TrsFrqRdf(void)
{
    rr_Data_t& ctx = Ctx();
    rrd_L1Con_t* con = GsmCon();
    if (con == nullptr) { return 0; }
    const c_FRQ_RDF& m = Dec().Data.fld_c_FRQ_RDF;
    l1_FreqRedefReq_t req{};
    // Parameters that cannot be worked out are answered with a status before anything stored is
    // changed.
    if (!rrg_FrqRedefParam(&req.FreqParam, &m)) {
        rr_SndStatus();
        return 0;
    }
    // Mind the order of the arguments: T3 comes before T2.
    req.ST = rrd_AiTime2Rfn(m.ST.T1, m.ST.T3, m.ST.T2);
    // The set in use moves to the first place: the second is the one after the starting time.
    if (con->Cs.CurFrq == 1) {
        // Without this move, the write to the second place would overwrite the set in use. If
        // CurFrq is 1, set 1 is copied to place 0 and CurFrq becomes 0.
        con->Cs.Frq[0] = con->Cs.Frq[1];
        con->Cs.CurFrq = 0;
    }
    con->Cs.Frq[1] = req.FreqParam;
    (void)ctx;
    rr_SendBody(&rr_l1FrqRdfReqEvt, &req, sizeof req, RR_L1_MBX);
    return 0;
}

extern "C" u8 rrgCond_TrsFrqRdfCnf(void)
{
    // Place 1 is where rrgCond_TrsFrqRdf put the new set, so the confirmation makes that one
    // current.
    rrg_SetCurrFrqParam(GsmCon(), 1);
    return 0;
}

// ---- Release and radio link failure ----

extern "C" u8 rrgCond_TrsChanRel(void)
{
    rr_Data_t& ctx = Ctx();
    const Msg_t* kept = ctx.Rrd.L3InitMsg;
    // A kept packet connect request counts as a packet connection too, even if L1ConI does not
    // show one.
    const bool packetPending = kept != nullptr && il_Head(const_cast<Msg_t*>(kept))->Id == RRP_CONNECT_REQ;
    const rrd_L1Con_t* con = ctx.Rrd.L1ConI;
    if (packetPending || (con != nullptr && con->CxType != RRD_CX_CS)) { return rrg_EndPacketConnection(); }
    bool resumed = false;
    // The handler can be reached by other events, and DecOut holds a CHANNEL RELEASE only for this
    // one. Otherwise resumption counts as not granted.
    if (ctx.IEvtDsc == &rr_ChanRelEvt && ctx.DecOut != nullptr) {
        const c_CHN_REL& m = Dec().Data.fld_c_CHN_REL;
        resumed = m.GPRSResumption_Present != 0 && (m.GPRSResumption & 1) != 0;
    }
    rrg_LapRelease(LAP_SAPI0_IDX, TRUE);
    // Only a suspension that was really requested gets a result; other states of GPRS are left
    // untouched.
    if (ctx.GprsNwkStatus == RRG_GPRS_SUSPENDED) { ctx.GprsNwkStatus = resumed ? RRG_GPRS_RESUME_OK : RRG_GPRS_RESUME_FAIL; }
    return RRD_TO(RRD_WRLS);
}

extern "C" u8 rrgCond_TrsL1ErrorInd(void)
{
    const rrd_L1Con_t* con = Ctx().Rrd.L1ConI;
    // A packet connection has no LAPDm link to end, so it takes its own way out.
    if (con != nullptr && con->CxType != RRD_CX_CS) { return rrg_EndPacketConnection(); }
    return rrg_EndRrConnection(4);
}

// ---- Back on the old channel (WCNI with the link suspended) ----

extern "C" u8 rrgWcnI_TrsOldChanCnf(void)
{
    rr_Data_t& ctx = Ctx();
    rrd_Data_t& rrd = ctx.Rrd;
    // Must run before L1ConN is given up below, since the choice between assignment and handover
    // failure is read from it.
    rrg_LapReconnect();
    const rrd_L1Con_t* con = rrd.L1ConN;
    if (con != nullptr && con->CxType == RRD_CX_CS && con->Cs.L1Param.HoType != RRG_HO_ASSIGN &&
        ctx.MainCell != nullptr) {
        // The handover's target was announced as the serving cell: the old one is back.
        const u16 arfcn = ctx.MainCell->Arfcn;
        const u8 change[4] = {ctx.MainCell->Bsic, 0, static_cast<u8>(arfcn & 0xFF), static_cast<u8>(arfcn >> 8)};
        rr_SendBody(&rr_OCellChangeIndEvt, change, sizeof change, RR_TASK_MBX);
    }
    // The failed connection has served its last reader. The state remains the same until LAPDm
    // confirms the reconnect.
    rrd_GiveUpL1Con(&rrd.L1ConN);
    if (ctx.MainCell != nullptr) {
        // The classmark is worked out again for the old cell's channel before MM is given it.
        rr_UpdateMsCm2(ctx.MainCell->Arfcn);
        const u8 cmk[4] = {ctx.MsCm2[0], ctx.MsCm2[1], ctx.MsCm2[2], 0};
        rr_SendBody(&rr_rrCmkIndEvt, cmk, sizeof cmk, RR_MM_MBX);
    }
    return 0;
}

extern "C" u8 rrgWcnI_TrsLapReconnectCnf(void)
{
    // L1ConI was never replaced, so only the link's state needs to be put right.
    Gsm().LapState[LAP_SAPI0_IDX] = RRG_LAP_ESTABLISHED;
    return RRD_TO(RRD_COND);
}
