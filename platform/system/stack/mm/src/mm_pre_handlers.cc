// The pre-handlers of stack start, classmark change, SIM update confirmation and cell
// indication: they update the SIM's context before (or instead of) the machines.
#include <cstring>

#include "api_msg.h"
#include "api_task.h"
#include "itf_il.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_sim_io.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "msg_head.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

// The body of the message in hand when it holds at least `size` octets, else NULL (traced).
const u8* BodyAtLeast(u16 size)
{
    void* msg = pMMCtx->IMsg;
    if (msg == nullptr || sxr_GetMemSize(msg) < sizeof(MsgHead_t) + size) {
        sxs_fprintf(MM_TRC_ERR, "MM: %s shorter than its body, dropped", pMMCtx->IEvtDsc->Name);
        return nullptr;
    }
    return reinterpret_cast<const u8*>(il_Head(msg) + 1);
}

}  // namespace

extern "C" void mm_StkStartReq(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    sxr_Link(ctx.IMsg);
    sxr_Send(ctx.IMsg, MM_RR_MBX, 0);
    mm_SwitchOffClear();
    if (mmc_Fsm[ctx.SimId].CurState == MMC_STATE_BYTE_NULL && mmp_Fsm[ctx.SimId].CurState == MMP_STATE_BYTE_NULL) {
        std::memcpy(&ctx.CellInd.Lai[3], LaiInvalid, sizeof LaiInvalid);
        ctx.CellInd.AvailableServ = 0;
        if (ctx.mmActif != 0) { sxs_fprintf(MM_TRC_MMC, "Start Actif 0x%x", ctx.mmActif); }
        ctx.mmActif = 0;
    } else {
        sxs_fprintf(MM_TRC_MMC, "StartReq with MM not NULL");
    }
}

extern "C" void mm_StkStopReq(void)
{
    // The machines read the body themselves (a short one as a stop without power-off); here only
    // a switch-off's time starts, and the detaches' results start afresh unless one is running.
    mm_Ctxt_t& ctx = *pMMCtx;
    if (ctx.mmcCtx.CurProc != MMC_PROC_DETACH) { ctx.mmcCtx.StopDetach = API_DETACH_NONE; }
    if (ctx.mmpCtx.CurProc != MMP_CUR_PROC_DETACH) { ctx.mmpCtx.StopDetach = API_DETACH_NONE; }
    void* msg = pMMCtx->IMsg;
    if (msg != nullptr && sxr_GetMemSize(msg) >= sizeof(MsgHead_t) + sizeof(api_StopReq_t) &&
        reinterpret_cast<const api_StopReq_t*>(il_Head(msg) + 1)->PowerOff != 0) {
        mm_SwitchOffBegin();
    }
}

extern "C" void mm_CmkInd(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (const u8* cm2 = BodyAtLeast(2); cm2 != nullptr) { std::memcpy(ctx.CellInd.Classmark2, cm2, 2); }
    ctx.IEvtDsc = nullptr;
}

extern "C" void mm_SimUpdBinCnf(void)
{
    if (const u8* cnf = BodyAtLeast(2); cnf != nullptr && cnf[0] != 0x90) {
        sxs_fprintf(MM_TRC_MMC, "MM: SIM write refused, status %02x %02x", cnf[0], cnf[1]);
        mm_SndSimErrInd(MM_SIM_ERR_FILE);
    }
    pMMCtx->IEvtDsc = nullptr;
}

extern "C" void mm_CellInd(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    const u8* body = BodyAtLeast(sizeof(rr_CellInd_t));
    if (body == nullptr) {
        ctx.IEvtDsc = nullptr;
        return;
    }
    rr_CellInd_t ind;
    std::memcpy(&ind, body, sizeof ind);
    if ((ind.AvailableServ & RR_SERV_GPRS_PENDING) != 0) {
        ctx.IEvtDsc = &mmp_GprsPendingEvt;
        return;
    }
    if (ctx.mmcCtx.bStopLu && mm_CheckTestSim(ctx.SimId)) {
        ctx.IEvtDsc = nullptr;
        return;
    }
    if (mmc_PrepMsg(&mm_ORrCellRsp, false, 0)) {
        std::memcpy(mm_OutBody(), &ind.Arfcn, sizeof ind.Arfcn);
        mm_SendMsg(MM_RR_MBX);
    }
    ctx.OldCellInd = ctx.CellInd;
    ctx.CellInd = ind;
    const mm_sim_t& s = ctx.mmsimIf;
    sxs_fprintf(MM_TRC_MMC, "MM SIM %lu: cell LAC %02x%02x serv 0x%x, SIM LAC %02x%02x LocUp %u status 0x%x",
                static_cast<unsigned long>(ctx.SimId), ind.Lai[3], ind.Lai[4], ind.AvailableServ, s.Lai[3], s.Lai[4],
                s.LocUpStatus, s.SimStatus);
    if (ind.NMO != 0) { ctx.mmpCtx.FlagsProc &= static_cast<u16>(~MMP_PROC_CS_WAITS_COMBINED); }
}
