// The "Layer 1" task: its start, and the dispatch of the L1_ requests of RR, the GPRS MAC,
// LAPDm, CB and RLU to their handlers. A handler owns the message: it frees it or keeps it as a
// job's data or a stored request.
#include <array>

#include "hal_critical_section.h"
#include "l1.h"
#include "l1_dedicated.h"
#include "l1_idle.h"
#include "l1_monitor.h"
#include "l1_packet.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "pal_init.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "sxr_tls.h"
#include "sxs_rmt.h"

// The entry points the task framework calls for Layer 1, and the route from a request to its
// handler. l1a_Init hooks the frame and DSP interrupts, fills l1_Ctx, makes the lasting jobs and
// starts the near job; it has to run before a request is parsed. l1a_MsgParse then holds off
// sleep, wakes the frame clock if needed, checks the SIM and looks the identifier up in kRoutes.
// The small handlers here only store a setting or a pending request in l1_Ctx, under a critical
// section where the packet jobs touch the same fields.
const sxs_TaskParse_t l1_TaskParse = {l1a_Init, l1a_MsgParse, l1a_TimerParse, L1_MBX};

namespace {

// _sxr_HFree takes the address of a pointer, so it gets a local copy; the caller's own pointer is
// left as it was and must not be used afterwards.
void freeMsg(Msg_t* msg)
{
    void* block = msg;
    _sxr_HFree(&block);
}

// The body starts right after the MsgHead_t. Neither identifier nor length is checked, so the
// caller must name the type that matches the request. The reference points into the message and
// ends with freeMsg.
template <typename T>
const T& bodyOf(const Msg_t* msg)
{
    return *reinterpret_cast<const T*>(static_cast<const u8*>(static_cast<const void*>(msg)) + sizeof(MsgHead_t));
}

const MsgHead_t& headOf(const Msg_t* msg) { return *static_cast<const MsgHead_t*>(static_cast<const void*>(msg)); }

// Packet common control channels are not served.
void noEffect(Msg_t* msg) { freeMsg(msg); }

// The routed handler must dispose of the message; l1a_HighBandChangeReq leaves that to this
// wrapper.
void highBandChange(Msg_t* msg)
{
    l1a_HighBandChangeReq(msg);
    freeMsg(msg);
}

// SimId can index AdjReport unchecked because l1a_MsgParse has already refused values from
// L1_SIM_COUNT up.
void adjCellReport(Msg_t* msg)
{
    const u32 sim = headOf(msg).SimId;
    l1_Ctx.AdjReport[sim] = bodyOf<l1_AdjCellReportReq_t>(msg).Start;
    sxs_fprintf(L1A_TRC, "L1: SIM %u adjacent-cell reports %u", static_cast<unsigned>(sim), l1_Ctx.AdjReport[sim]);
    freeMsg(msg);
}

void pdataPurge(Msg_t* msg)
{
    sxs_fprintf(L1A_TRC, "L1: purge of the packet data blocks asked");
    {
        CriticalSection cs;   // the packet jobs clear the bits once done
        // Bit 0 asks for the purge. l1a_TBFRelReq also tests it before it frees a TBF context that
        // never got on the air.
        l1_Ctx.PDataPurgeReq |= 1;
    }
    freeMsg(msg);
}

// Two discard requests may wait: the one being served and the next.
void txDiscard(Msg_t* msg)
{
    // The first free place keeps the message itself, so it is not freed here. With both places
    // taken the new request is dropped and the pending ones stay as they are.
    sxs_fprintf(L1A_TRC, "L1: discard of uplink blocks asked");
    CriticalSection cs;
    if (l1_Ctx.TxDiscardReq == nullptr) {
        l1_Ctx.TxDiscardReq = msg;
    } else if (l1_Ctx.NextTxDiscardReq == nullptr) {
        l1_Ctx.NextTxDiscardReq = msg;
    } else {
        sxs_fprintf(L1_ERR_TRC, "L1: a third discard request while two are pending, freed");
        freeMsg(msg);
        return;
    }
    // Bit 1 is set only once a request is stored, in the same critical section, so a packet job
    // that sees the bit also finds the message.
    l1_Ctx.PDataPurgeReq |= 2;
}

void gprsTestMode(Msg_t* msg)
{
    const u8 mode = bodyOf<l1_GprsTestModeReq_t>(msg).TestMode;
    sxs_fprintf(L1A_TRC, "L1: GPRS test mode %u", mode);
    // The mode lives in the TBF context: without one the request has no effect and is not
    // remembered for a later TBF.
    if (l1_Ctx.TBFCtx != nullptr) { l1_Ctx.TBFCtx->GprsTestMode = mode; }
    freeMsg(msg);
}

struct Route {
    u32 id;
    void (*handler)(Msg_t*);
};

// An entry hands the message over to its handler for good. A new request needs a line here,
// otherwise l1a_MsgParse frees it as unknown.
constexpr std::array kRoutes = {
    Route{L1_INIT_REQ, l1a_InitReq},
    Route{L1_POWER_REQ, l1a_PowerReq},
    Route{L1_SYNCH_REQ, l1a_SynchReq},
    Route{L1_STOP_SYNCH_REQ, l1a_StopSynchReq},
    Route{L1_SYNCH_UPDATE_REQ, l1a_SynchUpdateReq},
    Route{L1_CCH_REQ, l1a_CchReq},
    Route{L1_STOP_CH_REQ, l1a_StopChReq},
    Route{L1_BCCH_REQ, l1a_BcchReq},
    Route{L1_BCCH_MODE_REQ, l1a_BcchModeReq},
    Route{L1_CBCH_REQ, l1a_CbchReq},
    Route{L1_CBCH_SKIP_REQ, l1a_CbchSkipReq},
    Route{L1_PCCH_REQ, noEffect},
    Route{L1_PBCCH_REQ, noEffect},
    Route{L1_MONITOR_REQ, l1a_MonitorReq},
    Route{L1_EXTD_MONITOR_REQ, l1a_ExtdMonitorReq},
    Route{L1_NC_MONITOR_REQ, l1a_NcMonitorReq},
    Route{L1_PMEAS_CTRL_REQ, l1a_PMeasCtrlReq},
    Route{L1_HIGBAND_CHANGE_REQ, highBandChange},
    Route{L1_ADJ_CELL_REPORT_REQ, adjCellReport},
    Route{L1_RACHON_REQ, l1a_RachOnReq},
    Route{L1_RACHOFF_REQ, l1a_RachOffReq},
    Route{L1_RACHUPDT_REQ, l1a_RachUpdtReq},
    Route{L1_CONNECT_REQ, l1a_ConnectReq},
    Route{L1_CELLOPTUPDT_REQ, l1a_CellOptUpdtReq},
    Route{L1_FREQ_REDEF_REQ, l1a_FreqRedefReq},
    Route{L1_CIPHER_REQ, l1a_CipherReq},
    Route{L1_CHAN_MODE_MODIFY_REQ, l1a_ChanModeModifyReq},
    Route{L1_RELEASE_REQ, l1a_ReleaseReq},
    Route{L1_PHY_INFO_REQ, l1a_PhyInfoReq},
    Route{L1_SET_TEST_LOOP_REQ, l1a_SetTestLoopReq},
    Route{L1_TBF_CFG_REQ, l1a_TBFCfgReq},
    Route{L1_PWRCTRL_TA_REQ, l1a_PwrCtrlTAReq},
    Route{L1_PDCH_REL_REQ, l1a_PDCHRelReq},
    Route{L1_TBF_REL_REQ, l1a_TBFRelReq},
    Route{L1_MAC_FIXED_UPDT_REQ, l1a_MacFixedUpdtReq},
    Route{L1_PS_DATA_REQ, l1a_PSDataReq},
    Route{L1_CHN_QUALITY_REQ, l1a_ChnQualityReq},
    Route{L1_PDATA_PURGE_REQ, pdataPurge},
    Route{L1_TX_DISCARD_REQ, txDiscard},
    Route{L1_GPRS_TEST_MODE_REQ, gprsTestMode},
};

// The 19 cells of a SIM chained free, none active.
void chainCells(u32 sim)
{
    // Each cell points to the next index and the last one ends the chain: with 19 cells, 0 leads
    // to 1, 17 to 18, and 18 holds L1_NO_CELL. FreeCell then enters the chain at 0.
    for (u8 i = 0; i < L1_NB_CELL; ++i) {
        l1_Cell_t& cell = l1_Ctx.Cell[sim][i];
        cell.Idx = i;
        cell.Next = i + 1 == L1_NB_CELL ? L1_NO_CELL : static_cast<u8>(i + 1);
        cell.Status = 0;
    }
    l1_Ctx.FreeCell[sim] = 0;
    l1_Ctx.ActiveCell[sim] = L1_NO_CELL;
}

// Adapters between the void pointers sxr_SetRxTxRmtMsg expects and the typed conversion functions.
void* convTx(void* msg) { return itf_ConvTxRmtMsg(static_cast<Msg_t*>(msg)); }
void* convRx(void* msg) { return itf_ConvRxRmtMsg(static_cast<Msg_t*>(msg)); }

}  // namespace

// Shared with L1_INIT_REQ, which gives a SIM its cells back.
void l1_ChainCells(u32 sim) { chainCells(sim); }

// Remote messages need no conversion in either direction: the same pointer comes back.
extern "C" Msg_t* itf_ConvTxRmtMsg(Msg_t* Msg) { return Msg; }
extern "C" Msg_t* itf_ConvRxRmtMsg(Msg_t* Msg) { return Msg; }

extern "C" void l1a_Init(void)
{
    sxr_RandomInit(nullptr);
    pal_Initialisation(PAL_INIT_GLOBAL, L1_INIT_BANDMAP);
    pal_RfWakeUp();
    _sxs_SetFnStamp(&l1_Ctx.Fn, 0);

    pal_SetUsrVector(PAL_FINT_IRQ, l1s_FrameInterrupt);
    pal_SetUsrVector(PAL_DSP_IRQ, l1s_DspIrq);
    pal_SetUsrVectorMsk(PAL_FINT_IRQ, 1);
    pal_SetUsrVectorMsk(PAL_DSP_IRQ, MBOX_DSP_PCH_READY | MBOX_DSP_USF_READY | MBOX_DSP_EQUALIZATION_COMPLETE);

    CriticalSection cs;   // the frame interrupt reads the context from now on
    // The clearing must come before the rest of the set-up, which would otherwise be wiped, and
    // stays under the critical section because the frame interrupt is already hooked.
    l1_Ctx = {};
    for (u32 sim = 0; sim < L1_SIM_COUNT; ++sim) {
        chainCells(sim);
        l1_Ctx.CellList[sim][L1_NEAR_CELLS] = _sxr_NewQueue("L1 near cells list.", nullptr);
        l1_Ctx.CellList[sim][L1_OLD_CELLS] = _sxr_NewQueue("L1 old cells list.", nullptr);
    }
    l1s_NewTxQueues();

    // Every slot is marked empty before the three jobs below take theirs; the other way round
    // their numbers would be lost.
    for (u8& slot : l1_Ctx.Job) { slot = L1_NO_JOB; }
    // The monitoring jobs are only made here, not started. They stay allocated until a job-map
    // restart, which restartable() allows for these slots.
    l1_Ctx.Job[L1_MONITORING_JOB] = sxr_NewJob(&l1s_MonitoringAJbDesc);
    l1_Ctx.Job[L1_MONITORING_B_JOB] = sxr_NewJob(&l1s_MonitoringBJbDesc);
    l1_Ctx.Job[L1_NEAR_JOB] = sxr_NewJob(&l1s_NearJbDesc);

    for (u32 sim = 0; sim < L1_SIM_COUNT; ++sim) {
        l1_Ctx.CchReq[sim] = nullptr;
        l1_Ctx.CchQbOf[sim] = L1_NO_QB;
        l1_Ctx.CchFnOf[sim] = L1_NO_FN;
        for (u32& fn : l1_Ctx.ComBox.AimFn[sim]) { fn = L1_NO_FN; }
        l1_Ctx.State[sim] = L1_STATE_NULL;
        l1_Ctx.SubState[sim] = 0;
        l1_Ctx.RxQulity[sim] = 2;
        l1_Ctx.BlockSnr[sim] = 0;
        l1_Ctx.NewHighBand[sim] = 0;
    }
    l1_Ctx.ComBox.Owner = L1_COMBOX_FREE;
    l1_Ctx.TCHTestMode = L1_NO_TCH_TEST;
    // While Sleep is not 0, l1a_MsgParse resumes the frame clock before it handles a request.
    l1_Ctx.Sleep = 1;
    l1_Ctx.SamePCS = true;
    sxr_SetRxTxRmtMsg(convTx, convRx);
    l1_Ctx.SleepEnable = 1;
    // Started last, because a started job runs at once until its first wait and may read the
    // context filled above.
    sxr_StartJob(l1_Ctx.Job[L1_NEAR_JOB], nullptr);
}

extern "C" void l1a_MsgParse(void* Msg)
{
    auto* msg = static_cast<Msg_t*>(Msg);
    // Sleep stays disabled while the request is handled. No path below returns early, so it is
    // enabled again at the end even for a refused request.
    l1_Ctx.SleepEnable = 0;
    if (l1_Ctx.Sleep != 0) {
        // The frame clock is suspended: run it again before the request changes the job set.
        pal_FintResume();
        sxr_Sleep(L1_RESUME_TICKS);
    }
    const MsgHead_t& head = headOf(msg);
    const Route* route = nullptr;
    for (const Route& r : kRoutes) {
        // The scan goes through the whole table without stopping, so if an identifier were listed
        // twice the later entry would win.
        if (r.id == head.Id) { route = &r; }
    }
    // The SIM is checked before the route is used, since handlers index per-SIM arrays with it.
    if (head.SimId >= L1_SIM_COUNT) {
        sxs_fprintf(L1_ERR_TRC, "L1: request 0x%x for SIM %u refused", static_cast<unsigned>(head.Id),
                    static_cast<unsigned>(head.SimId));
        freeMsg(msg);
    } else if (route == nullptr) {
        sxs_fprintf(L1_ERR_TRC, "L1: unknown request 0x%x freed", static_cast<unsigned>(head.Id));
        freeMsg(msg);
    } else {
        // The handler may have freed the message when it returns, so neither msg nor head may be
        // read after this call.
        route->handler(msg);
    }
    l1_Ctx.SleepEnable = 1;
}

extern "C" void l1a_TimerParse(u32* Evt)
{
    // Only the first word is traced; no state changes.
    sxs_fprintf(L1_ERR_TRC, "L1: unexpected timer event 0x%x ignored", static_cast<unsigned>(Evt[0]));
}
