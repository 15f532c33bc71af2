// L1_CCH_REQ camps a SIM on its serving cell: the cell leaves the near queue, the SIM's CCCH job
// and the CCH-control job are made ready and the SIM enters idle state; the CCH-control job then
// re-bases the frame clock and starts the CCCH jobs. L1_STOP_CH_REQ stops common channels.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_idle.h"
#include "l1_job_tools.h"
#include "l1_near.h"
#include "l1_result.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxs_io.h"

namespace {

constexpr u8 kKeptStatus = static_cast<u8>(~(L1_CELL_MONITORED | L1_CELL_FLAGGED | L1_CELL_OLD));

// The SIM's copy of its camping request (a 10-byte record owned by layer 1).
l1_CchReq_t g_cchReq[L1_SIM_COUNT];

void Free(Msg_t* msg)
{
    void* block = msg;
    _sxr_HFree(&block);
}

template <typename T>
const T& Body(Msg_t* msg)
{
    return *reinterpret_cast<const T*>(reinterpret_cast<u8*>(msg) + sizeof(MsgHead_t));
}

// Creates the slot's job, or stops it unless stopped.
void ReadyJob(u8 slot, const sxr_JbDesc_t& desc)
{
    const u8 job = l1_Ctx.Job[slot];
    if (job == L1_NO_JOB) {
        l1_Ctx.Job[slot] = sxr_NewJob(&desc);
    } else if (!l1_JobStopped(job)) {
        sxr_StopJob(job, 0, 0, FALSE);
    }
}

// The requested cell becomes the SIM's serving cell; false when there is none on that channel.
bool TakeServingCell(u32 sim, u16 arfcn)
{
    l1_Cell_t* serving = l1_Ctx.Serving[sim].Cell;
    if (serving != nullptr && l1_Ctx.State[sim] >= L1_STATE_IDLE && serving->Arfcn == arfcn) { return true; }
    l1_Cell_t* cell = l1s_RmvCellFromList(arfcn, L1S_RMV_NEAR, sim);
    if (cell == nullptr) { cell = l1s_FindCell(arfcn, FALSE, sim); }
    if (cell == nullptr) { return false; }
    if (serving != nullptr && serving != cell) {
        serving->Status &= static_cast<u8>(~L1_CELL_SERVING);
        l1s_CellBecomesOld(serving);
        l1_StopSlot(L1_BCCH_SLOT(sim), true);
        cell->Status |= L1_CELL_RECONFIRM;
        cell->Update = L1_CELL_UPDATE_SCH;
    }
    cell->Status |= L1_CELL_SERVING;
    l1_Ctx.Serving[sim].Cell = cell;
    l1_StopSlot(L1_CBCH_SLOT(sim), true);
    if (l1_Ctx.State[sim] < 3) { cell->EvtCnt = 0; }
    l1s_ResetCValue(sim);
    return true;
}

bool OwnTbf(u32 sim) { return l1_Ctx.TBFCtx != nullptr && l1_Ctx.TBFCtx->SimId == sim; }

}  // namespace

extern "C" void l1a_CchReq(Msg_t* Msg)
{
    const u32 sim = reinterpret_cast<MsgHead_t*>(Msg)->SimId;
    const l1_CchReq_t req = Body<l1_CchReq_t>(Msg);
    // A trace record holds six values: the request goes in two.
    sxs_fprintf(L1A_TRC, "L1: CCH_REQ SIM %u arfcn 0x%x mode %u tn %u group %u cause %u", static_cast<unsigned>(sim),
                req.Arfcn, req.Mode, req.Tn, req.Group, req.Cause);
    sxs_fprintf(L1A_TRC, "L1: CCH_REQ SIM %u comb %u agblk %u pamfrms %u", static_cast<unsigned>(sim),
                req.BcchSdcchComb, req.BsAgBlkRes, req.BsPaMfrms);
    Free(Msg);
    {
        CriticalSection cs;   // the frame jobs read the serving cell and the job slots
        if (!TakeServingCell(sim, req.Arfcn)) {
            sxs_fprintf(L1_ERR_TRC, "L1: CCH_REQ SIM %u: no cell on 0x%x, ignored", static_cast<unsigned>(sim), req.Arfcn);
            return;
        }
        ReadyJob(L1_CCHCONTROL_JOB, l1s_CchControlJbDesc);
        ReadyJob(L1_CCH_SLOT(sim), sim == 0 ? l1s_CchAJbDesc : l1s_CchBJbDesc);
    }
    if (OwnTbf(sim)) {
        sxs_fprintf(L1A_TRC, "L1: CCH_REQ SIM %u during a TBF: kept for later", static_cast<unsigned>(sim));
    } else {
        {
            CriticalSection cs;
            g_cchReq[sim] = req;
            l1_Ctx.CchReq[sim] = &g_cchReq[sim];
        }
        l1a_ChangeState(L1_STATE_ARG(L1_STATE_IDLE, 0), sim);
    }
    bool start = false;
    {
        CriticalSection cs;
        l1_Ctx.Serving[sim].BcchSdcchComb = req.BcchSdcchComb;
        l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        cell->Status = static_cast<u8>((cell->Status & kKeptStatus) | L1_CELL_SERVING);
        start = l1a_CheckOtherBusy(sim) == 0 && l1_Ctx.TBFCtx == nullptr;
    }
    // A started job runs at once until its first wait, with interrupts enabled.
    if (start) { sxr_StartJob(l1_Ctx.Job[L1_CCHCONTROL_JOB], reinterpret_cast<void*>(static_cast<uintptr_t>(sim))); }
}

extern "C" void l1a_StopChReq(Msg_t* Msg)
{
    const u32 sim = reinterpret_cast<MsgHead_t*>(Msg)->SimId;
    const u8 map = Body<l1_StopChReq_t>(Msg).CfgBitMap;
    Free(Msg);
    sxs_fprintf(L1A_TRC, "L1: STOP_CH_REQ SIM %u map 0x%x", static_cast<unsigned>(sim), map);
    CriticalSection cs;
    if (map & L1_STOP_CCCH) {
        l1_StopSlot(L1_CCH_SLOT(sim), true);
        l1s_InitialBox(sim, L1_BOX_PAGING);
    }
    if (map & L1_STOP_BCCH) {
        l1_StopSlot(L1_BCCH_SLOT(sim), true);
        l1s_InitialBox(sim, L1_BOX_BCCH);
    }
    if (map & L1_STOP_PCCCH) { l1_StopSlot(L1_PCCH_JOB, true); }
    if (map & L1_STOP_PBCCH) { l1_StopSlot(L1_PBCCH_JOB, true); }
    l1_CbchReq_t* cbch = l1_Ctx.CbchReq[sim];
    if (cbch != nullptr && (map & (L1_CBCH_BASIC | L1_CBCH_EXTENDED)) != 0) {
        cbch->BitMap &= static_cast<u8>(~(map & (L1_CBCH_BASIC | L1_CBCH_EXTENDED)));
        if ((cbch->BitMap & (L1_CBCH_BASIC | L1_CBCH_EXTENDED)) == 0) {
            l1_StopSlot(L1_CBCH_SLOT(sim), false);
            l1s_InitialBox(sim, L1_BOX_CBCH);
        }
    }
}
