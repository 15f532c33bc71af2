// The "RR" task's entries: the per-SIM contexts and machines, the selection of the SIM's
// context for each message and timer event, the descriptor and cell checks, and the dispatch to
// a direct handler or a machine.
#include "rr_task.h"

#include <cstring>

#include "api_task.h"
#include "cod_sets.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "itf_lap.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_mac.h"
#include "rr_idle.h"
#include "rr_plmn.h"
#include "rr_plmn_fsm.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_tim.h"

Fsm_t rrd_Fsm[RR_SIM_COUNT];
Fsm_t rri_CFsm[RR_SIM_COUNT];
Fsm_t rri_PFsm[RR_SIM_COUNT];

namespace {

constexpr u8 kRriTrcId = 0x94;
constexpr u8 kRrdTrcId = 0x95;
constexpr u8 kRrdSaveMbx[RR_SIM_COUNT] = {19, 20};
constexpr u8 kRriCSaveMbx[RR_SIM_COUNT] = {30, 31};
constexpr u8 kRriPSaveMbx[RR_SIM_COUNT] = {32, 33};
constexpr const ascii* kRrdNames[RR_SIM_COUNT] = {"rrd_FSM 0", "rrd_FSM 1"};
constexpr const ascii* kRriCNames[RR_SIM_COUNT] = {"rri_C 0", "rri_C 1"};
constexpr const ascii* kRriPNames[RR_SIM_COUNT] = {"rri_P 0", "rri_P 1"};

// A machine whose state list is given when it is built.
Fsm_t Machine(const ascii* name, u16 trcId, u8 initial, u8 saveMbx)
{
    return Fsm_t{.Name = name, .StateList = nullptr, .TrcId = trcId, .CurState = initial, .StateNb = 0,
                 .NbSavedEvt = 0, .SavMbx = saveMbx, .MainMbx = RR_TASK_MBX};
}

// The per-cell timer families and the black list fold into one event each.
u32 FoldTimerId(u32 id)
{
    if (id >= RR_PNLTY_RSL_RANGE && id <= RR_PNLTY_RSL_RANGE + 0x3FF) { return RR_PNLTY_RSL_EXP; }
    if (id >= RR_ASLEEP_RANGE && id <= RR_ASLEEP_RANGE + 0x3FF) { return RR_ASLEEP_EXP; }
    if (id >= RR_BLACK_ARFCN_LIST_EXP && id <= RR_BLACK_ARFCN_LIST_LAST) { return RR_BLACK_ARFCN_LIST_EXP; }
    return id;
}

Fsm_t* MachineFor(u16 flags, u32 sim)
{
    if ((flags & RR_IN_RRD) != 0) { return &rrd_Fsm[sim]; }
    if ((flags & RR_IN_RRI_C) != 0) { return &rri_CFsm[sim]; }
    if ((flags & RR_IN_RRI_P) != 0) { return &rri_PFsm[sim]; }
    return nullptr;
}

u32 TraceClass(u16 flags) { return (flags & RR_IN_CONN_TRC) != 0 ? RR_TRC_CONN : RR_TRC_IDLE; }

// Only a message that came on the main link in acknowledged mode has a peer waiting for RR's
// answer. The SACCH's UI frames (system information 5, 5bis, 5ter, 6, measurement orders) and
// the CCCH's blocks are broadcast: one that RR does not take in its state is simply ignored,
// else every SACCH period would draw an RR STATUS and the network would clear the link.
bool CameAcknowledged(const rr_Data_t& ctx)
{
    return ctx.RecMsg != nullptr && il_Head(ctx.RecMsg)->Id == LAP_DATA_IND;
}

}  // namespace

void rr_EndEvent(rr_Data_t& ctx)
{
    if (ctx.RecMsg != nullptr && !ctx.KeepMsg) {
        void* msg = ctx.RecMsg;
        _sxr_HFree(&msg);
    }
    ctx.RecMsg = nullptr;
    ctx.KeepMsg = FALSE;
    rr_FreeDecOut(ctx);
    if (ctx.OutMsg != nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: %s built and never sent, freed", ctx.OEvtDsc != nullptr ? ctx.OEvtDsc->Name : "?");
        void* msg = ctx.OutMsg;
        _sxr_HFree(&msg);
        ctx.OutMsg = nullptr;
    }
}

void rr_SelectSim(u32 Sim)
{
    pRRCtx = &rr_Data[Sim];
    psap_StackCfg = &sap_StackCfg[Sim];
}

rr_Data_t& rr_SelectMsg(u32 Sim, void* Msg)
{
    rr_SelectSim(Sim);
    rr_Data_t& ctx = rr_Data[Sim];
    ctx.RecMsg = static_cast<Msg_t*>(Msg);
    ctx.RecSig = nullptr;
    ctx.KeepMsg = FALSE;
    ctx.RecArfcn = RR_NO_ARFCN;
    return ctx;
}

void rr_FreeDecOut(rr_Data_t& Ctx)
{
    if (Ctx.DecOut == nullptr) { return; }
    FREE_TDchD_Data(static_cast<TDchD_Data*>(Ctx.DecOut));
    _sxr_HFree(&Ctx.DecOut);
    Ctx.DecOut = nullptr;
}

extern "C" void rr_Init(void)
{
    api_SetGsmstackStarted(1);
    for (u32 sim = 0; sim < RR_SIM_COUNT; ++sim) {
        rr_Data_t& ctx = rr_Data[sim];
        ctx = rr_Data_t{};
        ctx.SimIndex = sim;
        ctx.BandList = RR_BAND_LIST_DEFAULT;
        ctx.RecArfcn = RR_NO_ARFCN;
        std::memcpy(ctx.Rri.HPlmn, InvPlmn, sizeof ctx.Rri.HPlmn);
        std::memcpy(ctx.Rri.LRPlmn, InvPlmn, sizeof ctx.Rri.LRPlmn);
        rr_SelectSim(sim);
        rri_InitPlmnLists();
        ctx.Rri.SynchQ = _sxr_NewQueue("SynchQ", nullptr);
        rri_Init();
        rrd_Fsm[sim] = Machine(kRrdNames[sim], kRrdTrcId, RRD_STATE_VOID, kRrdSaveMbx[sim]);
        rrd_Fsm[sim].StateList = rrd_FSM;
        rrd_Fsm[sim].StateNb = RRD_STATE_NB;
        rrd_Init();
        mac_Init();
        rri_CFsm[sim] = Machine(kRriCNames[sim], kRriTrcId, RRI_C_STATE_CNULL, kRriCSaveMbx[sim]);
        rri_CFsm[sim].StateList = rri_CFSM;
        rri_CFsm[sim].StateNb = RRI_C_STATE_NB;
        rri_PFsm[sim] = Machine(kRriPNames[sim], kRriTrcId, RRI_P_STATE_PNULL, kRriPSaveMbx[sim]);
        rri_PFsm[sim].StateList = rri_PFSM;
        rri_PFsm[sim].StateNb = RRI_P_STATE_NB;
    }
    rr_SelectSim(0);
}

extern "C" void rr_ParseMsg(void* Msg)
{
    if (sxr_GetMemSize(Msg) < sizeof(MsgHead_t)) {
        sxs_fprintf(RR_TRC_ERR, "RR: message of %u octets dropped", sxr_GetMemSize(Msg));
        _sxr_HFree(&Msg);
        return;
    }
    const MsgHead_t head = *il_Head(Msg);
    const u32 sim = head.SimId & 0xFF;
    if (sim >= RR_SIM_COUNT) {
        sxs_fprintf(RR_TRC_ERR, "RR: message 0x%lx of SIM %lu dropped", static_cast<unsigned long>(head.Id),
                    static_cast<unsigned long>(sim));
        _sxr_HFree(&Msg);
        return;
    }
    if (!rrd_JudgeConfliTrsConReq(Msg)) { return; }
    rr_Data_t& ctx = rr_SelectMsg(sim, Msg);
    rr_Parse(head.Id);
    rr_EndEvent(ctx);
}

extern "C" void rr_ParseSignal(u32* Event)
{
    const u32 sim = ((Event[0] >> 30) & 2u) | ((Event[0] >> 29) & 1u);
    if (sim >= RR_SIM_COUNT) {
        sxs_fprintf(RR_TRC_ERR, "RR: timer 0x%lx dropped", static_cast<unsigned long>(Event[0]));
        return;
    }
    rr_SelectSim(sim);
    rr_Data_t& ctx = rr_Data[sim];
    // The event itself keeps its SIM bits: a machine that defers it re-posts it as it came.
    ctx.RecMsg = nullptr;
    ctx.RecSig = Event;
    ctx.KeepMsg = FALSE;
    ctx.RecArfcn = static_cast<u16>(Event[1] & 0xFFFF);
    rr_Parse(FoldTimerId(Event[0] & SXS_TIMER_ID_MASK));
    ctx.RecSig = nullptr;
    rr_EndEvent(ctx);
}

extern "C" void rr_Parse(u32 EvtId)
{
    rr_Data_t& ctx = *pRRCtx;
    const InEvtDsc_t* dsc = rr_GiveDsc(EvtId);
    ctx.IEvtDsc = dsc;
    if (dsc == nullptr) {
        // A layer-1 block's classification has said why it dropped the block, or kept silent
        // for idle filling.
        if (EvtId != L1_DATA_IND) {
            sxs_fprintf(RR_TRC_IDLE, "RR: event 0x%lx has no descriptor, dropped", static_cast<unsigned long>(EvtId));
        }
        return;
    }
    if ((dsc->Flags & RR_IN_PER_CELL) != 0) {
        if (ctx.RecArfcn == RR_NO_ARFCN && ctx.RecMsg != nullptr) {
            if (sxr_GetMemSize(ctx.RecMsg) < sizeof(MsgHead_t) + sizeof(u16)) {
                sxs_fprintf(RR_TRC_ERR, "RR: %s without its ARFCN, dropped", dsc->Name);
                return;
            }
            std::memcpy(&ctx.RecArfcn, reinterpret_cast<u8*>(ctx.RecMsg) + sizeof(MsgHead_t), sizeof(u16));
        }
        ctx.RecCell = rri_FindCell(ctx.RecArfcn);
        if (ctx.RecCell == nullptr) {
            sxs_fprintf(TraceClass(dsc->Flags), "RR: %s for ARFCN 0x%x, which has no cell, dropped", dsc->Name,
                        ctx.RecArfcn);
            return;
        }
        sxs_fprintf(TraceClass(dsc->Flags), "<-- <%s> on Arfcn 0x%x\n", dsc->Name, ctx.RecArfcn);
    } else {
        sxs_fprintf(TraceClass(dsc->Flags), "<-- <%s> \n", dsc->Name);
    }
    rr_ProcessEvt();
}

extern "C" void rr_ProcessEvt(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const InEvtDsc_t* dsc = ctx.IEvtDsc;
    ctx.KeepMsg = (dsc->Flags & RR_IN_KEEP) != 0;
    if (dsc->Func.Handler != nullptr) {
        dsc->Func.Handler();
        return;
    }
    Fsm_t* fsm = MachineFor(dsc->Flags, ctx.SimIndex);
    if (fsm == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: %s goes to no machine, dropped", dsc->Name);
        ctx.KeepMsg = FALSE;
        return;
    }
    ctx.Fsm = fsm;
    if (fsm->StateList == nullptr) {
        sxs_fprintf(TraceClass(dsc->Flags), "RR: %s: %s has no state table, event dropped", fsm->Name, dsc->Name);
        ctx.KeepMsg = FALSE;
        return;
    }
    if (fsm_Run(fsm, dsc)) { return; }
    // Nothing took the event: a message meant to be kept has no owner but RR.
    ctx.KeepMsg = FALSE;
    if ((dsc->Flags & RR_IN_AIR) != 0 && rrd_Fsm[ctx.SimIndex].CurState == RRD_STATE_COND && CameAcknowledged(ctx)) {
        ctx.Rrd.GsmCtx.RrNwCause = RR_CAUSE_NOT_COMPATIBLE;
        rr_SndStatus();
        sxs_Raise(RR_TRC_ERR, "RR: %s not compatible with the protocol state", dsc->Name);
    }
}

// ---- Transitions and handlers shared by the machines ----

extern "C" u8 rr_TrsnEmpty(void) { return 0; }

extern "C" u8 rr_TrsnSaveEvt(void)
{
    fsm_Save(pRRCtx->Fsm, false, pRRCtx->RecSig);
    return 0;
}

extern "C" u8 rr_TrsnSaveMsg(void)
{
    if (pRRCtx->Rri.CalibMode) { return 0; }
    fsm_Save(pRRCtx->Fsm, true, pRRCtx->RecMsg);
    pRRCtx->KeepMsg = TRUE;
    return 0;
}

void rr_RunMachine(Fsm_t& fsm)
{
    pRRCtx->Fsm = &fsm;
    if (fsm.StateList == nullptr) {
        sxs_fprintf(RR_TRC_IDLE, "RR: %s: %s has no state table, event dropped", fsm.Name, pRRCtx->IEvtDsc->Name);
        return;
    }
    (void)fsm_Run(&fsm, pRRCtx->IEvtDsc);
}

extern "C" void rr_DispatchCellRsp(void)
{
    rr_RunMachine(rri_CFsm[pRRCtx->SimIndex]);
    rr_RunMachine(rrd_Fsm[pRRCtx->SimIndex]);
}

extern "C" void rr_DispatchCon(void)
{
    rr_RunMachine(rri_CFsm[pRRCtx->SimIndex]);
    rr_RunMachine(rri_PFsm[pRRCtx->SimIndex]);
}

// ---- Timers ----

namespace {

u32 ForSim(u32 id) { return sxs_TimerIdForSim(id, pRRCtx->SimIndex); }

}  // namespace

extern "C" void rr_StartTimer(u32 Period, u32 Id, void* Data, BOOL ReStart, u8 Mbx)
{
    sxs_StartTimer(Period, ForSim(Id), Data, ReStart, Mbx);
}

extern "C" BOOL rr_StopTimer(u32 Id, void* Data, u8 Mbx) { return sxs_StopTimer(ForSim(Id), Data, Mbx); }

extern "C" u32 rr_ExistTimer(u32 Id) { return sxs_ExistTimer(ForSim(Id)); }

extern "C" BOOL rr_StopAllTimer(u32 Id, void* Data, u8 Mbx)
{
    u32 family = 0;
    if (Id == RR_PNLTY_RSL_EXP) { family = RR_PNLTY_RSL_RANGE; }
    if (Id == RR_ASLEEP_EXP) { family = RR_ASLEEP_RANGE; }
    if (family == 0) { return sxs_StopAllTimer(ForSim(Id), Data, Mbx); }
    // Every cell's instance at once: the ARFCN is in the identifier's low ten bits.
    const sxr_Timer_t key{.Ctx = ForSim(family), .Msk = 0xFFFFFC00u, .Id = 0, .Idx = 0};
    return sxr_DeleteTimer(&key, nullptr, TRUE, SXR_REGULAR_TIMER) != 0 ? TRUE : FALSE;
}

const sxs_TaskParse_t rr_TaskParse{rr_Init, rr_ParseMsg, rr_ParseSignal, RR_TASK_MBX};
