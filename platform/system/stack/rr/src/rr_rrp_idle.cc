// Packet transitions of the connection machine valid in every state and without a connection:
// RLU's request for an uplink TBF, kept while another procedure runs and served from VOID or
// after a cell change order's cell change, and the timers of rejected accesses and of the cell
// change order.
#include <cstring>

#include "itf_il.h"
#include "itf_mac.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kGprsSupported = 0x02;   // bit of GprsStatus
// Long enough for layer 1 to read every TC of the BCCH twice.
constexpr u32 kSiWaitTicks = 4u * 16384u;

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }


}  // namespace

extern "C" void rrp_Init(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = ctx.Rrd.GprsCtx;
    rrp_FreeMsg(&g.SiWaitReq);
    g = rrp_Ctx_t{};
    g.PFI = 0xFF;
    g.GPRSTestMode = 0xFF;
    g.Bsic = 0xFF;   // no cell told to RLU yet
    g.Arfcn = RR_NO_ARFCN;
    mac_Data_t& mac = ctx.Mac;
    mac.DlTFI = mac.UlTFI = mac.DlTFINext = mac.UlTFINext = MAC_NO_TFI;
    rrp_ResetPResReq();
}

extern "C" rrd_L1Con_t* rrp_NewL1Con(u8 ConnReq)
{
    auto* con = static_cast<rrd_L1Con_t*>(_sxr_HMalloc(sizeof(rrd_L1Con_t), SXR_POOL_IDX));
    if (con == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory for a packet connection record");
        return nullptr;
    }
    *con = rrd_L1Con_t{};
    con->CxType = RRD_CX_PS;
    con->rrp_L1Con.ConnReq = ConnReq;
    pRRCtx->Mac.NbUlAllocTs = 0;
    pRRCtx->Mac.NbDlAllocTs = 0;
    return con;
}

extern "C" BOOL rrp_ReadConnectReq(rrp_ConnectReq_t* Req)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (body.size() < sizeof *Req) {
        sxs_fprintf(RR_TRC_ERR, "RR: RRP_CONNECT_REQ of %u octets, dropped", static_cast<unsigned>(body.size()));
        pRRCtx->KeepMsg = FALSE;
        return FALSE;
    }
    std::memcpy(Req, body.data(), sizeof *Req);
    return TRUE;
}

// ---- Every state ----

extern "C" u8 rrpGene_TrsConReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    rrp_ConnectReq_t req{};
    if (!rrp_ReadConnectReq(&req)) { return 0; }
    // A second request while a packet access runs on the RACH: RLU hears at once.
    if ((rrd_Fsm[ctx.SimIndex].CurState & FSM_STATE_MASK) == RRD_ACCI && rrd.Access != nullptr &&
        rrd.Access->Type == RRD_ACC_PS_CCCH) {
        ctx.KeepMsg = FALSE;
        rrp_SndUlRelInd(RRP_ULREL_NO_RETRY);
        return 0;
    }
    // Otherwise it waits for the end of what runs now and is replayed then.
    if (rrd.L3InitMsg != nullptr && il_Head(rrd.L3InitMsg)->Id == RRP_CONNECT_REQ) { rrd_FreeL3InitMsg(); }
    (void)rr_TrsnSaveMsg();
    rrp_Ctx_t& g = rrd.GprsCtx;
    g.PFI = req.PFI;
    g.Flags |= RRP_F_UL_REQ;
    if (req.Cause == RLU_CAUSE_MM_SIGNALLING) { g.Flags |= RRP_F_MM_CAUSE; }
    return 0;
}

namespace {

u8 ClearRejPsTimer()
{
    rr_Cell_t* cell = rri_FindCell(pRRCtx->RecArfcn);
    if (cell != nullptr) { cell->RejPsTimerOn = FALSE; }
    return 0;
}

}  // namespace

extern "C" u8 rrpGene_TrsT3142Exp(void) { return ClearRejPsTimer(); }
extern "C" u8 rrpGene_TrsT3172Exp(void) { return ClearRejPsTimer(); }

extern "C" u8 rrpGene_TrsT3176Exp(void)
{
    Gprs().Flags |= RRP_F_T3176_EXP;
    return 0;
}

extern "C" u8 rrpGene_TrsT3174Exp(void)
{
    rrp_Ctx_t& g = Gprs();
    g.Flags &= ~RRP_F_PCCO;
    if ((g.Flags & RRP_F_UL_TBF) != 0) { rrp_AbnormalRel(RRP_ABN_NO_RETRY); }
    if (pRRCtx->Rrd.Access != nullptr) {
        rrp_AccessFailure();
        rrp_FreeAccess();
    }
    rrp_PCCOBack();
    return RRD_WRSL;
}

// ---- VOID ----

namespace {

// RLU's request in hand becomes the initial message; FALSE (dropped) when it is too short.
bool TakeRequest(rrp_ConnectReq_t& req)
{
    rr_Data_t& ctx = *pRRCtx;
    if (!rrp_ReadConnectReq(&req)) { return false; }
    rrd_FreeL3InitMsg();
    ctx.Rrd.L3InitMsg = ctx.RecMsg;   // kept: the descriptor leaves the block to the machine
    if (req.Cause == RLU_CAUSE_MM_SIGNALLING) { ctx.Rrd.GprsCtx.Flags |= RRP_F_MM_CAUSE; }
    return true;
}

// The serving cell's SI are read again after a dedicated connection: MM takes the cell again
// once they are in.
bool RereadingServingSi(const rr_Cell_t* Cell)
{
    return Cell != nullptr && Cell->ServP != nullptr && !Cell->ServP->MmAcked &&
           (rri_CFsm[pRRCtx->SimIndex].CurState & FSM_STATE_MASK) == RRI_CENDCO;
}

}  // namespace

extern "C" u8 rrpVoid_TrsConReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    rrp_Ctx_t& g = rrd.GprsCtx;
    rrp_ConnectReq_t req{};
    if (!TakeRequest(req)) { return 0; }
    rr_Cell_t* cell = ctx.MainCell;
    const bool usable = cell != nullptr && cell->ServP != nullptr && cell->ReselP != nullptr &&
                        (cell->ReselP->GprsStatus & kGprsSupported) != 0 && cell->ServP->MmAcked;
    bool launched = false;
    bool launchRefused = false;
    if (usable && rrp_AccCtrlOK(cell->ReselP->PcchStatus, req.RadioPrio)) {
        g.PFI = req.PFI;
        rrd_GiveUpL1Con(&rrd.L1ConI);
        rrd.L1ConI = rrp_NewL1Con(RRP_CONN_UL_REQ);
        g.UplinkRlcMode = req.RlcMode;
        if (rrd.L1ConI != nullptr) {
            launched = !rrp_LaunchRachProc();
            launchRefused = !launched;
        }
    }
    const bool waited = (g.Flags & RRP_F_SI_WAITED) != 0;
    g.Flags &= ~RRP_F_SI_WAITED;
    if (launched) {
        ctx.Mac.Flags &= 0xE3;
        return RRD_TO(RRD_ACCI);
    }
    if (!launchRefused && !waited && RereadingServingSi(cell)) {
        // The same cell, its SI being read again after a dedicated connection: known again within
        // seconds, so the request waits for them rather than being refused (a switch-off's GPRS
        // detach comes right after the IMSI detach's channel). It comes back when MM has taken the
        // cell again, or when the wait is over.
        sxs_fprintf(RR_TRC_CONN, "RR: packet request held while the serving cell's SI are read again");
        rrp_FreeMsg(&g.SiWaitReq);
        g.SiWaitReq = rrd.L3InitMsg;
        rrd.L3InitMsg = nullptr;
        g.Flags &= ~RRP_F_MM_CAUSE;   // taken again from the request when it comes back
        rr_StartTimer(kSiWaitTicks, RRP_SIWAIT_EXP, nullptr, TRUE, RR_TASK_MBX);
        return RRD_STATE_VOID;
    }
    const bool barredByTimer = usable && cell->RejPsTimerOn;
    rrp_SendReleaseInd(launchRefused || barredByTimer ? RRP_PREL_REJECTED : RRP_PREL_REFUSED);
    rrd_SndRrNotCon();
    rrp_FreeAccess();
    rrd_GiveUpL1Con(&rrd.L1ConI);
    rrd_FreeL3InitMsg();
    return RRD_STATE_VOID;
}

extern "C" void rrp_ReplaySiWait(void)
{
    rrp_Ctx_t& g = Gprs();
    const rr_Cell_t* cell = pRRCtx->MainCell;
    if (g.SiWaitReq == nullptr || cell == nullptr || cell->ServP == nullptr || !cell->ServP->MmAcked) { return; }
    (void)rr_StopTimer(RRP_SIWAIT_EXP, nullptr, RR_TASK_MBX);
    Msg_t* req = g.SiWaitReq;
    g.SiWaitReq = nullptr;
    sxr_Send(req, RR_TASK_MBX, 0);
}

// The SI did not come in time: the request comes back to be served or refused as the cell now
// stands, without waiting again.
extern "C" u8 rrpGene_TrsSiWaitExp(void)
{
    rrp_Ctx_t& g = Gprs();
    if (g.SiWaitReq == nullptr) { return 0; }
    Msg_t* req = g.SiWaitReq;
    g.SiWaitReq = nullptr;
    g.Flags |= RRP_F_SI_WAITED;
    sxr_Send(req, RR_TASK_MBX, 0);
    return 0;
}

extern "C" u8 rrpVoid_TrsT3168Exp(void)
{
    sxs_fprintf(RR_TRC_CONN, "T3168 expires, Abnormal release without access retry\n");
    rrp_SndUlRelInd(RRP_ULREL_NO_RETRY);
    return 0;
}

// ---- WRSL: the cell change of a cell change order has its result ----

extern "C" u8 rrpWrsl_TrsConReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    rrp_Ctx_t& g = rrd.GprsCtx;
    rrp_ConnectReq_t req{};
    if (!TakeRequest(req)) { return 0; }
    // Served only once the cell change's result is in.
    if ((g.Flags & RRP_F_WRSL) == 0) {
        rrp_SendReleaseInd(RRP_PREL_REFUSED);
        rrd_FreeL3InitMsg();
        return 0;
    }
    g.Flags &= ~RRP_F_WRSL;
    rr_Cell_t* cell = ctx.MainCell;
    if (cell == nullptr || cell->ServP == nullptr || cell->ReselP == nullptr || !cell->ServP->MmAcked) {
        sxs_fprintf(RR_TRC_CONN, "RR: packet request after a cell change order on a cell MM has not taken");
        rrp_SendReleaseInd(RRP_PREL_REFUSED);
        rrd_FreeL3InitMsg();
        return RRD_STATE_VOID;
    }
    if (!rrp_AccCtrlOK(cell->ReselP->PcchStatus, req.RadioPrio)) {
        rrp_SendReleaseInd(RRP_PREL_REFUSED);
        rrd_FreeL3InitMsg();
        rrp_PCCOBack();
        return 0;
    }
    g.PFI = req.PFI;
    ctx.Mac.NbUlAllocTs = ctx.Mac.NbDlAllocTs = 0;
    // After a fall-back the access runs on the old cell as a new one would; otherwise on the
    // order's target cell.
    const bool back = (g.Flags & RRP_F_PCCO_BACK) != 0;
    rrd_L1Con_t*& con = back ? rrd.L1ConI : rrd.L1ConN;
    rrd_GiveUpL1Con(&con);
    con = rrp_NewL1Con(RRP_CONN_UL_REQ);
    if (con != nullptr && !rrp_LaunchRachProc()) { return back ? RRD_TO(RRD_ACCI) : RRD_TO(RRD_ACCN); }
    rrp_SendReleaseInd(RRP_PREL_REJECTED);
    rrd_FreeL3InitMsg();
    rrp_PCCOBack();
    return 0;
}
