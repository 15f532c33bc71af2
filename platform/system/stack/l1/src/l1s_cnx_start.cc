// The common start and end of the connection jobs, the switch to the second frequency set at the
// starting time, and the stepping of the transmit power towards the ordered level.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_idle_internal.h"
#include "l1_job_tools.h"
#include "l1_monitor.h"
#include "l1_near.h"
#include "l1_packet.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

using namespace l1sync;

namespace {

constexpr u16 kFreqTimerOffset = 256;
constexpr u16 kPwrTimerOffset = 0x300;
constexpr u16 kPwrStepFrames = 13;   // one 2 dB step per 13 frames (TS 45.008 4.7)

l1s_CnxCtx_t g_cnxCtx[2];            // the running channel's and a new one's beside it
const l1_ConnectReq_t* g_ctxOwner[2];   // the request each context serves

u16 firstCarrier(const l1_ConnectReq_t& req)
{
    const l1_FreqParam_t* fp = req.FreqParam[0];
    return fp != nullptr && fp->NbArfcn > 0 ? fp->MA[0] : req.Arfcn;
}

void sendConnectCnf(u32 sim, u32 otd)
{
    void* msg = NewMsg(L1_CONNECT_CNF, sim, sizeof(l1_ConnectCnf_t));
    *MsgBody<l1_ConnectCnf_t>(msg) = {.Otd = otd, .FrqParIdx = 0, .Pad = {}};
    sxr_Send(msg, kRrMbx, 0);
}

u8 connectionJob() { return l1_Ctx.Job[L1_CONNECT_JOB]; }

void newFrequencyCallback(void* req) { l1s_SetNewFrequencyParam(static_cast<l1_ConnectReq_t*>(req)); }
// A step of the power control is pending: a new order changes its target, not its pace.
bool g_powerStepPending;
void powerStepCallback(void* ctx)
{
    g_powerStepPending = false;
    l1s_TxPwrCtrlTimer(static_cast<l1s_TxPwrCtx_t*>(ctx));
}

// The counters the BCPU ciphers with: the cell's frame number of the channel's timeslot in the
// next frame. Once the cell is the time base, the layer's frame starts at that timeslot: the
// cell's next frame (FnOf 1) begins only at the end of the layer's frame, after the timeslot.
void giveGsmCounters(const l1_Cell_t& cell, u8 tn)
{
    const u32 fn = l1idle::CellFrameOf(cell, tn, l1s_FnAdd(l1_Ctx.Fn, 1));
    pal_GsmCounters_t c {.T1 = static_cast<UINT16>(fn / 1326), .T2 = static_cast<UINT8>(fn % 26),
                         .T3 = static_cast<UINT8>(fn % 51)};
    pal_SetGsmCounters(&c);
}

// The channel's cell becomes the SIM's serving cell; the one before is kept as an old cell
// (its timing serves a return to it).
void takeAsServing(u32 sim, l1_Cell_t& cell)
{
    l1_Cell_t* before = l1_Ctx.Serving[sim].Cell;
    sxs_fprintf(L1S_TRC, "L1: serving cell 0x%x -> 0x%x", before != nullptr ? before->Arfcn : 0xFFFF, cell.Arfcn);
    if (l1s_RmvCellFromList(cell.Arfcn, L1S_RMV_NEAR, sim) == nullptr) { (void)l1s_RmvCellFromList(cell.Arfcn, L1S_RMV_OLD, sim); }
    CriticalSection cs;
    cell.Status = L1_CELL_SERVING;
    cell.Update = 0;
    l1_Ctx.Serving[sim].Cell = &cell;
    if (before != nullptr) { l1s_CellBecomesOld(before); }
}

// The residual timing offset the serving cell's bursts measure is applied one quarter bit a
// second at most (TS 45.010 5.4) while the connection lasts.
constexpr u16 kTOfTimerOffset = 512;
constexpr u32 kTOfStepFrames = 216;
void timingOffsetCallback(void* cell) { l1s_TOfCtrlTimer(static_cast<l1_Cell_t*>(cell)); }
void startTimingOffsetControl(l1_Cell_t& cell)
{
    (void)_sxr_StopFunctionTimer(timingOffsetCallback, SXR_FRAMED_TIMER);
    l1s_TOfCtrlTimer(&cell);
}

}  // namespace

extern "C" void l1s_TOfCtrlTimer(l1_Cell_t* Cell)
{
    if (Cell->RTOf != 0) {
        const s8 step = Cell->RTOf > 0 ? 1 : -1;
        pal_TimeTuning(step);
        Cell->RTOf = static_cast<s8>(Cell->RTOf - step);
        sxs_fprintf(L1S_TRC, "L1: timing offset %d applied on 0x%x, %d left", step, Cell->Arfcn, Cell->RTOf);
    }
    const u8 job = l1_Ctx.Job[L1_CONNECT_JOB];
    const u16 id = static_cast<u16>((job != L1_NO_JOB ? job : 0) + kTOfTimerOffset);
    _sxr_StartFunctionTimer(kTOfStepFrames, timingOffsetCallback, Cell, id, SXR_FRAMED_TIMER);
}

void l1_StopTimingOffsetControl() { (void)_sxr_StopFunctionTimer(timingOffsetCallback, SXR_FRAMED_TIMER); }

void l1_SwitchFrequencySetIn(l1_ConnectReq_t* Req, u16 Frames)
{
    (void)_sxr_StopFunctionTimer2(newFrequencyCallback, Req, SXR_FRAMED_TIMER);
    if (Frames < 2) {
        l1s_SetNewFrequencyParam(Req);
        return;
    }
    _sxr_StartFunctionTimer(static_cast<u32>(Frames - 1), newFrequencyCallback, Req,
                            static_cast<u16>(connectionJob() | kFreqTimerOffset), SXR_FRAMED_TIMER);
}

u32 l1_ChannelFnOf(const l1_Cell_t& Cell, u8 Tn) { return l1idle::CellFrameOf(Cell, Tn, 0); }

void l1_UpdatePwrC(u32 Sim, const l1_ConnectReq_t& Req)
{
    const l1_FreqParam_t* fp = Req.FreqParam[0];
    l1_Ctx.ServMeasCfg[Sim].PwrC = Req.CellOptions.Pwrc && fp != nullptr && fp->NbArfcn > 1;
}

l1s_CnxCtx_t& l1_CnxCtxFor(const l1_ConnectReq_t* Req)
{
    CriticalSection cs;
    for (u8 i = 0; i < 2; ++i) {
        if (g_ctxOwner[i] == Req) { return g_cnxCtx[i]; }
    }
    // A new channel beside the running one takes the context that one does not use.
    for (u8 i = 0; i < 2; ++i) {
        if (g_ctxOwner[i] == nullptr || (g_ctxOwner[i] != l1_Ctx.ConnectReq && &g_cnxCtx[i] != l1_Ctx.TACtx)) {
            g_ctxOwner[i] = Req;
            return g_cnxCtx[i];
        }
    }
    hal_DbgAssert("L1: no connection context left");
    return g_cnxCtx[0];
}

extern "C" l1_Cell_t* l1s_StartCnx(l1s_CnxCtx_t* Ctx, l1_ConnectReq_t* Req, u8 SubState)
{
    const u32 sim = reinterpret_cast<MsgHead_t*>(reinterpret_cast<u8*>(Req) - sizeof(MsgHead_t))->SimId;
    const u8 self = sxr_GetActiveJob();
    const bool beside = l1_Ctx.Job[L1_HO_JOB] == self;   // the new channel of an assignment or handover
    l1_Cell_t* cell = l1s_FindCell(Req->Arfcn, FALSE, sim);
    if (cell == nullptr && beside) { cell = l1s_StartBlindHo(Req->Arfcn, sim); }
    if (cell == nullptr) { hal_DbgAssert("L1: connection to 0x%x, a cell never synchronised", Req->Arfcn); }
    const bool immediateHo = beside && Req->HoType != L1_HO_NONE && Req->ST == L1_ST_NONE;
    if (immediateHo && cell->Update == L1_CELL_UPDATE_SCH && cell->Bsic != L1_NO_BSIC) { l1s_ConfirmHoTarget(cell); }
    Ctx->TACtx = {Req->TA, Req->TA, Req->TA};
    const u8 power = l1s_TxPower(Req->PowerLevel, firstCarrier(*Req), sim);
    Ctx->TxPwrCtx = {power, power, power, power};
    sxr_WaitJDuration(1);

    const u16 frames = l1s_StartingTime(Req->ST, l1_ChannelFnOf(*cell, Req->TN));
    if (Req->FreqParam[1] != nullptr && Req->ST != L1_ST_NONE) {
        l1_SwitchFrequencySetIn(Req, frames);
    } else if (frames > 0) {
        sxr_WaitJDuration(static_cast<u16>(frames >= 3 ? frames - 2 : frames));
    }

    const u32 otd = Req->HoType != L1_HO_NONE ? l1s_ProceedHo(Req, &Ctx->TACtx, cell) : 0;
    if (l1_Ctx.Serving[sim].Cell != cell) { takeAsServing(sim, *cell); }
    u8 replaced = L1_NO_JOB;
    {
        CriticalSection cs;   // the task and the other jobs read the connection
        if (beside) {
            replaced = l1_Ctx.Job[L1_CONNECT_JOB];
            l1_Ctx.Job[L1_CONNECT_JOB] = self;
            l1_Ctx.Job[L1_HO_JOB] = L1_NO_JOB;
        }
        l1_Ctx.ConnectReq = Req;
        l1_Ctx.TACtx = Ctx;
        Ctx->TxWin.TA = static_cast<u8>(Ctx->TACtx.Current * 4);
    }
    // The channel left behind ends here; this one is the connection from now on.
    if (replaced != L1_NO_JOB) { l1_DeleteJob(replaced); }
    l1a_ChangeState(L1_STATE_ARG(L1_STATE_DEDICATED, SubState), sim);
    l1s_SynchroUpdate(cell, Req->TN, 1);
    // A handover that stopped the monitoring for its target applies the SIM's list again (in the
    // task: the list's rings are allocated there).
    const u8 monitoring = l1_Ctx.Job[L1_MONITORING_SLOT(sim)];
    if (monitoring == L1_NO_JOB || l1_JobStopped(monitoring)) { l1_PostDeferred(l1a_ReapplyMonitorReq, sim, true); }
    // Radio-link failure on the SACCH (TS 45.008 5.2).
    cell->RLChn = L1_SACCH_ID;
    cell->RLInit = cell->RLCnt = Req->CellOptions.Rlt;
    cell->RLUp = 2;
    cell->RLDwn = 1;
    sendConnectCnf(sim, otd);
    sxr_WaitJDuration(1);
    startTimingOffsetControl(*cell);
    giveGsmCounters(*cell, Req->TN);
    if (Req->CipherParam.Start) { pal_StartCiphering(Req->CipherParam.Algo, Req->CipherParam.Kc); }
    l1_UpdatePwrC(sim, *Req);
    l1_Ctx.ServMeasCfg[sim].TA = Ctx->TACtx.Current;
    return cell;
}

extern "C" void l1s_SetNewFrequencyParam(l1_ConnectReq_t* Req)
{
    const u32 sim = reinterpret_cast<MsgHead_t*>(reinterpret_cast<u8*>(Req) - sizeof(MsgHead_t))->SimId;
    Req->FreqParam[0] = Req->FreqParam[1];
    Req->FreqParam[1] = nullptr;
    l1_FreqSetsMoved(*Req);
    const l1_FreqParam_t* fp = Req->FreqParam[0];
    l1_UpdatePwrC(sim, *Req);
    sxs_fprintf(L1S_TRC, "L1: new frequency set of %u carriers, MAIO %u HSN %u", fp->NbArfcn, fp->Maio, fp->Hsn);
    sxs_Dump(L1S_TRC, "%4x", fp->MA, static_cast<u16>(sizeof(u16) * (fp->NbArfcn <= 64 ? fp->NbArfcn : 64)));
    sxr_Send(NewMsg(L1_FREQ_REDEF_CNF, sim, 0), kRrMbx, 0);
}

extern "C" void l1s_TxPwrCtrlTimer(l1s_TxPwrCtx_t* TxPwrCtx)
{
    if (TxPwrCtx->Current == TxPwrCtx->Target || g_powerStepPending) { return; }
    TxPwrCtx->Current = static_cast<u8>(TxPwrCtx->Current < TxPwrCtx->Target ? TxPwrCtx->Current + 1 : TxPwrCtx->Current - 1);
    if (TxPwrCtx->Current != TxPwrCtx->Target) {
        g_powerStepPending = true;
        _sxr_StartFunctionTimer(kPwrStepFrames, powerStepCallback, TxPwrCtx, static_cast<u16>(connectionJob() | kPwrTimerOffset),
                                SXR_FRAMED_TIMER);
    }
}

extern "C" void l1s_ExitCnx(void* Msg, u8 JobNb, u8 Mode)
{
    if (Mode == SXR_JOB_STOP) { return; }   // a stopped job keeps its request to start again
    const u32 sim = static_cast<MsgHead_t*>(Msg)->SimId;
    const bool main = l1_Ctx.Job[L1_CONNECT_JOB] == JobNb;
    auto* req = reinterpret_cast<l1_ConnectReq_t*>(static_cast<u8*>(Msg) + sizeof(MsgHead_t));
    l1s_CnxCtx_t& ctx = l1_CnxCtxFor(req);
    if (_sxr_StopFunctionTimer2(powerStepCallback, &ctx.TxPwrCtx, SXR_FRAMED_TIMER) != 0) { g_powerStepPending = false; }
    if (main || l1_Ctx.ConnectReq == req) {
        l1s_ResetCValue(sim);
        pal_StopCiphering();
        l1_DropCipherReq();
        l1_DropFreqRedef();
        l1_StopTimingOffsetControl();
        g_powerStepPending = false;
        (void)_sxr_StopFunctionTimer2(newFrequencyCallback, req, SXR_FRAMED_TIMER);
        CriticalSection cs;
        l1_StopSlot(L1_HO_ACCESS_JOB, true);
        l1_Ctx.ConnectReq = nullptr;
        l1_Ctx.TACtx = nullptr;
        l1_Ctx.ServMeasCfg[sim].TA = L1_TA_UNKNOWN;   // no channel holds an advance now
    }
    {
        CriticalSection cs;
        for (const l1_ConnectReq_t*& owner : g_ctxOwner) {
            if (owner == req) { owner = nullptr; }
        }
    }
    if (main) { l1_Ctx.Job[L1_CONNECT_JOB] = L1_NO_JOB; }
    if (l1_Ctx.Job[L1_HO_JOB] == JobNb) { l1_Ctx.Job[L1_HO_JOB] = L1_NO_JOB; }
    void* block = Msg;
    _sxr_HFree(&block);
}
