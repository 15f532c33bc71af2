// PACKET UPLINK ACK/NACK during a fixed-allocation uplink TBF: a new allocation (or a timeslot
// override of the current one), the final allocation that closes the TBF, and the timing advance
// and power control it may carry. The MAC decoded the message; its record is in the data of
// MAC_PULACKNACK_IND.
#include <bit>
#include <cstring>

#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_mac.h"
#include "rr_mac_assign.h"
#include "rr_mac_prep.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

// Carries out what a decoded PACKET UPLINK ACK/NACK asks of the running packet connection. The
// handler copies the record out of the message, then either passes a timeslot override straight to
// layer 1 or has a full L1_TBF_CFG_REQ built from the allocation. A final allocation also prepares
// RRP_ULCONNECT_CNF, which reads the timeslot count left in the MAC data and therefore comes after
// either step. That confirmation is sent at once or parked in RlcCon of the packet context. A
// refusal ends in an abnormal release and the VOID state.
constexpr u32 kT3184Ticks = 5 * 16384;
constexpr u8 kUsfGranularityNone = 2;   // RLU's connect message: no USF in a fixed allocation

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }

u8 RefuseFixed(const char* why)
{
    sxs_fprintf(RR_TRC_ERR, "RR: fixed allocation of a PACKET UPLINK ACK/NACK refused: %s", why);
    Gprs().Flags |= RRP_F_UL_TBF;
    rrp_AbnormalRel(RRP_ABN_RETRY);
    return RRD_STATE_VOID;
}

// The new allocation as an uplink configuration for layer 1; FALSE when refused (nothing sent).
bool NewFixedAllocation(const c_PUplinkAckNack& a, rrp_L1Con_t& con, u32 timestamp)
{
    Msg_t* msg = rrp_NewPrepMsg(L1_TBF_CFG_REQ, sizeof(rrp_TBFCfg_t));
    if (msg == nullptr) { return false; }
    rrp_TBFCfg_t& cfg = *rrp_PrepBody<rrp_TBFCfg_t>(msg);
    l1_CmnAssgt_t& c = cfg.Req.CmnAssgt;
    mac_Data_t& m = pRRCtx->Mac;
    cfg.Req.TBFBitmap = RRP_TBF_UL | RRP_TBF_FIXED;
    c.MacMode = RRP_MAC_FIXED;
    // 0xFFFF stands for no starting time and 0xFF for a power value not given; both stay where the
    // message brings nothing to overwrite them.
    c.ST = 0xFFFF;
    std::memset(c.PwrCtrl.Gamma, 0xFF, sizeof c.PwrCtrl.Gamma);
    c.PwrCtrl.Alpha = 0xFF;
    if (a.PTA_Present) {
        c.ParamBitmap |= RRP_PB_TA;
        (void)rrp_HdlePTimAdv(&a.PTA, &c.GPTimAdv, 0);
    }
    if (a.PwrCtrl_Present) {
        c.ParamBitmap |= RRP_PB_PWR;
        rrp_HdlePwrCtrlParam(&a.PwrCtrl, &c.PwrCtrl);
    }
    if (a.StartTime_Present) { rrp_HdleST(&a.StartTime, &c, timestamp); }
    // Without a timeslot allocation in the message the current uplink timeslots carry on.
    u8 ts = con.TsBitmap[RRP_TS_UL];
    if (a.TsAlloc_Present) {
        ts = a.TsAlloc;
        c.TsAlloc[0] = ts;
        // The check reads the timeslots from the request, so they are stored first. The connection
        // and the MAC count change only once it passes, so a refused allocation leaves both as
        // they were. A bitmap of 0x30 then counts 2 timeslots.
        if (!rrp_Allocation(&cfg.Req)) {
            rrp_FreeMsg(&msg);
            return false;
        }
        con.TsBitmap[RRP_TS_UL_NEW] = ts;
        m.NbUlAllocTs = static_cast<u8>(std::popcount(ts));
    }
    c.TsAlloc[0] = ts;
    const rrp_FixedBitmap_t bm{.BlockPeriod = static_cast<BOOL>(a.BitmapLen != 0 && a.BlocksOrPeriods != 0),
                               .OrigLen = a.BitmapBits,
                               .TsBitmap = ts,
                               .NbTs = static_cast<u8>(std::popcount(ts)),
                               .Orig = a.Bitmap,
                               .Dest = cfg.Bitmap};
    cfg.Req.MacFixed.AllocationLen = rrp_BuildAllocBitmap(&bm, TRUE);
    // The pointer leads into the body of this same message, where the bitmap was just built, so it
    // holds only as long as the message block lives.
    cfg.Req.MacFixed.AllocationBitmap = cfg.Bitmap;
    Gprs().Flags |= RRP_F_CFG_SENT | RRP_F_UL_CFG_SENT;
    sxs_fprintf(RR_TRC_CONN, "--> <L1_TBF_CFG_REQ> to %u\n", RR_L1_MBX);
    sxr_Send(msg, RR_L1_MBX, 0);
    return true;
}

// The last allocation of the TBF: RLU hears it is close-ended, once layer 1 has the new
// configuration (now when only the timeslots were overridden).
void FinalAllocation(const c_PUplinkAckNack& a, const rrp_L1Con_t& con, bool now)
{
    rrp_Ctx_t& g = Gprs();
    // A confirmation still parked from earlier is dropped first, or its block would be lost when
    // the pointer is overwritten.
    rrp_FreeMsg(&g.RlcCon);
    Msg_t* msg = rrp_NewPrepMsg(RRP_ULCONNECT_CNF, sizeof(rrp_UlConnectCnf_t));
    if (msg == nullptr) { return; }
    rrp_UlConnectCnf_t& cnf = *rrp_PrepBody<rrp_UlConnectCnf_t>(msg);
    cnf.CS = a.ChCodingCmd;
    cnf.TlliBlockCS = 1;
    rrp_CellIntoCnf(cnf);
    cnf.ContResOn = (pRRCtx->Mac.Flags & MAC_F_CONTRES) != 0 ? 1 : 0;
    cnf.UsfGranularity = kUsfGranularityNone;
    cnf.BlockGranted = con.AllocLen;
    cnf.CloseEnded = 1;
    cnf.NTS = pRRCtx->Mac.NbUlAllocTs;
    if (!now) {
        g.RlcCon = msg;
        return;
    }
    sxs_fprintf(RR_TRC_CONN, "--> <RRP_ULCONNECT_CNF> to %u\n", RR_RLU_MBX);
    sxr_Send(msg, RR_RLU_MBX, SXR_QUEUE_FIRST);
}

}  // namespace

extern "C" u8 rrpCond_TrsPUlAckNackInd(void)
{
    rr_Data_t& ctx = *pRRCtx;
    static c_PUplinkAckNack a;
    const IlBody_t* il = il_Body(ctx.RecMsg);
    // The block must hold the whole record and the stated length must cover it before the copy.
    // The block size is tested first, so DataLen is not consulted in a block too small.
    if (sxr_GetMemSize(ctx.RecMsg) < IL_MSG_DATA_START + sizeof a || il->DataLen < sizeof a) { return 0; }
    std::memcpy(&a, il->Data, sizeof a);
    const mac_PUlAckNackInd_t h = *il_Hdr<mac_PUlAckNackInd_t>(ctx.RecMsg);
    rrd_L1Con_t* rec = ctx.Rrd.L1ConI;
    rrp_L1Con_t* con = rec != nullptr && rec->CxType == RRD_CX_PS ? &rec->rrp_L1Con : nullptr;
    if (a.FixedAlloc_Present && con != nullptr) {
        if (con->MacMode == RRP_MAC_DYNAMIC) { return RefuseFixed("the uplink TBF is dynamic"); }
        (void)rr_StopTimer(RRP_T3188_EXP, nullptr, RR_TASK_MBX);
        // Restarted for an override as well as for a new allocation: 5 * 16384 = 81920 ticks, 5 s.
        rr_StartTimer(kT3184Ticks, RRP_T3184_EXP, nullptr, TRUE, RR_TASK_MBX);
        if (a.TsOverride_Present) {
            const l1_MacFixedUpdtReq_t upd{.BlkIndex = h.BlkIndex, .TsOverRide = a.TsOverride};
            (void)rr_SendL1Req(L1_MAC_FIXED_UPDT_REQ, &upd, sizeof upd);
            ctx.Mac.NbUlAllocTs = static_cast<u8>(std::popcount(a.TsOverride));
        } else if (!NewFixedAllocation(a, *con, h.Timestamp)) {
            return RefuseFixed("multislot class");
        }
        if (a.FinalAlloc) { FinalAllocation(a, *con, a.TsOverride_Present != 0); }
    }
    // A new allocation has already taken timing advance and power control along in its
    // configuration. They need a request of their own only beside a timeslot override or with no
    // allocation at all.
    if ((!a.FixedAlloc_Present || a.TsOverride_Present) && (a.PTA_Present || a.PwrCtrl_Present)) {
        l1_PwrCtrlTAReq_t req{};
        if (a.PTA_Present && rrp_HdlePTimAdv(&a.PTA, &req.GPTimAdv, 0)) { req.ParamBitmap |= RRP_PB_TA; }
        if (a.PwrCtrl_Present) {
            req.ParamBitmap |= RRP_PB_PWR;
            rrp_HdlePwrCtrlParam(&a.PwrCtrl, &req.PwrCtrl);
        }
        (void)rr_SendL1Req(L1_PWRCTRL_TA_REQ, &req, sizeof req);
    }
    return RRD_STATE_COND;
}
