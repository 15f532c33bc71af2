// L1_INIT_REQ: the SIM's layer 1 back to null state with everything it held freed, and its band
// map; a repeated request for an initialised SIM only updates the band map.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_job_tools.h"
#include "l1_packet.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_tksd.h"

void l1_ChainCells(u32 sim);

namespace {

constexpr u8 kTotalInitResetXcv = 1;
constexpr u8 kTotalInitOnSiteCalib = 2;

void freeStored(Msg_t*& msg)
{
    void* block = msg;
    msg = nullptr;
    if (block != nullptr) { _sxr_HFree(&block); }
}

template <typename T>
void freeStoredBody(T*& body)
{
    // Stored bodies live in their request's message, right after its head.
    if (body == nullptr) { return; }
    void* block = reinterpret_cast<u8*>(body) - sizeof(MsgHead_t);
    body = nullptr;
    _sxr_HFree(&block);
}

bool ownedBySim(u8 slot, u32 sim)
{
    const u8 job = l1_Ctx.Job[slot];
    if (job == L1_NO_JOB) { return false; }
    const auto* head = static_cast<const MsgHead_t*>(sxr_GetJobParam(job));
    return head != nullptr && head->SimId == sim;
}

void stopNearJob()
{
    const u8 near = l1_Ctx.Job[L1_NEAR_JOB];
    if (near != L1_NO_JOB && !l1_JobStopped(near)) { sxr_StopJob(near, 0, 0, FALSE); }
}

// The SIM's common channels, the CCH control job and its power job go before the physical
// layer is initialised again.
void stopBeforePhysicalInit(u32 sim)
{
    CriticalSection cs;
    l1_StopSlot(L1_CCH_SLOT(sim), true);
    l1_StopSlot(L1_BCCH_SLOT(sim), true);
    l1_StopSlot(L1_CBCH_SLOT(sim), true);
    stopNearJob();
    l1_StopSlot(L1_CCHCONTROL_JOB, true);
    if (ownedBySim(L1_POWER_JOB, sim)) { l1_StopSlot(L1_POWER_JOB, true); }
}

BOOL purgeOne(void*, void* msg) { return l1s_QueuePurge(0, msg); }
void purge(u8 queue) { (void)sxr_QueuePurge(nullptr, purgeOne, TRUE, queue); }
// The cell lists hold cells of the table, not blocks: they are emptied, nothing is freed.
BOOL purgeCell(void*, void* cell) { return l1s_CellListPurge(0, static_cast<l1_Cell_t*>(cell)); }
void purgeCells(u8 queue) { (void)sxr_QueuePurge(nullptr, purgeCell, TRUE, queue); }

void stopEverythingOfSim(u32 sim)
{
    CriticalSection cs;
    stopNearJob();
    l1_StopSlot(L1_CCH_SLOT(sim), true);
    l1_StopSlot(L1_BCCH_SLOT(sim), true);
    l1_StopSlot(L1_CBCH_SLOT(sim), true);
    l1_StopSlot(L1_MONITORING_SLOT(sim), true);
    if (ownedBySim(L1_POWER_JOB, sim)) { l1_StopSlot(L1_POWER_JOB, true); }
    if (ownedBySim(L1_RACH_JOB, sim)) { l1_StopSlot(L1_RACH_JOB, true); }
    if (ownedBySim(L1_CONNECT_JOB, sim)) {
        l1_StopSlot(L1_CONNECT_JOB, true);
        l1_StopSlot(L1_HO_JOB, true);
        l1_StopSlot(L1_HO_ACCESS_JOB, true);
    }
    if (l1_Ctx.TBFCtx != nullptr && l1_Ctx.TBFCtx->SimId == sim) {
        for (u8 slot = L1_UL_TBF_SETUP_JOB; slot <= L1_PTCCH_JOB; ++slot) { l1_StopSlot(slot, true); }
    }
}

void dropStoredRequests(u32 sim)
{
    if (l1_Ctx.MemPwrReq[0] != nullptr && static_cast<const MsgHead_t*>(static_cast<void*>(l1_Ctx.MemPwrReq[0]))->SimId == sim) {
        freeStored(l1_Ctx.MemPwrReq[0]);
        --l1_Ctx.NbPwrReq;
        l1_Ctx.MemPwrBitmap &= static_cast<u8>(~1u);
    }
    freeStored(l1_Ctx.MonitorReq[sim]);
    freeStored(l1_Ctx.MemMonitorReq[sim]);
    freeStored(l1_Ctx.ExtdMonitorReq[sim]);
    freeStoredBody(l1_Ctx.PMeasCtrlReq[sim]);
    freeStored(l1_Ctx.PBcchReq[sim]);
}

void restartJobs(u32 sim)
{
    const u8 slot = L1_MONITORING_SLOT(sim);
    const sxr_JbDesc_t& desc = sim == 0 ? l1s_MonitoringAJbDesc : l1s_MonitoringBJbDesc;
    if (sim == 1) { l1_Ctx.SkipFrameEndEvt[0] = false; }
    l1_Ctx.Job[slot] = sxr_NewJob(&desc);
    sxr_StartJob(l1_Ctx.Job[slot], reinterpret_cast<void*>(static_cast<uintptr_t>(sim)));
    const u8 near = l1_Ctx.Job[L1_NEAR_JOB];
    if (l1_JobStopped(near)) {
        sxr_StartJob(near, sxr_GetJobParam(near));
    } else {
        l1_ResetJob(near);
    }
}

}  // namespace

extern "C" void l1a_InitReq(Msg_t* Msg)
{
    const auto* head = static_cast<const MsgHead_t*>(static_cast<void*>(Msg));
    const auto& req = *reinterpret_cast<const l1_InitReq_t*>(head + 1);
    const u32 sim = head->SimId;
    const u32 other = sim ^ 1u;
    l1_Ctx.BandMap[sim] = l1a_BandMapOfInitReq(req.BandMap);
    sxs_fprintf(L1A_TRC, "L1: init SIM %u bands 0x%x -> 0x%x, total %u", static_cast<unsigned>(sim), req.BandMap,
                l1_Ctx.BandMap[sim], req.TotalInit);

    const u8 pcs = l1_Ctx.BandMap[sim] & L1_RFBAND_PCS1900;
    if (l1_Ctx.BandMap[other] != 0 && (l1_Ctx.BandMap[other] & L1_RFBAND_PCS1900) != pcs) {
        l1_Ctx.SamePCS = false;   // the SIMs disagree: each window sets its own band
    } else {
        if (l1_Ctx.BandMap[other] != 0 || sim != 0) { l1_Ctx.SamePCS = true; }
        l1_Ctx.NewHighBand[0] = 0;
        l1_Ctx.NewHighBand[1] = 0;
        pal_SetPcsFlag(pcs != 0);
    }

    if (l1_Ctx.InitDone[sim] == 1 && req.TotalInit == 0) {
        void* block = Msg;
        _sxr_HFree(&block);
        return;
    }

    if (l1_Ctx.State[other] == L1_STATE_NULL) {
        SpeedupNearList = 0;
        stopBeforePhysicalInit(sim);
        sxr_Sleep(L1_RESUME_TICKS);   // let the running frame's windows end
        if (req.TotalInit == kTotalInitResetXcv) {
            pal_Initialisation(PAL_INIT_ASYNCHRO_WITH_RESETXCV, l1_Ctx.BandMap[sim]);
        } else if (req.TotalInit == kTotalInitOnSiteCalib) {
            l1_Ctx.CalibMode = true;
            pal_Initialisation(PAL_INIT_ASYNCHRO_WITH_ONSITE_CALIB, l1_Ctx.BandMap[sim]);
        } else {
            pal_Initialisation(PAL_INIT_ASYNCHRO, l1_Ctx.BandMap[sim]);
        }
    }

    purgeCells(l1_Ctx.CellList[sim][L1_NEAR_CELLS]);
    purgeCells(l1_Ctx.CellList[sim][L1_OLD_CELLS]);
    // The other SIM's connection keeps its transmit queues.
    if (l1_Ctx.State[other] != L1_STATE_DEDICATED) {
        purge(l1_Sapi0FacchQueue);
        purge(l1_Sapi3Queue);
    }
    if (l1_Ctx.State[other] != L1_STATE_PACKET) {
        purge(l1_PCtrlQueue);
        purge(l1_PDataQueue);
    }
    if (l1_Ctx.NbPSJob[sim] != 0) { sxr_StopJob(0, L1_PS_JOB_ID, 0x0F, TRUE); }

    stopEverythingOfSim(sim);
    dropStoredRequests(sim);
    {
        CriticalSection cs;
        l1_Ctx.State[sim] = L1_STATE_NULL;
        l1_Ctx.SubState[sim] = 0;
        // Initialised in a transfer or a call, the SIM's channel jobs are gone: the restarted near
        // job must not wait for their word on the coming frame, which would hold the frame open.
        l1_Ctx.NearMode = l1_NearModeOf(sim);
        l1_ChainCells(sim);
        l1_Ctx.CchReq[sim] = nullptr;
        l1_Ctx.CchQbOf[sim] = L1_NO_QB;
        l1_Ctx.CchFnOf[sim] = L1_NO_FN;
        l1_Ctx.ServMeasCfg[sim] = {};
        l1_Ctx.ServMeasCfg[sim].TA = L1_TA_UNKNOWN;   // set by the channels that hold one
        // The SIM's network-controlled report timer ends with its monitoring job, deleted below.
        l1_Ctx.Serving[sim] = {};
    }
    restartJobs(sim);

    l1_Ctx.CDacOffset[sim] = 0;
    l1_Ctx.AfcOffset[sim] = 0;
    l1_Ctx.AfcLocked[sim] = 0;
    for (u32& fn : l1_Ctx.ComBox.AimFn[sim]) { fn = L1_NO_FN; }
    if (l1_Ctx.ComBox.Owner != L1_COMBOX_FREE && (l1_Ctx.ComBox.Owner & 0x0F) == sim) {
        l1_Ctx.ComBox.Owner = L1_COMBOX_FREE;
    }
    l1_Ctx.RxQulity[sim] = 2;
    l1_Ctx.BlockSnr[sim] = 0;
    l1_Ctx.GoodBlockCount[sim] = 0;
    l1_Ctx.AdjReport[sim] = 0;
    l1_Ctx.InitDone[sim] = 1;
    void* block = Msg;
    _sxr_HFree(&block);
}
