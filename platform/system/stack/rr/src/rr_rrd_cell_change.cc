// What the cell machine tells the connection machine about the cell it camps on: the result of
// the cell change a PACKET CELL CHANGE ORDER asked for, and MM's answer to a new cell, which
// gives RLU the packet access parameters of that cell.
#include <cstring>

#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

constexpr u32 kT3176Ticks = 15 * 16384;
// PACKET CELL CHANGE FAILURE's cause when no failure on the target cell was recorded: no
// response on the target cell.
constexpr u8 kPccfNoResponse = 1;

template <typename T>
bool ReadBody(T& out)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (body.size() < sizeof out) {
        sxs_fprintf(RR_TRC_ERR, "RR: %s of %u octets, %u expected, dropped", pRRCtx->IEvtDsc->Name,
                    static_cast<unsigned>(body.size()), static_cast<unsigned>(sizeof out));
        return false;
    }
    std::memcpy(&out, body.data(), sizeof out);
    return true;
}

bool PacketConnection(const rrd_L1Con_t* con) { return con != nullptr && con->CxType == RRD_CX_PS; }

void SendFailure(const rr_PccoResult_t& r)
{
    const u8 saved = pRRCtx->Rrd.GprsCtx.PCCFailCause;
    rrp_SendPCCFail(r.TargetArfcn, r.TargetBsic, saved != 0 ? saved : kPccfNoResponse);
}

}  // namespace

extern "C" u8 rrdWrsl_TrsPCCOResult(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_PccoResult_t r{};
    if (!ReadBody(r)) { return 0; }
    // A packet request from now on is served (on the order's cell or, after a fall-back, the old one).
    ctx.Rrd.GprsCtx.Flags |= RRP_F_WRSL;
    switch (r.Result) {
    case RR_PCCO_ON_TARGET: return 0;
    case RR_PCCO_TARGET_FAILED:
        (void)rr_StopTimer(RRP_T3174_EXP, nullptr, RR_TASK_MBX);
        rr_StartTimer(kT3176Ticks, RRP_T3176_EXP, nullptr, TRUE, RR_TASK_MBX);
        if (!PacketConnection(ctx.Rrd.L1ConI)) { return 0; }
        SendFailure(r);
        return RRD_TO(RRD_VOID);
    case RR_PCCO_TARGET_ENDS:
        (void)rr_StopTimer(RRP_T3174_EXP, nullptr, RR_TASK_MBX);
        return RRD_TO(RRD_VOID);
    case RR_PCCO_BACK_FAILED:
        (void)rr_StopTimer(RRP_T3176_EXP, nullptr, RR_TASK_MBX);
        SendFailure(r);
        return RRD_TO(RRD_VOID);
    case RR_PCCO_BACK_QUIET:
        (void)rr_StopTimer(RRP_T3176_EXP, nullptr, RR_TASK_MBX);
        return RRD_TO(RRD_VOID);
    default:
        sxs_fprintf(RR_TRC_ERR, "RR: cell change result %u unknown, the order ends", r.Result);
        return RRD_TO(RRD_VOID);
    }
}

extern "C" u8 rrpGene_TrsCellRsp(void)
{
    rr_Data_t& ctx = *pRRCtx;
    u16 arfcn = 0;
    if (!ReadBody(arfcn)) { return 0; }
    rrp_ReplaySiWait();
    const rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ServP == nullptr || !PacketConnection(ctx.Rrd.L1ConI)) { return 0; }
    // MM's answer names the carrier only: the BSIC is that of the cell camped on.
    rrp_Ctx_t& g = ctx.Rrd.GprsCtx;
    const bool same = arfcn == g.Arfcn && main->Bsic == g.Bsic;
    if (!same) {
        g.Arfcn = arfcn;
        g.Bsic = main->Bsic;
    }
    const rr_ServPar_t& s = *main->ServP;
    const rrp_CellOptInd_t ind{static_cast<u8>(same ? 0 : 1), s.PanDec, s.PanInc, s.PanMax};
    rr_SendBody(&rrp_CellOptInd, &ind, sizeof ind, RR_RLU_MBX);
    return 0;
}
