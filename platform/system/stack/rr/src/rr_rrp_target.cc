// The access and the TBF set-up on the target cell of a cell change order: its rejections and
// time-outs, which end the order and send the mobile back to the old cell, and layer 1's
// confirmation, after which the new cell's connection is the one in use.
#include <cstring>
#include <iterator>
#include <span>

#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_ccch_msg.h"
#include "rr_evt.h"
#include "rr_mac.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_sbx.h"

namespace {

constexpr u32 kTicksPerSecond = 16384;
constexpr u32 kT3164Ticks = 5 * kTicksPerSecond;
constexpr u32 kT3176Ticks = 15 * kTicksPerSecond;
constexpr u8 kCfgUl = 0x01;
constexpr u8 kPccfRejected = 2;   // PACKET CELL CHANGE FAILURE cause: access rejected on the target

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }
bool Has(u32 bits) { return (Gprs().Flags & bits) != 0; }
void Stop(u32 id) { (void)rr_StopTimer(id, nullptr, RR_TASK_MBX); }

rrp_L1Con_t* PsCon(rrd_L1Con_t* con) { return con != nullptr && con->CxType == RRD_CX_PS ? &con->rrp_L1Con : nullptr; }

bool MadeForRlu(rrd_L1Con_t* con)
{
    const rrp_L1Con_t* ps = PsCon(con);
    return ps != nullptr && ps->ConnReq == RRP_CONN_UL_REQ;
}

// The order failed on the target cell: T3174 gives way to T3176 and the cell machine takes the
// mobile back to the old cell.
u8 OrderFails()
{
    rrp_PCCOBack();
    return RRD_WRSL;
}

// The wait indication of the reject that answers one of our channel requests; FALSE when none does.
bool RejectForUs(const c_IMM_ASS_REJ& rej, u8& wait)
{
    const c_TReqRef* refs[] = {&rej.ReqRef1, &rej.ReqRef2, &rej.ReqRef3, &rej.ReqRef4};
    const u8 waits[] = {rej.WaitInd1, rej.WaitInd2, rej.WaitInd3, rej.WaitInd4};
    for (size_t i = 0; i < std::size(refs); ++i) {
        const c_TReqRef& r = *refs[i];
        if (rrd_IsRachSent(r.RA, rrd_AiTime2Rfn(r.Time.T1, r.Time.T3, r.Time.T2))) {
            wait = waits[i];
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" u8 rrpAccN_TrsImmAssRej(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    rrp_Ctx_t& g = Gprs();
    CcchMsg msg(ID_Ccch_IMM_ASS_REJ);
    u8 wait = 0;
    if (msg.data == nullptr || !RejectForUs(msg.data->Data.fld_c_IMM_ASS_REJ, wait)) { return 0; }
    rrd_Access_t* acc = rrd.Access;
    if (acc != nullptr && !acc->Rejected) {
        acc->Rejected = TRUE;
        acc->WaitInd = wait;
        rrd.RejEstCause = rrd.RrEstCause;
        g.PCCFailCause = kPccfRejected;
        rrd_EndRach();
        if (rr_Cell_t* cell = ctx.MainCell; wait != 0 && cell != nullptr) {
            rr_StartTimer(wait * kTicksPerSecond, RRP_T3142_EXP, reinterpret_cast<void*>(static_cast<uintptr_t>(cell->Arfcn)),
                          TRUE, RR_TASK_MBX);
            cell->RejPsTimerOn = TRUE;
        }
    }
    const bool forRlu = MadeForRlu(rrd.L1ConI) || MadeForRlu(rrd.L1ConN);
    const u8 result = OrderFails();
    if (forRlu) { rrp_SndUlRelInd(RRP_ULREL_RESELECT); }
    return result;
}

extern "C" u8 rrpAccN_TrsAccRejInd(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    mac_AccRej_t rej{};
    const std::span<const u8> body = rr_MsgBody(ctx.RecMsg);
    if (body.size() >= sizeof rej) { std::memcpy(&rej, body.data(), sizeof rej); }
    if (ctx.Rrd.Access != nullptr) { ctx.Rrd.Access->Rejected = TRUE; }
    Stop(RRP_T3186_EXP);
    Stop(RRP_T3168_EXP);
    g.PCCFailCause = kPccfRejected;
    rrp_AccessFailure();
    if (rr_Cell_t* cell = ctx.MainCell; rej.WaitTime != 0 && cell != nullptr) {
        rr_StartTimer(rrp_MsToTicks(rej.WaitTime), RRP_T3172_EXP, reinterpret_cast<void*>(static_cast<uintptr_t>(cell->Arfcn)),
                      FALSE, RR_TASK_MBX);
        cell->RejPsTimerOn = TRUE;
    }
    return OrderFails();
}

// T3146, T3170, T3186: no usable answer on the target cell. The access is ended while the order
// still runs, so that the request RLU made for the target cell is answered.
extern "C" u8 rrpAccN_TrsTExp(void)
{
    rrp_AccessFailure();
    Gprs().Flags &= ~RRP_F_PCCO;
    Stop(RRP_T3174_EXP);
    rr_StartTimer(kT3176Ticks, RRP_T3176_EXP, nullptr, FALSE, RR_TASK_MBX);
    return OrderFails();
}

extern "C" u8 rrpAccN_TrsT3168Exp(void)
{
    Stop(RRP_T3174_EXP);
    rr_StartTimer(kT3176Ticks, RRP_T3176_EXP, nullptr, FALSE, RR_TASK_MBX);
    mac_ContResFailed();
    rrp_PCCOBack();
    return 0;
}

extern "C" u8 rrpWcnN_TrsL1TBFCfgCnf(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    rrp_Ctx_t& g = Gprs();
    const std::span<const u8> body = rr_MsgBody(ctx.RecMsg);
    const u8 bitmap = body.empty() ? 0 : body[0];
    rrp_L1Con_t* con = PsCon(rrd.L1ConN);
    g.Flags &= ~RRP_F_CFG_SENT;
    rrp_TakeConfirmed(con, bitmap);
    if (con == nullptr || (bitmap & kCfgUl) == 0) { return 0; }
    g.Flags &= ~RRP_F_UL_CFG_SENT;
    if (con->MacMode == RRP_MAC_SINGLE) {
        // The single block has carried the resource request's answer: nothing more on this cell.
        const bool alsoDl = !Has(RRP_F_SGL_DL | RRP_F_DL_TBF | RRP_F_CFG_SENT);
        rrp_SndTbfRel(alsoDl ? RRP_REL_BOTH : RRP_REL_UL);
        g.Flags &= ~RRP_F_PCCO;
        Stop(RRP_T3174_EXP);
        return RRD_STATE_VOID;
    }
    if (con->MacMode == RRP_MAC_DYNAMIC) { rr_StartTimer(kT3164Ticks, RRP_T3164_EXP, nullptr, FALSE, RR_TASK_MBX); }
    if (g.RlcCon != nullptr) {
        sxs_fprintf(RR_TRC_CONN, "--> <RRP_ULCONNECT_CNF> to %u\n", RR_RLU_MBX);
        sxr_Send(g.RlcCon, RR_RLU_MBX, SXR_QUEUE_FIRST);
        g.RlcCon = nullptr;
    }
    g.Flags |= RRP_F_UL_TBF | RRP_F_WAIT_USF;
    // The target cell's connection is now the one in use.
    rrd_GiveUpL1Con(&rrd.L1ConI);
    rrd.L1ConI = rrd.L1ConN;
    rrd.L1ConN = nullptr;
    return RRD_STATE_COND;
}
