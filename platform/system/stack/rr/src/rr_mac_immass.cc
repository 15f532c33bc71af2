// The packet forms of the IMMEDIATE ASSIGNMENT on the CCCH: an uplink TBF (dynamic or fixed
// allocation), the single block of a two-phase access, a downlink TBF or single downlink block,
// and the two-message downlink assignment whose second message brings the packet channel.
// Each prepares the L1_TBF_CFG_REQ of the connection and the message that opens RLU or RLD;
// a refusal leaves nothing prepared.
#include <algorithm>
#include <bit>
#include <cstring>

#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_gma.h"
#include "rr_l1_cfg.h"
#include "rr_mac_assign.h"
#include "rr_mac_internal.h"
#include "rr_mac_prep.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// Builds packet connections from the IMMEDIATE ASSIGNMENT in layers: a common part fills in
// timeslot, frequencies and timing advance, and the uplink and downlink fillers add what belongs
// to their direction. The two messages being prepared hang on the connection (L1Param) and on the
// GPRS context (RlcCon), where later steps and rrp_FreePrepared find them. The downlink handler
// also keeps the state between the two parts of a split assignment: SegImmAss, the stored request
// reference and a timer. Nothing is sent to layer 1 as a configuration here; success only posts a
// completion to the RR task.
constexpr u32 kSegImmAssTicks = 7864;   // 0.48 s for the second message
constexpr u8 kCcchEveryBlock = 4;       // CCCH reading mode: every block

// Null without a main cell, so each caller tests the result before use.
rr_ServPar_t* ServP() { return pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->ServP : nullptr; }

// The top bit is timeslot 0, so 0x10 gives 3. An empty mask gives 8, which is no timeslot, so
// callers test for 0 first.
u8 Lowest(u8 ts) { return static_cast<u8>(std::countl_zero(ts)); }

// The frequencies of a Packet Channel Description (TS 44.018 10.5.2.25a): one carrier, an
// allocation the cell broadcast (MA_NUMBER 14 or 15), or the message's Mobile Allocation
// against the cell allocation. FALSE when they are not usable.
bool ChannelFrequencies(const c_IMM_ASS& ia, l1_FreqParam_t& f)
{
    const c_Packet_Channel_Description& d = ia.PChDesc;
    f = l1_FreqParam_t{};
    if (d.ARFCN_Present) {
        f.NbArfcn = 1;
        f.MA[0] = d.ARFCN & 0x3FF;
    } else if (d.MA_NB_IND_Present) {
        const rr_ServPar_t* sp = ServP();
        // A change mark that differs from the stored SI13 one means that the broadcast allocation
        // held here is not the one the network refers to, and hopping on it would use wrong
        // frequencies.
        if (sp == nullptr || (d.CHANGE_MARK_1_Present && d.CHANGE_MARK_1 != sp->Si13ChgeMark)) { return false; }
        const u8 slot = rr_FindGMa(sp, d.MA_NB_IND ? 15 : 14);
        if (slot == RR_NO_SLOT) { return false; }
        const u8 nb = std::min<u8>(sp->GMa[slot].FreqNb, RR_MAX_FRQ);
        f.Maio = d.MAIO;
        f.Hsn = sp->GMa[slot].Hsn;
        f.NbArfcn = nb;
        std::copy(sp->GMa[slot].FreqL, sp->GMa[slot].FreqL + nb, f.MA);
    } else {
        f.Maio = d.MAIO;
        f.Hsn = d.HSN;
        // Only whole octets count, and no more than the array holds: 20 used bits give 2 octets.
        const u8 len = static_cast<u8>(std::min<INT32>(ia.MobAlloc.usedBits / 8, sizeof ia.MobAlloc.value));
        const s16 nb = rrg_DecMa(ia.MobAlloc.value, len, f.MA);
        if (nb < 0) { return false; }
        f.NbArfcn = static_cast<u8>(nb);
    }
    // An allocation that decodes to no frequency at all is refused like an invalid one.
    return f.NbArfcn != 0 && rrd_FrqListOk(f.MA, f.NbArfcn) != FALSE;
}

// 0xFF marks a gamma or alpha that was not given. All eight gammas are reset first, so only
// timeslot tn carries a value afterwards.
void GammaOf(l1_PwrCtrl_t& p, u8 tn, bool alpha, u8 alphaValue, u8 gamma)
{
    std::memset(p.Gamma, 0xFF, sizeof p.Gamma);
    p.Alpha = alpha ? alphaValue : 0xFF;
    p.Gamma[tn & 7] = gamma;
}

// The arguments go in the order T1, T3, T2, not in numeric order.
u16 Rfn(const c_TStartingTime& st) { return rrd_AiTime2Rfn(st.T1, st.T3, st.T2); }

}  // namespace

// Bit 0 of TBFType gives the direction and the index into the two-element arrays: 0 uplink, 1
// downlink. On FALSE the assignment is partly filled, and the caller has to free its message.
BOOL rrp_FillCmnAssgt(const c_IMM_ASS& Ia, l1_CmnAssgt_t& CmnAss, u8 TBFType, BOOL ConI)
{
    const u8 dir = TBFType & 1;
    if (dir == 0) { Mac().NbUlAllocTs = 1; }
    // The first part of a split downlink assignment may come without a channel. The call then
    // succeeds with timing advance alone, and the second part calls again with the channel.
    if (Ia.PChDesc_Present) {
        rrd_L1Con_t* con = rrp_PrepCon(ConI, false);
        // Timeslot 3 becomes 0x80 >> 3 = 0x10.
        const u8 ts = static_cast<u8>(0x80u >> (Ia.PChDesc.TN & 7));
        CmnAss.TsAlloc[dir] = ts;
        // The bitmap goes into the "new" entry of the connection, so the timeslots in use are not
        // overwritten here.
        if (con != nullptr) { con->rrp_L1Con.TsBitmap[dir == 0 ? RRP_TS_UL_NEW : RRP_TS_DL_NEW] = ts; }
        CmnAss.TSC = Ia.PChDesc.TSC & 7;
        CmnAss.ParamBitmap |= RRP_PB_FREQ;
        if (!ChannelFrequencies(Ia, CmnAss.FreqParam)) {
            sxs_fprintf(RR_TRC_ERR, "RR: packet channel of an IMMEDIATE ASSIGNMENT not usable");
            return FALSE;
        }
    }
    const rr_ServPar_t* sp = ServP();
    CmnAss.ParamBitmap |= RRP_PB_TA;
    // The whole timing advance is rebuilt here, so the fillers must write their index and its
    // timeslot after this call. Until then 0xFF in each entry means no index.
    CmnAss.GPTimAdv = l1_GPTimAdv_t{};
    CmnAss.GPTimAdv.TAValue = Ia.TimAdv;
    std::fill(std::begin(CmnAss.GPTimAdv.TAIndex), std::end(CmnAss.GPTimAdv.TAIndex), 0xFF);
    std::fill(std::begin(CmnAss.GPTimAdv.TATN), std::end(CmnAss.GPTimAdv.TATN), 0xFF);
    CmnAss.GPTimAdv.PTCchUlFormat = sp != nullptr ? sp->AccBurstType : 0;
    return TRUE;
}

// Prepares both messages or neither: each failure after the allocation frees what was prepared.
// The caller gets FALSE also when no connection can be had.
BOOL rrp_FillUlAssgt(const c_IMM_ASS& Ia, BOOL ConI)
{
    rrd_L1Con_t* con = rrp_PrepCon(ConI, true);
    if (con == nullptr) { return FALSE; }
    rrp_FreePrepared(con);
    Msg_t* cfgMsg = rrp_NewPrepMsg(L1_TBF_CFG_REQ, sizeof(rrp_TBFCfg_t));
    Msg_t* cnfMsg = rrp_NewPrepMsg(RRP_ULCONNECT_CNF, sizeof(rrp_UlConnectCnf_t));
    // Both pointers are stored before they are tested, so that when only one allocation succeeds
    // rrp_FreePrepared can still reach that message.
    con->rrp_L1Con.L1Param = cfgMsg;
    Gprs().RlcCon = cnfMsg;
    if (cfgMsg == nullptr || cnfMsg == nullptr) {
        rrp_FreePrepared(con);
        return FALSE;
    }
    rrp_TBFCfg_t& cfg = *rrp_PrepBody<rrp_TBFCfg_t>(cfgMsg);
    rrp_UlConnectCnf_t& cnf = *rrp_PrepBody<rrp_UlConnectCnf_t>(cnfMsg);
    l1_CmnAssgt_t& c = cfg.Req.CmnAssgt;
    cfg.Req.TBFBitmap = RRP_TBF_UL;
    if (!rrp_FillCmnAssgt(Ia, c, 0, ConI)) {
        rrp_FreePrepared(con);
        return FALSE;
    }
    const c_IA_Rest_Octets_Packet_Uplink_Ass& u = Ia.IARestOctets.Packet_Uplink_Ass;
    mac_Data_t& m = Mac();
    rrp_Ctx_t& g = Gprs();
    // Without a channel description the mask may be 0, and the timeslot number is then taken from
    // the description field itself.
    const u8 tn = c.TsAlloc[0] != 0 ? Lowest(c.TsAlloc[0]) : static_cast<u8>(Ia.PChDesc.TN & 7);
    if (u.P0_Present) { rrp_CopyP0(c, u.P0, u.BTS_PWR_CTRL_MODE, u.PR_MODE); }
    if (!u.Single_Block) {
        // A USF means dynamic allocation; without one the message carries a fixed allocation
        // bitmap.
        if (u.USF_Present) {
            c.MacMode = RRP_MAC_DYNAMIC;
            cfg.Req.TBFBitmap |= RRP_TBF_DYN;
            // Only the assigned timeslot gets a USF; 0xFF in the others marks that none is
            // assigned there.
            std::fill(std::begin(cfg.Req.MacDyn.USF), std::end(cfg.Req.MacDyn.USF), 0xFF);
            cfg.Req.MacDyn.USF[tn] = u.USF;
            cfg.Req.MacDyn.USFGranularity = u.USF_GRANULARITY;
            m.UsfGranularity = u.USF_GRANULARITY;
            cnf.UsfGranularity = u.USF_GRANULARITY;
            cnf.CloseEnded = 2;
        } else {
            c.MacMode = RRP_MAC_FIXED;
            cfg.Req.TBFBitmap |= RRP_TBF_FIXED;
            cfg.Req.MacFixed.DlCtrlTs = tn;
            // The stated length, the bits really received and the limit of 32 all bound the
            // bitmap: a length of 40 with 24 received bits gives 24.
            const u8 bits = static_cast<u8>(std::min<INT32>({u.ALLOCATION_BITMAP_LENGTH, u.ALLOCATION_BITMAP.usedBits, 32}));
            const rrp_FixedBitmap_t bm{.BlockPeriod = TRUE,
                                       .OrigLen = bits,
                                       .TsBitmap = static_cast<u8>(0x80u >> tn),
                                       .NbTs = 1,
                                       .Orig = u.ALLOCATION_BITMAP.value,
                                       .Dest = cfg.Bitmap};
            cfg.Req.MacFixed.AllocationLen = rrp_BuildAllocBitmap(&bm, ConI);
            // The bitmap lies in the same message as the request, so the pointer stays good as
            // long as the message does.
            cfg.Req.MacFixed.AllocationBitmap = cfg.Bitmap;
            cnf.BlockGranted = con->rrp_L1Con.AllocLen;
            cnf.UsfGranularity = 0;
            cnf.CloseEnded = (g.Flags & RRP_F_ZERO_OCTETS) != 0 ? 1 : 2;
            // The flag counts for one fixed allocation only, and is cleared after CloseEnded was
            // taken from it.
            g.Flags &= ~RRP_F_ZERO_OCTETS;
        }
        con->rrp_L1Con.MacMode = c.MacMode;
        if (u.TBF_STARTING_TIME_Present) {
            c.ST = Rfn(u.TBF_STARTING_TIME);
            c.ParamBitmap |= RRP_PB_ST;
            // Polling is taken up only together with a starting time.
            if (u.POLLING) { g.Flags |= RRP_F_ACK_OWED; }
        } else {
            // 0xFFFF stands for no starting time, and RRP_PB_ST stays unset with it.
            c.ST = 0xFFFF;
        }
        c.TFI[0] = u.TFI_ASSIGNMENT;
        m.UlTFINext = u.TFI_ASSIGNMENT;
        c.ParamBitmap |= RRP_PB_UL_TFI;
        cnf.CS = u.CHANNEL_CODING_COMMAND;
        cnf.TlliBlockCS = u.TLLI_BLOCK_CHANNEL_CODING;
        cnf.NTS = 1;
        rrp_CellIntoCnf(cnf);
        if (u.TIMING_ADVANCE_INDEX_Present) {
            c.GPTimAdv.TAIndex[0] = u.TIMING_ADVANCE_INDEX;
            c.GPTimAdv.TATN[0] = tn;
        }
    } else {
        // A single block brings no TFI, and its starting time is read without a presence test
        // because the block is defined by it.
        m.UlTFINext = MAC_NO_TFI;
        c.MacMode = RRP_MAC_SINGLE;
        con->rrp_L1Con.MacMode = RRP_MAC_SINGLE;
        c.ST = Rfn(u.TBF_STARTING_TIME);
        c.ParamBitmap |= RRP_PB_ST;
    }
    GammaOf(c.PwrCtrl, tn, u.ALPHA_Present != 0, u.ALPHA, u.GAMMA);
    c.ParamBitmap |= RRP_PB_PWR;
    return TRUE;
}

BOOL rrp_FillDlAssgt(const c_IMM_ASS& Ia)
{
    const c_IA_Rest_Octets_Packet_Downlink_Ass& d = Ia.IARestOctets.Packet_Downlink_Ass;
    mac_Data_t& m = Mac();
    rrp_Ctx_t& g = Gprs();
    // All ones means that no TLLI is held. Without this test a message carrying that value would
    // match a mobile that has none.
    const bool current = m.Tlli != 0xFFFFFFFFu && d.TLLI == m.Tlli;
    // The other TLLI is accepted only while the old one is flagged as valid and no contention
    // resolution is flagged.
    const bool previous = (m.Flags & MAC_F_OLD_TLLI) != 0 && (m.Flags & MAC_F_CONTRES) == 0 && d.TLLI == m.OtherTlli;
    if (!current && !previous) {
        sxs_fprintf(RR_TRC_CONN, "RR: downlink IMMEDIATE ASSIGNMENT for TLLI 0x%x, not ours", d.TLLI);
        return FALSE;
    }
    // Reached only once the TLLI matched, so an assignment for another mobile leaves a prepared
    // configuration untouched.
    rrd_L1Con_t* con = rrp_PrepCon(TRUE, true);
    if (con == nullptr) { return FALSE; }
    if (con->rrp_L1Con.L1Param != nullptr) { sxs_fprintf(RR_TRC_ERR, "RR: a configuration was still prepared, freed"); }
    rrp_FreePrepared(con);
    Msg_t* cfgMsg = rrp_NewPrepMsg(L1_TBF_CFG_REQ, sizeof(l1_TBFCfgReq_t));
    Msg_t* indMsg = rrp_NewPrepMsg(RRP_DLCONNECT_IND, sizeof(rrp_DlConnectInd_t));
    con->rrp_L1Con.L1Param = cfgMsg;
    g.RlcCon = indMsg;
    if (cfgMsg == nullptr || indMsg == nullptr) {
        rrp_FreePrepared(con);
        return FALSE;
    }
    l1_TBFCfgReq_t& r = *rrp_PrepBody<l1_TBFCfgReq_t>(cfgMsg);
    rrp_DlConnectInd_t& ind = *rrp_PrepBody<rrp_DlConnectInd_t>(indMsg);
    l1_CmnAssgt_t& c = r.CmnAssgt;
    r.TBFBitmap = RRP_TBF_DL;
    if (!rrp_FillCmnAssgt(Ia, c, 1, TRUE)) {
        rrp_FreePrepared(con);
        return FALSE;
    }
    // RLD is given the current TLLI even when the message was addressed to the previous one.
    ind.TLLI = m.Tlli;
    // Assumed to be a single block until a field below shows otherwise. A TFI, a timing advance
    // index, power control with P0 or a missing starting time each clear the flag; with a starting
    // time alone it survives.
    g.Flags |= RRP_F_SGL_DL;
    c.MacMode = RRP_MAC_DYNAMIC;
    con->rrp_L1Con.MacMode = RRP_MAC_DYNAMIC;
    const u8 tn = c.TsAlloc[1] != 0 ? Lowest(c.TsAlloc[1]) : static_cast<u8>(Ia.PChDesc.TN & 7);
    std::memset(c.PwrCtrl.Gamma, 0xFF, sizeof c.PwrCtrl.Gamma);
    c.PwrCtrl.Alpha = 0xFF;
    if (d.TFI_ASSIGNMENT_Present) {
        g.Flags &= ~RRP_F_SGL_DL;
        c.TFI[1] = d.TFI_ASSIGNMENT;
        m.DlTFINext = d.TFI_ASSIGNMENT;
        c.ParamBitmap |= RRP_PB_DL_TFI;
        ind.RlcMode = d.RLC_MODE;
        m.RlcMode = d.RLC_MODE;
        c.ParamBitmap |= RRP_PB_PWR;
        GammaOf(c.PwrCtrl, tn, d.ALPHA_Present != 0, d.ALPHA, d.GAMMA);
        // The timing advance that rrp_FillCmnAssgt copied is withdrawn when it is marked as not
        // valid. This has to come before the index below, which sets RRP_PB_TA again for its own
        // sake.
        if (!d.TA_VALID) {
            c.ParamBitmap &= ~RRP_PB_TA;
            c.GPTimAdv.TAValue = 0xFF;
        }
    } else {
        ind.RlcMode = 1;
        m.DlTFINext = MAC_NO_TFI;
    }
    if (d.TBF_STARTING_TIME_Present) {
        c.ST = Rfn(d.TBF_STARTING_TIME);
        c.ParamBitmap |= RRP_PB_ST;
        if (d.POLLING) { g.Flags |= RRP_F_ACK_OWED; }
    } else {
        c.ST = 0xFFFF;
        g.Flags &= ~RRP_F_SGL_DL;
    }
    if (d.TIMING_ADVANCE_INDEX_Present) {
        g.Flags &= ~RRP_F_SGL_DL;
        c.ParamBitmap |= RRP_PB_TA;
        c.GPTimAdv.TAIndex[1] = d.TIMING_ADVANCE_INDEX;
        c.GPTimAdv.TATN[1] = tn;
        // The index belongs to the downlink entry, so the uplink one is marked as unused.
        c.GPTimAdv.TAIndex[0] = c.GPTimAdv.TATN[0] = 0xFF;
    }
    if (d.P0_Present) {
        g.Flags &= ~RRP_F_SGL_DL;
        rrp_CopyP0(c, d.P0, d.BTS_PWR_CTRL_MODE, d.PR_MODE);
    }
    // Decided last, because each of the fields above can still clear the flag.
    if ((g.Flags & RRP_F_SGL_DL) != 0) { c.MacMode = RRP_MAC_SINGLE; }
    return TRUE;
}

// TMA marks the first of two messages. It is prepared and kept, and TRUE then means only that the
// second part is awaited: no completion is posted yet.
BOOL rrp_HdlePImmAssDl(const c_IMM_ASS& Ia)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    // The request reference identifies the pair: both parts must carry the same four values.
    const u8 ref[4] = {Ia.ReqRef.RA, Ia.ReqRef.Time.T1, Ia.ReqRef.Time.T3, Ia.ReqRef.Time.T2};
    if (Ia.DediOrTbf.TMA) {
        if (!rrp_FillDlAssgt(Ia)) { return FALSE; }
        // 2 means that the first part is held and the second is awaited.
        g.SegImmAss = 2;
        rr_StartTimer(kSegImmAssTicks, RRP_SEGIMMASS_EXP, nullptr, TRUE, RR_TASK_MBX);
        // The CCCH is read in every block during the wait, as the second part may come in any of
        // them.
        if (ctx.MainCell != nullptr) { rr_SndL1CcchReq(ctx.MainCell, kCcchEveryBlock, FALSE); }
        std::memcpy(g.SegImmAssReqRef, ref, sizeof ref);
        return TRUE;
    }
    bool ok = true;
    if (g.SegImmAss == 2) {
        // A foreign reference returns with the state, the timer and the prepared messages as they
        // were, so the right second part can still arrive.
        if (std::memcmp(g.SegImmAssReqRef, ref, sizeof ref) != 0) {
            sxs_fprintf(RR_TRC_CONN, "RR: second part of a downlink assignment for another request, ignored");
            return FALSE;
        }
        (void)rr_StopTimer(RRP_SEGIMMASS_EXP, nullptr, RR_TASK_MBX);
        g.SegImmAss = 0;
        rrd_L1Con_t* con = ctx.Rrd.L1ConI;
        Msg_t* cfgMsg = con != nullptr ? con->rrp_L1Con.L1Param : nullptr;
        // The tests run in this order because the message body may be reached only when a message
        // is still prepared. A second part without a channel is refused, since the channel is what
        // it is there to bring.
        ok = cfgMsg != nullptr && Ia.PChDesc_Present &&
             rrp_FillCmnAssgt(Ia, rrp_PrepBody<l1_TBFCfgReq_t>(cfgMsg)->CmnAssgt, 1, TRUE);
        if (!ok) { rrp_FreePrepared(con); }
    } else {
        // A complete assignment in one message; whatever its outcome, the timer is stopped and the
        // segment state cleared.
        ok = rrp_FillDlAssgt(Ia) != FALSE;
        (void)rr_StopTimer(RRP_SEGIMMASS_EXP, nullptr, RR_TASK_MBX);
        g.SegImmAss = 0;
    }
    if (!ok) { return FALSE; }
    // The timeslot is known now: its gamma and the timing-advance timeslot follow it.
    l1_CmnAssgt_t& c = rrp_PrepBody<l1_TBFCfgReq_t>(ctx.Rrd.L1ConI->rrp_L1Con.L1Param)->CmnAssgt;
    const u8 tn = static_cast<u8>(Ia.PChDesc.TN & 7);
    if (Ia.IARestOctets.Packet_Downlink_Ass_Present) { c.PwrCtrl.Gamma[tn] = Ia.IARestOctets.Packet_Downlink_Ass.GAMMA; }
    if (c.GPTimAdv.TAIndex[1] != 0xFF) { c.GPTimAdv.TATN[1] = tn; }
    const rrp_ImmAssCmp_t cmp{.AssgtType = 0};
    // The configuration stays prepared on the connection. The RR task learns through its own
    // mailbox that the assignment is complete, and no refused assignment gets this far.
    rr_SendBody(&rrp_OImmAssCmplt, &cmp, sizeof cmp, RR_TASK_MBX);
    return TRUE;
}
