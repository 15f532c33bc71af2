// The connection machine's rows for the packet forms of the IMMEDIATE ASSIGNMENT on the CCCH: a
// downlink TBF in idle, the answer to a packet access on the RACH (uplink TBF, single block of a
// two-phase access, or a downlink TBF that overtakes the access), the same on the target cell of
// a cell change order, the two-message forms and the completion that sends the configuration.
#include <algorithm>
#include <bit>
#include <cstring>

#include "api_task.h"
#include "fsm.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_ccch_msg.h"
#include "rr_evt.h"
#include "rr_mac.h"
#include "rr_mac_assign.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_sbx.h"

namespace {

constexpr u32 kSegImmAssTicks = 7864;   // 0.48 s for the second message

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }
void StopTimer(u32 id) { (void)rr_StopTimer(id, nullptr, RR_TASK_MBX); }

rrp_L1Con_t* PsCon(rrd_L1Con_t* con) { return con != nullptr && con->CxType == RRD_CX_PS ? &con->rrp_L1Con : nullptr; }

bool RefIsOurs(const c_IMM_ASS& ia)
{
    return rrd_IsRachSent(ia.ReqRef.RA, rrd_AiTime2Rfn(ia.ReqRef.Time.T1, ia.ReqRef.Time.T3, ia.ReqRef.Time.T2)) != FALSE;
}

bool IsDownlinkTbf(const c_IMM_ASS& ia) { return ia.DediOrTbf.TBF != 0 && ia.IARestOctets.Packet_Downlink_Ass_Present != 0; }

// The acknowledgement the assignment polled for: a PACKET CONTROL ACKNOWLEDGEMENT at the starting
// frame on the lowest new timeslot of the direction.
void SendOwedAck(const rrp_L1Con_t& con, u8 tsIdx, u16 st)
{
    rrp_Ctx_t& g = Gprs();
    if ((g.Flags & RRP_F_ACK_OWED) == 0) { return; }
    g.Flags &= ~RRP_F_ACK_OWED;
    const u8 ts = con.TsBitmap[tsIdx];
    if (ts == 0 || st == 0xFFFF) { return; }
    const mac_PCtrlAck_t cfg{.EmissionDate = st, .FormatSce = 2, .Info = 0, .TN = static_cast<u8>(std::countl_zero(ts))};
    if (Msg_t* ack = mac_PrepPCtrlAck(&cfg)) { mac_SdBlock(ack, 0, MAC_BLK_POLLED); }
}

u16 PreparedSt(const rrp_L1Con_t& con)
{
    if (con.L1Param == nullptr) { return 0xFFFF; }
    l1_TBFCfgReq_t r;
    std::memcpy(&r, reinterpret_cast<const u8*>(con.L1Param) + sizeof(MsgHead_t), sizeof r);
    return r.CmnAssgt.ST;
}

void SendPrepared(Msg_t*& msg, u8 mbx, const char* name)
{
    if (msg == nullptr) { return; }
    sxs_fprintf(RR_TRC_CONN, "--> <%s> to %u\n", name, mbx);
    sxr_Send(msg, mbx, 0);
    msg = nullptr;
}

// The configuration of a downlink IMMEDIATE ASSIGNMENT to layer 1 and its RRP_DLCONNECT_IND to
// RLD (none for a single downlink block); the polled acknowledgement queued.
void StartDownlink(rrp_L1Con_t& con)
{
    rrp_Ctx_t& g = Gprs();
    const u16 st = PreparedSt(con);
    if ((g.Flags & RRP_F_SGL_DL) != 0) {
        rrp_FreeMsg(&g.RlcCon);
    } else {
        SendPrepared(g.RlcCon, 13, "RRP_DLCONNECT_IND");
    }
    SendPrepared(con.L1Param, RR_L1_MBX, "L1_TBF_CFG_REQ");
    g.Flags |= RRP_F_CFG_SENT;
    SendOwedAck(con, RRP_TS_DL_NEW, st);
}

enum class UlFill : u8 { Stay, Done, Failed };

// An uplink IMMEDIATE ASSIGNMENT answering our access, for L1ConI (ConI) or L1ConN: one
// message, or the first and second of two.
UlFill UplinkImmAss(const c_IMM_ASS& ia, BOOL ConI)
{
    rrp_Ctx_t& g = Gprs();
    if (ia.DediOrTbf.TMA) {
        if (!rrp_FillUlAssgt(ia, ConI)) { return UlFill::Failed; }
        g.SegImmAss = 1;
        rr_StartTimer(kSegImmAssTicks, RRP_SEGIMMASS_EXP, nullptr, TRUE, RR_TASK_MBX);
        return UlFill::Stay;
    }
    if (g.SegImmAss == 1) {
        StopTimer(RRP_SEGIMMASS_EXP);
        g.SegImmAss = 0;
        rrp_L1Con_t* con = PsCon(ConI ? pRRCtx->Rrd.L1ConI : pRRCtx->Rrd.L1ConN);
        if (con == nullptr || con->L1Param == nullptr) { return UlFill::Failed; }
        auto* cfg = reinterpret_cast<rrp_TBFCfg_t*>(reinterpret_cast<u8*>(con->L1Param) + sizeof(MsgHead_t));
        l1_CmnAssgt_t& c = cfg->Req.CmnAssgt;
        const u8 oldTn = c.TsAlloc[0] != 0 ? static_cast<u8>(std::countl_zero(c.TsAlloc[0])) : 0;
        if (!ia.PChDesc_Present || !rrp_FillCmnAssgt(ia, c, 0, ConI)) { return UlFill::Failed; }
        // The first message spoke of a timeslot the second one now names.
        const u8 tn = static_cast<u8>(ia.PChDesc.TN & 7);
        const u8 gamma = c.PwrCtrl.Gamma[oldTn];
        std::fill(std::begin(c.PwrCtrl.Gamma), std::end(c.PwrCtrl.Gamma), 0xFF);
        c.PwrCtrl.Gamma[tn] = gamma;
        if ((cfg->Req.TBFBitmap & RRP_TBF_FIXED) != 0) { cfg->Req.MacFixed.DlCtrlTs = tn; }
        if ((cfg->Req.TBFBitmap & RRP_TBF_DYN) != 0) {
            const u8 usf = cfg->Req.MacDyn.USF[oldTn];
            std::fill(std::begin(cfg->Req.MacDyn.USF), std::end(cfg->Req.MacDyn.USF), 0xFF);
            cfg->Req.MacDyn.USF[tn] = usf;
        }
        if (c.GPTimAdv.TAIndex[0] != 0xFF) { c.GPTimAdv.TATN[0] = tn; }
    } else if (!rrp_FillUlAssgt(ia, ConI)) {
        return UlFill::Failed;
    }
    const rrp_ImmAssCmp_t cmp{.AssgtType = 1};
    rr_SendBody(&rrp_OImmAssCmplt, &cmp, sizeof cmp, RR_TASK_MBX);
    return UlFill::Done;
}

u8 AssgtType()
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    return body.empty() ? 0 : body[0];
}

bool OtherSimOnTheRadio()
{
    for (u32 sim = 0; sim < RR_SIM_COUNT; ++sim) {
        if (sim != pRRCtx->SimIndex && rr_Data[sim].L1ConnState != RR_L1_NOT_CONNECTED) { return true; }
    }
    return false;
}

}  // namespace

// ---- VOID: a downlink TBF assigned on the CCCH ----

extern "C" u8 rrpVoid_TrsImmAss(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const rr_Cell_t* cell = ctx.MainCell;
    const bool gprs = cell != nullptr && cell->ReselP != nullptr && cell->ServP != nullptr && (cell->ReselP->GprsStatus & 0x02) != 0;
    if (!gprs || !cell->ServP->MmAcked || !ctx.GprsWanted) {
        sxs_fprintf(RR_TRC_CONN, "RR: IMMEDIATE ASSIGNMENT in idle without GPRS service, ignored");
        return RRD_STATE_VOID;
    }
    if (OtherSimOnTheRadio()) {
        sxs_fprintf(RR_TRC_CONN, "ImmAss when Sim %d is busy, just return\n", static_cast<int>(ctx.SimIndex ^ 1));
        return 0;
    }
    CcchMsg msg(ID_Ccch_IMM_ASS);
    if (msg.data == nullptr) { return RRD_STATE_VOID; }
    const c_IMM_ASS& ia = msg.data->Data.fld_c_IMM_ASS;
    if (IsDownlinkTbf(ia) || (ia.DediOrTbf.TBF != 0 && Gprs().SegImmAss == 2)) { (void)rrp_HdlePImmAssDl(ia); }
    return RRD_STATE_VOID;
}

extern "C" u8 rrpVoid_TrsImmAssCmp(void)
{
    rrp_L1Con_t* con = PsCon(pRRCtx->Rrd.L1ConI);
    if (con == nullptr) { return RRD_STATE_VOID; }
    StartDownlink(*con);
    return RRD_WCNI;
}

extern "C" u8 rrp_SIATimerExp(void)
{
    rrp_Ctx_t& g = Gprs();
    g.SegImmAss = 0;
    std::memset(g.SegImmAssReqRef, 0, sizeof g.SegImmAssReqRef);
    rrd_Data_t& rrd = pRRCtx->Rrd;
    if (rrp_L1Con_t* con = PsCon((g.Flags & RRP_F_PCCO) != 0 ? rrd.L1ConN : rrd.L1ConI)) { rrp_FreeMsg(&con->L1Param); }
    rrp_FreeMsg(&g.RlcCon);
    return 0;
}

// ---- ACCI: the answer to a packet access on the RACH ----

extern "C" u8 rrp_AccIImmAss(const c_IMM_ASS* Ia)
{
    const c_IMM_ASS& ia = *Ia;
    rrp_Ctx_t& g = Gprs();
    if (ia.DediOrTbf.TBF == 0) { return 0; }
    if (IsDownlinkTbf(ia) || g.SegImmAss == 2) {
        (void)rrp_HdlePImmAssDl(ia);
        return 0;
    }
    if (!RefIsOurs(ia) || (!ia.IARestOctets.Packet_Uplink_Ass_Present && g.SegImmAss != 1)) { return 0; }
    if (UplinkImmAss(ia, TRUE) != UlFill::Failed) { return 0; }
    g.Flags &= ~RRP_F_ACK_OWED;
    rrp_AccessFailure();
    rrp_FreeAccess();
    rrd_FreeL3InitMsg();
    return RRD_STATE_VOID;
}

extern "C" u8 rrpAccI_TrsImmAssCmp(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    rrp_L1Con_t* con = PsCon(ctx.Rrd.L1ConI);
    if (con == nullptr) { return 0; }
    if (AssgtType() == 1) {
        StopTimer(RRP_T3146_EXP);
        rrd_RachOff();
        rrp_FreeAccess();
        g.Flags |= RRP_F_UL_CFG_SENT;
        const u16 st = PreparedSt(*con);
        const u8 result = rrp_SendUlEstab(FALSE);
        SendOwedAck(*con, RRP_TS_UL_NEW, st);
        return result;
    }
    if ((ctx.Mac.Flags & (MAC_F_PRR_SENT | MAC_F_CONTRES)) == (MAC_F_PRR_SENT | MAC_F_CONTRES)) {
        rrp_FreeMsg(&con->L1Param);
        rrp_FreeMsg(&g.RlcCon);
        return 0;
    }
    rrp_DlOvertakesAccess();
    StartDownlink(*con);
    return RRD_WCNI;
}

// ---- ACCN: the answer to the access on the target cell of a cell change order ----

extern "C" u8 rrpAccN_TrsImmAss(void)
{
    rrp_Ctx_t& g = Gprs();
    CcchMsg msg(ID_Ccch_IMM_ASS);
    if (msg.data == nullptr) { return 0; }
    const c_IMM_ASS& ia = msg.data->Data.fld_c_IMM_ASS;
    if (ia.DediOrTbf.TBF != 0 && RefIsOurs(ia)) {
        if (!ia.DediOrTbf.TMA && g.SegImmAss == 0 && !ia.IARestOctets.Packet_Uplink_Ass_Present) {
            g.Flags &= ~RRP_F_ACK_OWED;   // a second part without its first
            return 0;
        }
        if (UplinkImmAss(ia, FALSE) != UlFill::Failed) { return 0; }
    } else if (g.SegImmAss != 1) {
        return 0;
    }
    g.Flags &= ~RRP_F_ACK_OWED;
    g.SegImmAss = 0;
    rrp_AccessFailure();
    rrp_PCCOBack();
    return RRD_WRSL;
}

extern "C" u8 rrpAccN_TrsImmAssCmp(void)
{
    rrd_Data_t& rrd = pRRCtx->Rrd;
    rrp_L1Con_t* con = PsCon(rrd.L1ConN);
    if (con == nullptr) { return 0; }
    if (AssgtType() != 1) {
        rrp_FreeMsg(&con->L1Param);
        rrp_FreeMsg(&Gprs().RlcCon);
        return 0;
    }
    StopTimer(RRP_T3146_EXP);
    StopTimer(RRP_T3174_EXP);
    if (rrd.Access != nullptr) { rrd.Access->AccTimerOn = FALSE; }
    const u16 st = PreparedSt(*con);
    const u8 result = rrp_SendUlEstabN();
    SendOwedAck(*con, RRP_TS_UL_NEW, st);
    return result;
}
