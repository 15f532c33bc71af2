// The common start and end of the connection jobs, the switch to the second frequency set at the
// starting time, and the stepping of the transmit power towards the ordered level.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_idle_internal.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_init.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

using namespace l1sync;

namespace {

constexpr u16 kFreqTimerOffset = 256;
constexpr u16 kPwrTimerOffset = 0x300;
constexpr u16 kPwrStepFrames = 13;   // one 2 dB step per 13 frames (TS 45.008 4.7)

l1s_CnxCtx_t g_cnxCtx[2];            // slot 12, slot 13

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

}  // namespace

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

l1s_CnxCtx_t& l1_CnxCtxOf(u8 slot) { return g_cnxCtx[slot == L1_HO_JOB ? 1 : 0]; }

l1s_CnxCtx_t& l1_CnxCtxOfActiveJob()
{
    const u8 self = sxr_GetActiveJob();
    return l1_CnxCtxOf(l1_Ctx.Job[L1_HO_JOB] == self ? L1_HO_JOB : L1_CONNECT_JOB);
}

extern "C" l1_Cell_t* l1s_StartCnx(l1s_CnxCtx_t* Ctx, l1_ConnectReq_t* Req, u8 SubState)
{
    const u32 sim = reinterpret_cast<MsgHead_t*>(reinterpret_cast<u8*>(Req) - sizeof(MsgHead_t))->SimId;
    l1_Cell_t* cell = l1s_FindCell(Req->Arfcn, FALSE, sim);
    if (cell == nullptr) { hal_DbgAssert("L1: connection to 0x%x, a cell never synchronised", Req->Arfcn); }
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

    {
        CriticalSection cs;   // the task and the other jobs read the connection
        l1_Ctx.ConnectReq = Req;
        l1_Ctx.TACtx = Ctx;
        Ctx->TxWin.TA = static_cast<u8>(Req->TA * 4);
    }
    l1a_ChangeState(L1_STATE_ARG(L1_STATE_DEDICATED, SubState), sim);
    l1s_SynchroUpdate(cell, Req->TN, 1);
    // Radio-link failure on the SACCH (TS 45.008 5.2).
    cell->RLChn = L1_SACCH_ID;
    cell->RLInit = cell->RLCnt = Req->CellOptions.Rlt;
    cell->RLUp = 2;
    cell->RLDwn = 1;
    sendConnectCnf(sim, 0);
    sxr_WaitJDuration(1);
    giveGsmCounters(*cell, Req->TN);
    if (Req->CipherParam.Start) { pal_StartCiphering(Req->CipherParam.Algo, Req->CipherParam.Kc); }
    l1_UpdatePwrC(sim, *Req);
    l1_Ctx.ServMeasCfg[sim].TA = Req->TA;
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
    if (main || l1_Ctx.ConnectReq == req) {
        l1s_ResetCValue(sim);
        pal_StopCiphering();
        l1_DropCipherReq();
        l1_DropFreqRedef();
        l1s_CnxCtx_t& ctx = l1_CnxCtxOf(main ? L1_CONNECT_JOB : L1_HO_JOB);
        (void)_sxr_StopFunctionTimer2(powerStepCallback, &ctx.TxPwrCtx, SXR_FRAMED_TIMER);
        g_powerStepPending = false;
        (void)_sxr_StopFunctionTimer2(newFrequencyCallback, req, SXR_FRAMED_TIMER);
        CriticalSection cs;
        l1_Ctx.ConnectReq = nullptr;
        l1_Ctx.TACtx = nullptr;
    }
    if (main) { l1_Ctx.Job[L1_CONNECT_JOB] = L1_NO_JOB; }
    if (l1_Ctx.Job[L1_HO_JOB] == JobNb) { l1_Ctx.Job[L1_HO_JOB] = L1_NO_JOB; }
    void* block = Msg;
    _sxr_HFree(&block);
}
