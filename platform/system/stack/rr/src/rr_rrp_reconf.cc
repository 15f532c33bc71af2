// PACKET TIMESLOT RECONFIGURE during packet transfer: new timeslots for both TBFs in one
// configuration. The message is decoded by the CSN.1 description into its own record; its
// allocation and frequency structures are translated here into the records the assignment
// handling of the PACKET UPLINK ASSIGNMENT reads, so that both messages share that handling.
#include <algorithm>
#include <bit>
#include <cstring>

#include "cod_rrd_csn.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_mac_assign.h"
#include "rr_mac_internal.h"
#include "rr_mac_prep.h"
#include "rr_psi.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

using Reconf = c_PTimeslot_Reconfigure_Msg;
using DynAlloc = c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc;
using FixAlloc = c_PTimeslot_Reconfigure_Msg_Fixed_Alloc;
using StartTime = c_PTimeslot_Reconfigure_Msg_Dynamic_Alloc_TBF_ST;
using FreqParam = c_PTimeslot_Reconfigure_Msg_Freq_Param;

// One decoded message and its translated parts at a time in the task.
Reconf g_ptr;
// Each record is cleared by its translator before it is filled, so nothing of an earlier message
// shows through. The assignment handling gets pointers to them.
c_Dynamic_Alloc_struct g_dyn;
c_Fixed_Alloc_struct g_fix;
c_Freq_Param_IE g_freq;

constexpr u32 kNoTimer = 0xFFFFFFFFu;
constexpr u8 kTlliBlockCs1 = 1;

c_SFN_Desc_IE SfnOf(const StartTime& st)
{
    c_SFN_Desc_IE d{};
    d.Relative = st.Relative_FN_Present;
    d.RFN = st.Relative_FN;
    d.T1 = st.Absolute_FN.T1;
    d.T3 = st.Absolute_FN.T3;
    d.T2 = st.Absolute_FN.T2;
    return d;
}

// fn(timeslot, k) for each timeslot whose flag is set, k counting the values, which come in
// timeslot order; no further than the values go.
template <typename Fn>
void ForEachCarried(const c_PerTimeslot8& flags, const c_PerTimeslot8& values, Fn fn)
{
    INT32 k = 0;
    // With flags set for timeslots 2 and 5 and values {3, 6}, the calls are fn(2, 0) and fn(5, 1).
    // If only one value came, timeslot 5 gets no call.
    for (INT32 tn = 0; tn < 8 && tn < flags.items && k < values.items; ++tn) {
        if (flags.data[tn] != 0) { fn(tn, k++); }
    }
}

// The USF (and gamma) of each timeslot that has one.
void DynamicOf(const DynAlloc& a, const Reconf& m, c_Dynamic_Alloc_struct& d)
{
    d = c_Dynamic_Alloc_struct{};
    d.ExtDynAlloc = a.EXTENDED_DYNAMIC_ALLOC;
    d.P0_Present = a.P0_Present;
    d.P0 = a.P0;
    d.PrMode = a.PR_MODE;
    d.UsfGranularity = a.USF_GRANULARITY;
    d.UplinkTFI_Present = m.UL_TFI_ASSIGN_Present;
    d.UplinkTFI = m.UL_TFI_ASSIGN;
    d.RlcDataBlocksGranted_Present = a.RLC_DATA_BLOCKS_GRANTED_Present;
    d.RlcDataBlocksGranted = a.RLC_DATA_BLOCKS_GRANTED;
    d.StartTime_Present = a.TBF_ST_Present;
    if (a.TBF_ST_Present) { d.StartTime = SfnOf(a.TBF_ST); }
    d.Alpha_Present = a.ALPHA_Present;
    d.Alpha = a.ALPHA;
    ForEachCarried(a.USF_p, a.USF, [&](INT32 tn, INT32 k) {
        d.Tn_Present[tn] = 1;
        d.Usf[tn] = a.USF.data[k];
        // Gamma shares the index of the USF, so the two lists run in step over the same timeslots;
        // where the gamma list is shorter or empty, the value is 0.
        d.Gamma[tn] = k < a.GAMMA.items ? a.GAMMA.data[k] : 0;
    });
}

void FixedOf(const FixAlloc& a, const Reconf& m, c_Fixed_Alloc_struct& d)
{
    d = c_Fixed_Alloc_struct{};
    d.UplinkTFI_Present = m.UL_TFI_ASSIGN_Present;
    d.UplinkTFI = m.UL_TFI_ASSIGN;
    d.FinalAlloc = a.FINAL_ALLOC;
    d.DlCtrlTs = a.DL_CTRL_TS;
    d.P0_Present = a.P0_Present;
    d.P0 = a.P0;
    // 0xFF marks a mode that was not sent.
    d.BtsPwrCtrlMode = a.BTS_PWR_CTRL_MODE_Present ? a.BTS_PWR_CTRL_MODE : 0xFF;
    d.PrMode = a.PR_MODE;
    d.UlTsAlloc_Present = a.UL_TS_ALLOC_Present;
    d.UlTsAlloc = a.UL_TS_ALLOC;
    d.PwrCtrl_Present = a.Pwr_Ctrl_Param_Present;
    if (a.Pwr_Ctrl_Param_Present) {
        const c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param& p = a.Pwr_Ctrl_Param;
        d.PwrCtrl.Alpha = p.ALPHA;
        ForEachCarried(p.GAMMA_p, p.GAMMA, [&](INT32 tn, INT32 k) {
            d.PwrCtrl.Gamma_Present[tn] = 1;
            d.PwrCtrl.Gamma[tn] = p.GAMMA.data[k];
        });
    }
    d.StartTime = SfnOf(a.TBF_ST);
    if (a.AllocBitmap_Present) {
        d.BlocksOrPeriods = a.BlocksOrBlockPeriods;
        d.BitmapLen = a.AllocBitmapLen_Present ? a.AllocBitmapLen : 0;
        // The decoder's bit count is held between 0 and the size of the source array. The copy
        // below takes that whole array, so Bitmap in the target record must be at least as large.
        const INT32 bits = std::clamp<INT32>(a.AllocBitmap.usedBits, 0, 8 * static_cast<INT32>(sizeof a.AllocBitmap.value));
        std::memcpy(d.Bitmap, a.AllocBitmap.value, sizeof a.AllocBitmap.value);
        d.BitmapBits = static_cast<u8>(bits);
    }
}

// FALSE when the direct list does not decode.
bool FreqOf(const FreqParam& f, c_Freq_Param_IE& d)
{
    // Encoding tells the reader which fields count: 0 a single ARFCN, 1 a reference by MA number,
    // 2 a GPRS mobile allocation carried in the message, 3 a frequency list. The first form
    // present wins, and a message with none of them gives false.
    d = c_Freq_Param_IE{};
    d.TSC = f.TSC;
    if (f.ARFCN_Present) {
        d.Encoding = 0;
        d.ARFCN = f.ARFCN;
    } else if (f.Indir_enc_Present) {
        const c_PTimeslot_Reconfigure_Msg_Freq_Param_Indir_enc& e = f.Indir_enc;
        d.Encoding = 1;
        d.MAIO = e.MAIO;
        d.MaNb = e.MA_NB;
        d.ChangeMark1_Present = e.CHANGE_MARK_1_Present;
        d.ChangeMark1 = e.CHANGE_MARK_1;
        d.ChangeMark2_Present = e.CHANGE_MARK_2_Present;
        d.ChangeMark2 = e.CHANGE_MARK_2;
    } else if (f.Dir_enc_1_Present) {
        const c_PTimeslot_Reconfigure_Msg_Freq_Param_Dir_enc_1_GPRS_MA& s = f.Dir_enc_1.GPRS_MA;
        ed_GprsMa_t& ma = d.GprsMa;
        d.Encoding = 2;
        d.MAIO = f.Dir_enc_1.MAIO;
        d.HSN = ma.Hsn = s.Hsn;
        ma.RflNbList_Present = s.RflNbList_Present;
        // The count is limited before the copy and a negative one becomes 0; the index list below
        // is treated the same way, so items matches what was really copied.
        const INT32 rfl = std::clamp<INT32>(s.RflNbList.RflNb.items, 0, RR_MAX_RFL_NB_IN_MA);
        std::copy_n(s.RflNbList.RflNb.data, rfl, ma.RflNbList.data);
        ma.RflNbList.items = static_cast<u8>(rfl);
        ma.MaBitMap_Present = s.MaBitMap_Present;
        ma.MaLen_Present = s.MaLen_Present;
        ma.MaLen = s.MaLen;
        std::memcpy(ma.MaBitMap.data, s.MaBitMap.value, sizeof ma.MaBitMap.data);
        ma.MaBitMap.bits = static_cast<u8>(std::clamp<INT32>(s.MaBitMap.usedBits, 0, static_cast<INT32>(8 * sizeof ma.MaBitMap.data)));
        ma.ArfcnIdxList_Present = s.ArfcnIdxList_Present;
        const INT32 idx = std::clamp<INT32>(s.ArfcnIdxList.ArfcnIdx.items, 0, static_cast<INT32>(sizeof ma.ArfcnIdxList.data));
        std::copy_n(s.ArfcnIdxList.ArfcnIdx.data, idx, ma.ArfcnIdxList.data);
        ma.ArfcnIdxList.items = static_cast<u8>(idx);
    } else if (f.Dir_enc_2_Present) {
        d.Encoding = 3;
        d.MAIO = f.Dir_enc_2.MAIO;
        d.HSN = f.Dir_enc_2.HSN;
        const s16 nb = rr_DecFrqList(d.ArfcnL, &f.Dir_enc_2.MA_Freq_List);
        if (nb < 0) { return false; }
        d.NbArfcn = static_cast<u8>(std::min<s16>(nb, RR_MAX_FRQ));
    } else {
        return false;
    }
    return true;
}

// The record may be a circuit-switched one, whose packet part must not be read; the result is then
// null, as when there is no connection.
rrp_L1Con_t* PsConI()
{
    rrd_L1Con_t* con = pRRCtx->Rrd.L1ConI;
    return con != nullptr && con->CxType == RRD_CX_PS ? &con->rrp_L1Con : nullptr;
}

// A reconfiguration that cannot be used ends both TBFs (with access retry, or back to the
// common control channel for an unusable frequency set on a PCCCH cell).
constexpr u32 kCfgFlags = RRP_F_CFG_SENT | RRP_F_UL_CFG_SENT;

// cfgBefore: the configuration flags as they were before this message was handled.
u8 Refuse(const char* why, u8 type = RRP_ABN_RETRY, u32 cfgBefore = kCfgFlags)
{
    sxs_fprintf(RR_TRC_ERR, "RR: PACKET TIMESLOT RECONFIGURE refused: %s", why);
    rrp_FreePrepared(pRRCtx->Rrd.L1ConI);
    // Nothing of this configuration reached layer 1.
    Gprs().Flags &= ~(kCfgFlags & ~cfgBefore);
    Gprs().Flags |= RRP_F_UL_TBF;
    rrp_AbnormalRel(type);
    return RRD_STATE_VOID;
}

}  // namespace

// Checks come first, then both messages are prepared and filled, and sending waits until the
// allocation is accepted. Until then they hang on con->L1Param and g.RlcCon, where a refusal can
// release them. The result is 0 for an ignored or an accepted message and VOID after a refusal.
extern "C" u8 rrpCond_TrsPTSReconf(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    mac_Data_t& m = Mac();
    const IlBody_t* il = il_Body(ctx.RecMsg);
    const long avail = static_cast<long>(sxr_GetMemSize(ctx.RecMsg)) - static_cast<long>(IL_MSG_DATA_START);
    // Usable bits are the smaller of the stated length and the room in the block, less the offset.
    // With 23 octets for both and an offset of 8 this is 23 * 8 - 8 = 176. With zero or fewer the
    // decoder is not called.
    const long bits = std::min<long>(il->DataLen, avail) * 8 - il->DataOffset;
    IsPUlAss = 0;
    g_ptr = Reconf{};
    if (bits <= 0 || DECODE_c_PTimeslot_Reconfigure_Msg(il->Data, il->DataOffset, &g_ptr, bits) <= 0) {
        sxs_fprintf(RR_TRC_CONN, "RR: PACKET TIMESLOT RECONFIGURE not decoded");
        return 0;
    }
    const Reconf& a = g_ptr;
    rrp_L1Con_t* con = PsConI();
    if (con == nullptr) { return 0; }
    const bool dynamic = a.Dynamic_Alloc_Present != 0;
    if ((dynamic && con->MacMode == RRP_MAC_FIXED) || (!dynamic && con->MacMode == RRP_MAC_DYNAMIC)) {
        return Refuse("allocation form differs from the TBF's");
    }
    if (!a.CHANNEL_CODING_COMMAND_Present) {
        sxs_fprintf(RR_TRC_CONN, "RR: PACKET TIMESLOT RECONFIGURE without channel coding, ignored");
        return 0;
    }
    // Each direction must either be running already or be given a TFI now. With only a downlink
    // TBF running and no uplink TFI in the message, ul is false and the reconfiguration is
    // refused.
    const bool dl = (g.Flags & RRP_F_DL_TBF) != 0 || a.DL_TFI_ASSIGN_Present;
    const bool ul = (g.Flags & RRP_F_UL_TBF) != 0 || a.UL_TFI_ASSIGN_Present;
    if (!dl || !ul) { return Refuse("a TBF without its TFI"); }
    (void)rr_StopTimer(RRP_T3168_EXP, nullptr, RR_TASK_MBX);
    g.Flags |= RRP_F_UL_TBF;
    // Taken before the allocation is handled, so that Refuse clears just the bits set since. If
    // only RRP_F_CFG_SENT is set here and both are set at the refusal, RRP_F_UL_CFG_SENT is
    // cleared and the other stays. The default argument of Refuse clears neither.
    const u32 cfgBefore = g.Flags & kCfgFlags;
    rrp_FreePrepared(ctx.Rrd.L1ConI);
    Msg_t* cfgMsg = rrp_NewPrepMsg(L1_TBF_CFG_REQ, sizeof(rrp_TBFCfg_t));
    Msg_t* cnfMsg = rrp_NewPrepMsg(RRP_ULCONNECT_CNF, sizeof(rrp_UlConnectCnf_t));
    // Stored before the null test, so that if just one block was obtained Refuse can still release
    // it.
    con->L1Param = cfgMsg;
    g.RlcCon = cnfMsg;
    if (cfgMsg == nullptr || cnfMsg == nullptr) { return Refuse("no memory", RRP_ABN_RETRY, cfgBefore); }
    rrp_TBFCfg_t& cfg = *rrp_PrepBody<rrp_TBFCfg_t>(cfgMsg);
    rrp_UlConnectCnf_t& cnf = *rrp_PrepBody<rrp_UlConnectCnf_t>(cnfMsg);
    l1_CmnAssgt_t& c = cfg.Req.CmnAssgt;
    cfg.Req.TBFBitmap = RRP_TBF_UL | RRP_TBF_DL;
    cnf.CS = a.CHANNEL_CODING_COMMAND;
    cnf.TlliBlockCS = kTlliBlockCs1;
    rrp_CellIntoCnf(cnf);
    cnf.ContResOn = 0;
    if (a.GPTiming_Advance_Present && rrp_HdleGPTimAdv(&a.GPTiming_Advance, &c.GPTimAdv)) { c.ParamBitmap |= RRP_PB_TA; }
    // Index 1 is the downlink, index 0 the uplink. The downlink timeslots must be in place before
    // rrp_Allocation looks at the request; 0xC0, for example, counts 2.
    c.TsAlloc[1] = a.DL_TS_ALLOC;
    con->TsBitmap[RRP_TS_DL_NEW] = a.DL_TS_ALLOC;
    m.NbDlAllocTs = static_cast<u8>(std::popcount(a.DL_TS_ALLOC));
    if (a.Freq_Param_Present) {
        // A list that does not decode is given code 2, so it takes the same path through
        // rrp_FreqFailRelType as a failure reported by rrp_HdleFreqParam; 0 is success.
        const u8 freq = FreqOf(a.Freq_Param, g_freq) ? rrp_HdleFreqParam(&g_freq, &c) : u8{2};
        if (freq != 0) { return Refuse("frequency parameters", rrp_FreqFailRelType(freq), cfgBefore); }
    }
    const u32 timestamp = il_Hdr<mac_CtrlDataInd_t>(ctx.RecMsg)->Timestamp;
    if (dynamic) {
        DynamicOf(a.Dynamic_Alloc, a, g_dyn);
        rrp_HdleDynamic(&g_dyn, &cfg.Req, TRUE, &cnf, timestamp);
    } else {
        FixedOf(a.Fixed_Alloc, a, g_fix);
        rrp_HdleFixed(&g_fix, &cfg, TRUE, &cnf, timestamp);
    }
    // Read only after the allocation handling, which may change the uplink count.
    cnf.NTS = m.NbUlAllocTs;
    if (!rrp_Allocation(&cfg.Req)) { return Refuse("multislot class", RRP_ABN_RETRY, cfgBefore); }
    if (a.CONTROL_ACK) {
        // The downlink TBF that is ending is replaced: its T3192 must run.
        if (rr_ExistTimer(RRP_T3192_EXP) == kNoTimer) { return Refuse("CONTROL_ACK without T3192 running", RRP_ABN_RETRY, cfgBefore); }
        (void)rr_StopTimer(RRP_T3192_EXP, nullptr, RR_TASK_MBX);
        // Reported ahead of the RRP_DLCONNECT_IND further down, so the old downlink TBF ends
        // before the new one is announced.
        rrp_SndDlRelInd();
    }
    c.TFI[1] = MAC_NO_TFI;
    m.DlTFINext = MAC_NO_TFI;
    if (a.DL_TFI_ASSIGN_Present) {
        c.TFI[1] = a.DL_TFI_ASSIGN;
        m.DlTFINext = a.DL_TFI_ASSIGN;
        c.ParamBitmap |= RRP_PB_DL_TFI;
    }
    if (!a.UL_TFI_ASSIGN_Present) {
        c.TFI[0] = MAC_NO_TFI;
        m.UlTFINext = MAC_NO_TFI;
    }
    const rrp_DlConnectInd_t ind{.RlcMode = a.DL_RLC_MODE, .TLLI = m.Tlli};
    m.RlcMode = a.DL_RLC_MODE;
    rr_SendBody(&rrp_DlConnectInd, &ind, sizeof ind, RR_RLD_MBX);
    // Without a starting time RLU is told at once, ahead of the configuration to layer 1. With
    // one, the confirmation stays in g.RlcCon for later.
    if (c.ST == 0xFFFF) {
        sxs_fprintf(RR_TRC_CONN, "--> <RRP_ULCONNECT_CNF> to %u\n", RR_RLU_MBX);
        sxr_Send(g.RlcCon, RR_RLU_MBX, SXR_QUEUE_FIRST);
        g.RlcCon = nullptr;
    }
    sxs_fprintf(RR_TRC_CONN, "--> <L1_TBF_CFG_REQ> to %u\n", RR_L1_MBX);
    sxr_Send(con->L1Param, RR_L1_MBX, 0);
    // The block has been handed over; a pointer left here would let a later rrp_FreePrepared
    // release it again.
    con->L1Param = nullptr;
    // Cleared only here, once the configuration is on its way.
    g.Flags &= ~(RRP_F_UL_REQ | RRP_F_MODE_CHANGE);
    return 0;
}
