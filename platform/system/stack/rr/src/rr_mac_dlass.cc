// PACKET DOWNLINK ASSIGNMENT turned into an L1_TBF_CFG_REQ for a downlink TBF and the
// RRP_DLCONNECT_IND that opens it at RLD. A refusal leaves nothing prepared and tells neither
// layer 1 nor RLD anything, so that the TBFs running go on as they were.
#include <bit>
#include <cstring>

#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_mac_assign.h"
#include "rr_mac_internal.h"
#include "rr_mac_prep.h"
#include "rr_psi.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_sbx.h"

namespace {

constexpr u32 kNoTimer = 0xFFFFFFFFu;   // rr_ExistTimer: the timer does not run

// One decoded message at a time in the task.
c_PDownlink_Assignment_Msg g_pda;

BOOL RefuseDl(const char* why)
{
    sxs_fprintf(RR_TRC_ERR, "RR: PACKET DOWNLINK ASSIGNMENT refused: %s", why);
    return FALSE;
}

bool Runs(u32 id) { return rr_ExistTimer(id) != kNoTimer; }

// The uplink timeslots that count in the multislot check beside the new downlink ones.
u8 UplinkInUse(const rrd_L1Con_t* con)
{
    if (con == nullptr || (Gprs().Flags & RRP_F_UL_TBF) == 0) { return 0; }
    return con->rrp_L1Con.TsBitmap[RRP_TS_UL];
}

// A new downlink TBF replaces the one ending: its final acknowledgement is no longer owed.
void ReplaceEndingDownlink(l1_TBFCfgReq_t& r)
{
    mac_RemovePolledDlAcks();
    Mac().DlPollCter = 0;
    (void)rr_StopTimer(RRP_DLRELTBF_DELAYED, nullptr, RR_TASK_MBX);
    (void)rr_StopTimer(RRP_T3192_EXP, nullptr, RR_TASK_MBX);
    rrp_SndDlRelInd();
    r.TBFBitmap |= RRP_TBF_DL_REPLACE;
}

}  // namespace

BOOL rrp_HdlePDlAss(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const IlBody_t* il = il_Body(ctx.RecMsg);
    const long bits = static_cast<long>(il->DataLen) * 8 - il->DataOffset;
    if (bits <= 0 || DECODE_c_PDownlink_Assignment_Msg(il->Data, il->DataOffset, &g_pda, bits) <= 0) {
        sxs_fprintf(RR_TRC_CONN, "RR: PACKET DOWNLINK ASSIGNMENT not decoded");
        return FALSE;
    }
    const c_PDownlink_Assignment_Msg& a = g_pda;
    mac_Data_t& m = Mac();
    rrp_Ctx_t& g = Gprs();
    if (!a.DlTFI_Present && m.DlTFI == MAC_NO_TFI) { return RefuseDl("no downlink TFI"); }
    const u8 mode = static_cast<u8>(a.MacMode + 2);
    rrd_L1Con_t* cur = ctx.Rrd.L1ConI;
    if (cur != nullptr && cur->CxType != RRD_CX_PS) { return RefuseDl("a circuit-switched connection holds the radio"); }
    if ((g.Flags & RRP_F_UL_TBF) != 0 && cur != nullptr && cur->rrp_L1Con.MacMode != mode) {
        return RefuseDl("MAC mode differs from the uplink TBF's");
    }
    if ((Runs(RRP_T3192_EXP) || Runs(RRP_DLRELTBF_DELAYED)) && !a.CtrlAck) {
        sxs_fprintf(RR_TRC_ERR, "When T3192 exists, Control Ack bit of PACKET DOWNLINK ASSIGNMENT should not be 0\n");
        return FALSE;
    }
    Msg_t* msg = rrp_NewPrepMsg(L1_TBF_CFG_REQ, sizeof(l1_TBFCfgReq_t));
    if (msg == nullptr) { return RefuseDl("no memory"); }
    l1_TBFCfgReq_t& r = *rrp_PrepBody<l1_TBFCfgReq_t>(msg);
    l1_CmnAssgt_t& c = r.CmnAssgt;
    const u8 tfi = a.DlTFI_Present ? a.DlTFI : m.DlTFI;
    r.TBFBitmap = RRP_TBF_DL;
    c.TFI[0] = MAC_NO_TFI;
    c.TFI[1] = tfi;
    c.ParamBitmap = RRP_PB_DL_TFI;
    c.MacMode = mode;
    c.TsAlloc[0] = UplinkInUse(cur);   // for the check only: the message configures the downlink
    c.TsAlloc[1] = a.TsAlloc;
    const bool fits = rrp_Allocation(&r) != FALSE;
    c.TsAlloc[0] = 0;
    if (!fits) {
        mac_Free(msg);
        return RefuseDl("multislot class");
    }
    c.ParamBitmap |= RRP_PB_TA;
    (void)rrp_HdlePTimAdv(&a.PTA, &c.GPTimAdv, 1);
    if (a.P0_Present) { rrp_CopyP0(c, a.P0, a.BtsPwrCtrlMode, a.PrMode); }
    if (a.FreqParam_Present) {
        const u8 freq = rrp_HdleFreqParam(&a.FreqParam, &c);
        if (freq != 0) {
            mac_Free(msg);
            rrp_AbnormalRel(rrp_FreqFailRelType(freq));
            return RefuseDl("frequency parameters");
        }
    }
    std::memset(c.PwrCtrl.Gamma, 0xFF, sizeof c.PwrCtrl.Gamma);
    c.PwrCtrl.Alpha = 0xFF;
    if (a.PwrCtrl_Present) {
        c.ParamBitmap |= RRP_PB_PWR;
        rrp_HdlePwrCtrlParam(&a.PwrCtrl, &c.PwrCtrl);
    }
    if (a.StartTime_Present) {
        rrp_HdleST(&a.StartTime, &c, il_Hdr<mac_CtrlDataInd_t>(ctx.RecMsg)->Timestamp);
    } else {
        c.ST = 0xFFFF;
    }
    rrd_L1Con_t* con = rrp_PrepCon(TRUE, true);
    if (con == nullptr) {
        mac_Free(msg);
        return RefuseDl("no memory");
    }
    if (a.CtrlAck) { ReplaceEndingDownlink(r); }
    con->rrp_L1Con.MacMode = mode;
    con->rrp_L1Con.TsBitmap[RRP_TS_DL_NEW] = a.TsAlloc;
    m.NbDlAllocTs = static_cast<u8>(std::popcount(a.TsAlloc));
    if (a.DlTFI_Present) { m.DlTFINext = a.DlTFI; }
    g.Flags |= RRP_F_CFG_SENT;
    const rrp_DlConnectInd_t ind{.RlcMode = a.RlcMode, .TLLI = m.Tlli};
    m.RlcMode = a.RlcMode;
    rr_SendBody(&rrp_DlConnectInd, &ind, sizeof ind, RR_RLD_MBX);
    sxs_fprintf(RR_TRC_CONN, "--> <L1_TBF_CFG_REQ> to %u\n", RR_L1_MBX);
    sxr_Send(msg, RR_L1_MBX, 0);
    return TRUE;
}
