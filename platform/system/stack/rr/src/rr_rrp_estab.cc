// A configured uplink assignment turned into a running TBF: the prepared layer-1 configuration
// sent, the prepared RRP_ULCONNECT_CNF handed to RLU at the head of its mailbox (now, or when
// layer 1 confirms a configuration with a starting time), the PACKET RESOURCE REQUEST of a
// two-phase access or of a request inside a TBF, and layer 1's confirmations.
//
// The resource request carries the channel quality layer 1 measures. RR asks for it and goes on
// with its events in their order; the request is built when L1_CHN_QUALITY_IND arrives, so that
// nothing that comes meanwhile (a configuration confirmation, a timer) is put behind later
// events.
#include <algorithm>
#include <cstring>

#include "api_task.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_stack_cfg.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sap_cust.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

constexpr u32 kT3164Ticks = 5 * 16384;
constexpr u32 kT3190Ticks = 5 * 16384;
constexpr u32 kSglTicks = 1638;
constexpr u8 kCfgUl = 0x01, kCfgDl = 0x02;
constexpr u16 kNoStartingTime = 0xFFFF;
constexpr u8 kMaxRla = 63;

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }
mac_Data_t& Mac() { return pRRCtx->Mac; }
bool Has(u32 bits) { return (Gprs().Flags & bits) != 0; }

rrp_L1Con_t* PsCon(rrd_L1Con_t* con) { return con != nullptr && con->CxType == RRD_CX_PS ? &con->rrp_L1Con : nullptr; }

// The resource request of each SIM waiting for the channel quality.
struct PendingResReq {
    bool on;
    bool twoPhase;
};
PendingResReq g_pending[RR_SIM_COUNT];

// The held RRP_ULCONNECT_CNF goes to RLU ahead of what waits in its mailbox.
void SendRlcCon()
{
    rrp_Ctx_t& g = Gprs();
    if (g.RlcCon == nullptr) { return; }
    sxs_fprintf(RR_TRC_CONN, "--> <RRP_ULCONNECT_CNF> to %u\n", RR_RLU_MBX);
    sxr_Send(g.RlcCon, RR_RLU_MBX, SXR_QUEUE_FIRST);
    g.RlcCon = nullptr;
}

void SetContResOn(u8 on)
{
    Msg_t* msg = Gprs().RlcCon;
    if (msg == nullptr) { return; }
    if (rr_MsgBody(msg).size() < sizeof(rrp_UlConnectCnf_t)) { return; }
    auto* cnf = reinterpret_cast<rrp_UlConnectCnf_t*>(reinterpret_cast<u8*>(msg) + sizeof(MsgHead_t));
    cnf->ContResOn = on;
}

// The starting time of the prepared configuration; none when there is none.
u16 StartingTime(Msg_t* cfg)
{
    if (cfg == nullptr || rr_MsgBody(cfg).size() < sizeof(l1_TBFCfgReq_t)) { return kNoStartingTime; }
    l1_TBFCfgReq_t req;
    std::memcpy(&req, rr_MsgBody(cfg).data(), sizeof req);
    return req.CmnAssgt.ST;
}

void SendL1Param(rrp_L1Con_t& con)
{
    if (con.L1Param == nullptr) { return; }
    sxs_fprintf(RR_TRC_CONN, "--> <L1_TBF_CFG_REQ> to %u\n", RR_L1_MBX);
    sxr_Send(con.L1Param, RR_L1_MBX, 0);
    con.L1Param = nullptr;
    Gprs().Flags |= RRP_F_CFG_SENT;
}

u8 Estab(rrd_L1Con_t* conRec, bool connected, u8 accState, u8 wcnState)
{
    rrp_Ctx_t& g = Gprs();
    rrp_L1Con_t* con = PsCon(conRec);
    if (con == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: uplink establishment without a packet connection");
        rrp_FreeMsg(&g.RlcCon);
        return RRD_STATE_VOID;
    }
    u8 result = 0;
    if (con->ConnReq == RRP_CONN_UL_REQ && con->MacMode == RRP_MAC_SINGLE) {
        // Two-phase access: the single block carries the PACKET RESOURCE REQUEST.
        rrp_PrepPResReq(TRUE);
        rrp_FreeMsg(&g.RlcCon);
        Mac().Flags = static_cast<u8>((Mac().Flags | MAC_F_PRR_SENT) & ~MAC_F_ONE_PHASE);
        result = accState;
    } else if (con->ConnReq == RRP_CONN_UL_REQ) {
        g.Flags &= ~RRP_F_UL_REQ;
        if (connected) {
            SetContResOn(0);
            result = RRD_STATE_COND;
        } else {
            if ((Mac().Flags & MAC_F_PRR_SENT) != 0) {
                SetContResOn(0);
                Mac().Flags &= static_cast<u8>(~MAC_F_PRR_SENT);
            } else {
                // One-phase access: contention resolution follows.
                SetContResOn(1);
                Mac().Flags |= MAC_F_ONE_PHASE;
            }
            result = wcnState;
        }
        if (StartingTime(con->L1Param) == kNoStartingTime) { SendRlcCon(); }
    } else {
        rrp_FreeMsg(&g.RlcCon);
        result = Has(RRP_F_DL_TBF) ? static_cast<u8>(RRD_STATE_COND) : static_cast<u8>(RRD_WCNI);
    }
    SendL1Param(*con);
    return result;
}

u8 ConfirmedBitmap() { return rr_MsgBody(pRRCtx->RecMsg).empty() ? 0 : rr_MsgBody(pRRCtx->RecMsg)[0]; }

}  // namespace

// The new timeslots and the pending TFIs of the directions layer 1 confirmed become current.
extern "C" void rrp_TakeConfirmed(rrp_L1Con_t* con, u8 bitmap)
{
    mac_Data_t& mac = Mac();
    if (mac.UlTFINext != MAC_NO_TFI && (bitmap & kCfgUl) != 0) {
        mac.UlTFI = mac.UlTFINext;
        mac.UlTFINext = MAC_NO_TFI;
    }
    if (mac.DlTFINext != MAC_NO_TFI && (bitmap & kCfgDl) != 0) {
        mac.DlTFI = mac.DlTFINext;
        mac.DlTFINext = MAC_NO_TFI;
    }
    if (con == nullptr) { return; }
    if ((bitmap & kCfgUl) != 0) { con->TsBitmap[RRP_TS_UL] = con->TsBitmap[RRP_TS_UL_NEW]; }
    if ((bitmap & kCfgDl) != 0) { con->TsBitmap[RRP_TS_DL] = con->TsBitmap[RRP_TS_DL_NEW]; }
}


extern "C" u8 rrp_SendUlEstab(BOOL IsConnected)
{
    return Estab(pRRCtx->Rrd.L1ConI, IsConnected != FALSE, RRD_ACCI, RRD_WCNI);
}

extern "C" u8 rrp_SendUlEstabN(void) { return Estab(pRRCtx->Rrd.L1ConN, false, RRD_ACCN, RRD_WCNN); }

// ---- PACKET RESOURCE REQUEST ----

extern "C" void rrp_PrepPResReq(BOOL TwoPhAcc)
{
    rr_Data_t& ctx = *pRRCtx;
    PendingResReq& p = g_pending[ctx.SimIndex % RR_SIM_COUNT];
    if ((ctx.Mac.Flags & MAC_F_PRR_SENT) != 0 || p.on) { return; }
    const u32 sim = ctx.SimIndex;
    if (!rr_SendL1Req(L1_CHN_QUALITY_REQ, &sim, sizeof sim)) { return; }
    p = PendingResReq{true, TwoPhAcc != FALSE};
}

extern "C" BOOL rrp_PResReqPending(void) { return g_pending[pRRCtx->SimIndex % RR_SIM_COUNT].on ? TRUE : FALSE; }

extern "C" void rrp_ResetPResReq(void) { g_pending[pRRCtx->SimIndex % RR_SIM_COUNT] = PendingResReq{}; }

extern "C" BOOL rrp_SendPResReq(const l1_ChnQualityInd_t* Quality)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = ctx.Rrd.GprsCtx;
    PendingResReq& p = g_pending[ctx.SimIndex % RR_SIM_COUNT];
    if (!p.on) { return FALSE; }
    const bool twoPhase = p.twoPhase;
    p = PendingResReq{};
    rrp_PResReq_t req{};
    const rrp_L1Con_t* conI = PsCon(ctx.Rrd.L1ConI);
    Msg_t* init = ctx.Rrd.L3InitMsg;
    rrp_ConnectReq_t rlu{};
    const bool withRequest = init != nullptr && il_Head(init)->Id == RRP_CONNECT_REQ && rr_MsgBody(init).size() >= sizeof rlu;
    if (withRequest) { std::memcpy(&rlu, rr_MsgBody(init).data(), sizeof rlu); }
    if (twoPhase) {
        const bool forRlu = Has(RRP_F_PCCO) || (conI != nullptr && conI->ConnReq == RRP_CONN_UL_REQ);
        req.AccessType_Present = TRUE;
        req.AccessType = forRlu && withRequest ? static_cast<u8>(rlu.Cause & 3) : 0;
        const u32 sim = ctx.SimIndex % RR_SIM_COUNT;
        if (api_LenMsRACap[sim] != 0) {
            std::memcpy(req.RACap, api_MsRACap[sim], sizeof req.RACap);
            req.BitLen = api_LenMsRACap[sim];
        }
        req.TLLI_Present = TRUE;
        req.TLLI = ctx.Mac.Tlli;
    } else if (ctx.Mac.UlTFI != MAC_NO_TFI) {
        req.GlobalTfi = ctx.Mac.UlTFI;
    } else if (ctx.Mac.DlTFI != MAC_NO_TFI) {
        req.GlobalTfiIsDl = TRUE;
        req.GlobalTfi = ctx.Mac.DlTFI;
    } else {
        req.TLLI_Present = TRUE;
        req.TLLI = ctx.Mac.Tlli;
    }
    if (withRequest) {
        std::memcpy(req.ChanReq_Desc, rlu.ChanReqDesc, sizeof req.ChanReq_Desc);
        const u16 octets = static_cast<u16>(rlu.ChanReqDesc[1] << 8 | rlu.ChanReqDesc[2]);
        if (octets == 0) {
            g.Flags |= RRP_F_ZERO_OCTETS;
        } else {
            g.Flags &= ~RRP_F_ZERO_OCTETS;
        }
    }
    const rr_Cell_t* cell = ctx.MainCell;
    const rr_ServPar_t* s = cell != nullptr ? cell->ServP : nullptr;
    if (s != nullptr && (s->Psi2ChgeMark != 0xFF || s->Si13ChgeMark != 0xFF)) {
        req.ChangeMark_Present = TRUE;
        req.ChangeMark = static_cast<u8>((s->Psi2ChgeMark != 0xFF ? s->Psi2ChgeMark : s->Si13ChgeMark) & 3);
    }
    if (Quality != nullptr) {
        req.C_Value = Quality->C & 0x3F;
        if (!twoPhase) {
            req.Sign_Var_Present = TRUE;
            req.Sign_Var = Quality->SignVar & 0x3F;
        }
        for (u8 tn = 0; tn < 8; ++tn) {
            if ((Quality->GChBitMap >> tn & 1) == 0) { continue; }
            req.ILevelTN_Present[tn] = TRUE;
            req.ILevelTN[tn] = Quality->GammaCh[tn] & 0x0F;
        }
    } else {
        const u8 rla = cell != nullptr ? cell->Rla : 110;
        req.C_Value = static_cast<u8>(std::min<int>(std::max(110 - rla, 0), kMaxRla));
    }
    const bool pfc = psap_StackCfg != nullptr && psap_StackCfg->PfcSupport && s != nullptr && s->PfcSupport;
    if (pfc && g.PFI != 0xFF) {
        req.PFI_Present = TRUE;
        req.PFI = g.PFI & 0x7F;
    }
    // A block's worth of octets after the MAC header octet: what does not fit is not sent.
    u8 block[RR_MAC_BLOCK_OCTETS] = {};
    const u16 bits = rrp_EncodePResReq(block + 1, &req, (RR_MAC_BLOCK_OCTETS - 1) * 8);
    if (bits == 0) {
        sxs_fprintf(RR_TRC_ERR, "RR: PACKET RESOURCE REQUEST does not fit a block, not sent");
        return FALSE;
    }
    if (!rrp_PostToMac(block, bits, twoPhase ? 1 : 0)) { return FALSE; }
    if (g.UlEstabCnter < 0xFF) { ++g.UlEstabCnter; }
    return TRUE;
}

extern "C" BOOL rrp_PostToMac(const u8* Block, u16 Bits, u8 Prioritary)
{
    if (!rr_PrepMsg(&mac_rrODataReq, RR_MAC_BLOCK_OCTETS)) { return FALSE; }
    IlBody_t* il = reinterpret_cast<IlBody_t*>(rr_OutBody());
    il->Hdr.Raw[0] = Prioritary;
    il->DataOffset = 1;
    il->DataLen = static_cast<u16>(Bits + 8);
    std::memcpy(il->Data, Block, RR_MAC_BLOCK_OCTETS);
    rr_SendMsg(RR_TASK_MBX);
    return TRUE;
}

// ---- Layer 1's confirmations ----

extern "C" u8 rrpAccI_TrsL1TBFCfgCnf(void)
{
    rrd_Data_t& rrd = pRRCtx->Rrd;
    if (rrd.L1ConI == nullptr) { return 0; }
    rr_StartTimer(rrp_T3168Ticks(), RRP_T3168_EXP, nullptr, FALSE, RR_TASK_MBX);
    Mac().Flags |= MAC_F_CONTRES;
    Gprs().Flags = (Gprs().Flags | RRP_F_CONTRES) & ~RRP_F_UL_CFG_SENT;
    rrp_TakeConfirmed(PsCon(rrd.L1ConI), ConfirmedBitmap());
    return 0;
}

extern "C" u8 rrpWcnI_TrsL1TBFCfgCnf(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    const u8 bitmap = ConfirmedBitmap();
    rrp_L1Con_t* con = PsCon(ctx.Rrd.L1ConI);
    g.Flags &= ~RRP_F_CFG_SENT;
    rrp_TakeConfirmed(con, static_cast<u8>(bitmap & kCfgDl));
    // A downlink TBF assigned in idle starts the connection here, as an access does at its
    // first burst: the MAC takes a PDCH's blocks only while RR is connected.
    if (bitmap != 0 && ctx.L1ConnState == RR_L1_NOT_CONNECTED) { rrd_SndRrCon(RR_L1_ACCESS); }
    if ((bitmap & kCfgDl) != 0) {
        rr_StartTimer(kT3190Ticks, RRP_T3190_EXP, nullptr, FALSE, RR_TASK_MBX);
        g.Flags |= RRP_F_DL_TBF;
        if (Has(RRP_F_SGL_DL)) {
            g.Flags &= ~RRP_F_SGL_DL;
            rr_StartTimer(kSglTicks, RRP_SGLDL_EXP, nullptr, FALSE, RR_TASK_MBX);
        }
    }
    if ((bitmap & kCfgUl) != 0) {
        if (!Has(RRP_F_UL_CFG_SENT)) { return 0; }
        rrp_TakeConfirmed(con, kCfgUl);
        g.Flags &= ~(RRP_F_UL_CFG_SENT | RRP_F_UL_REQ);
        const u8 mode = con != nullptr ? con->MacMode : 0;
        if (mode == RRP_MAC_SINGLE) { rr_StartTimer(kSglTicks, RRP_SGLUL_EXP, nullptr, FALSE, RR_TASK_MBX); }
        if (mode == RRP_MAC_DYNAMIC) { rr_StartTimer(kT3164Ticks, RRP_T3164_EXP, nullptr, FALSE, RR_TASK_MBX); }
        if (mode == RRP_MAC_FIXED) { Mac().Flags |= MAC_F_CONTRES; }
        SendRlcCon();
        g.Flags |= RRP_F_UL_TBF | RRP_F_WAIT_USF;
        ctx.RejCnt = 0;
        ctx.RejCellArfcn = ctx.MainCell != nullptr ? static_cast<s16>(ctx.MainCell->Arfcn) : -1;
    }
    return RRD_STATE_COND;
}

extern "C" u8 rrpCond_TrsL1TBFCfgCnf(void)
{
    rrp_Ctx_t& g = Gprs();
    const u8 bitmap = ConfirmedBitmap();
    g.Flags &= ~RRP_F_CFG_SENT;
    rrp_TakeConfirmed(PsCon(pRRCtx->Rrd.L1ConI), bitmap);
    if ((bitmap & kCfgDl) != 0) {
        rr_StartTimer(kT3190Ticks, RRP_T3190_EXP, nullptr, TRUE, RR_TASK_MBX);
        g.Flags |= RRP_F_DL_TBF;
    }
    if ((bitmap & kCfgUl) != 0) {
        g.Flags = (g.Flags | RRP_F_UL_TBF) & ~RRP_F_UL_CFG_SENT;
        SendRlcCon();
    }
    if (Has(RRP_F_WAIT_USF)) { rr_StartTimer(kT3164Ticks, RRP_T3164_EXP, nullptr, TRUE, RR_TASK_MBX); }
    return 0;
}

// ---- A request inside packet transfer ----

extern "C" u8 rrpCond_TrsConReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    rrp_Ctx_t& g = rrd.GprsCtx;
    rrp_L1Con_t* con = PsCon(rrd.L1ConI);
    if (con == nullptr) {
        // A circuit-switched connection holds the radio: the request waits for its end as it
        // waited behind its access. Refused, RLU would throw its frames away and report them
        // sent, and GMM would take a complete or a detach as delivered that never left.
        return rrpGene_TrsConReq();
    }
    rrp_ConnectReq_t req{};
    if (!rrp_ReadConnectReq(&req)) { return 0; }
    const rr_ServPar_t* sp = ctx.MainCell != nullptr ? ctx.MainCell->ServP : nullptr;
    const bool extTbf = sxs_IsExtULTBFSupported() && sp != nullptr && sp->NwExtUTbf;
    if (extTbf && Has(RRP_F_UL_TBF) && req.RlcMode != g.UplinkRlcMode) {
        // The running TBF keeps going; the other mode is asked for with the resource request.
        g.UplinkRlcMode = req.RlcMode;
        g.Flags |= RRP_F_MODE_CHANGE;
    }
    rrd_FreeL3InitMsg();
    rrd.L3InitMsg = ctx.RecMsg;
    con->ConnReq = RRP_CONN_UL_REQ;
    g.UlEstabCnter = 0;
    g.PFI = req.PFI;
    const u32 mmBefore = g.Flags & RRP_F_MM_CAUSE;
    if (Has(RRP_F_UL_TBF) && (extTbf || !Has(RRP_F_COUNTDOWN))) {
        rrp_PrepPResReq(FALSE);
        if (req.Cause == RLU_CAUSE_MM_SIGNALLING) { g.Flags |= RRP_F_MM_CAUSE; }
        rr_StartTimer(rrp_T3168Ticks(), RRP_T3168_EXP, nullptr, TRUE, RR_TASK_MBX);
        return 0;
    }
    if (req.Cause == RLU_CAUSE_MM_SIGNALLING) { g.Flags |= RRP_F_MM_CAUSE; }
    const rr_Cell_t* cell = ctx.MainCell;
    const u8 pccch = cell != nullptr && cell->ReselP != nullptr ? cell->ReselP->PcchStatus : 0;
    const bool rejPs = cell != nullptr && cell->RejPsTimerOn;
    if (cell != nullptr) { const_cast<rr_Cell_t*>(cell)->RejPsTimerOn = FALSE; }
    const bool accepted = rrp_AccCtrlOK(pccch, req.RadioPrio) != FALSE;
    if (cell != nullptr) { const_cast<rr_Cell_t*>(cell)->RejPsTimerOn = rejPs ? TRUE : FALSE; }
    if (accepted && !rejPs) {
        // Served when the downlink TBF ends or through the next PACKET DOWNLINK ACK/NACK.
        g.Flags |= RRP_F_UL_REQ;
        return 0;
    }
    rrp_SendReleaseInd(accepted ? RRP_PREL_REJECTED : RRP_PREL_REFUSED);
    g.Flags = (g.Flags & ~RRP_F_MM_CAUSE) | mmBefore;
    rrd_FreeL3InitMsg();
    return 0;
}
