// The "MM" task's entries: the per-SIM contexts and machines, the selection of the SIM's
// context for each message and timer expiry, and the hand-over of the event to the machines.
#include "mm_task.h"

#include <cstring>

#include "itf_il.h"
#include "mm_dul.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_sim_io.h"
#include "mm_trace.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

extern "C" {
mm_Ctxt_t mmCtx[MM_SIM_COUNT];
// Points at the context of the SIM being served. mm_Parse sets it for each accepted event and the
// helpers read it instead of taking a SIM argument, so it keeps the last selected SIM between
// events.
mm_Ctxt_t* pMMCtx = &mmCtx[0];
mm_Dul_Ctxt_t mmDulCtx;
Fsm_t mmc_Fsm[MM_SIM_COUNT];
Fsm_t mmp_Fsm[MM_SIM_COUNT];
}

extern "C" const sxs_TaskParse_t mm_TaskParse = {mm_Init, mm_MsgParse, mm_SignalParse, MM_MBX};

namespace {

constexpr u8 kMmcSaveMbx[MM_SIM_COUNT] = {21, 22};
constexpr u8 kMmpSaveMbx[MM_SIM_COUNT] = {34, 35};
constexpr const ascii* kMmcNames[MM_SIM_COUNT] = {"mmc_0_Fsm", "mmc_1_Fsm"};
constexpr const ascii* kMmpNames[MM_SIM_COUNT] = {"mmp_0_Fsm", "mmp_1_Fsm"};
constexpr const ascii* kQueueNames[MM_SIM_COUNT][4] = {
    {"SIM0 MmLaiQ", "SIM0 SavedMsgQ", "SIM0 MmpDataReqQ", "SIM0 MmpFPlmnQ"},
    {"SIM1 MmLaiQ", "SIM1 SavedMsgQ", "SIM1 MmpDataReqQ", "SIM1 MmpFPlmnQ"},
};
// 0xB40000 is 11,796,480 ticks; over 720 s that makes 16,384 ticks a second.
constexpr u32 kT3302Default = 0xB40000;   // 12 minutes in ticks
constexpr u32 kDumpEvery = 16;            // messages between two dumps of the context
constexpr u16 kDumpMax = 64;

u32 g_msgCount;

// Clears one SIM's context, then sets the fields for which zero would not mean "none". The
// clearing also wipes the queue pointers, so it belongs at the task's start, before anything is
// queued.
void InitContext(u32 sim)
{
    mm_Ctxt_t& ctx = mmCtx[sim];
    std::memset(&ctx, 0, sizeof ctx);
    ctx.SimId = sim;
    // Octets 0 to 2, the PLMN, stay zero; only the area code behind them is made invalid. Both
    // cells get the same value, so mm_CellChanged reports no change until a cell is stored.
    std::memcpy(&ctx.CellInd.Lai[3], LaiInvalid, sizeof LaiInvalid);
    std::memcpy(&ctx.OldCellInd.Lai[3], LaiInvalid, sizeof LaiInvalid);
    mm_sim_t& s = ctx.mmsimIf;
    std::memcpy(s.Tmsi, TmsiInvalid, sizeof s.Tmsi);
    std::memcpy(&s.Lai[3], LaiInvalid, sizeof LaiInvalid);
    s.LocUpStatus = MM_LOCUP_NOT_UPDATED;
    // Key sequence number 7 means that no key is available, so the network cannot take an old key
    // as still shared.
    s.CKSN = 7;
    s.GPRSCKSN = 7;
    // GPRS location reset as by a GMM reset: invalid identities, status not updated, no SIM write.
    std::memset(s.PTmsi, 0xFF, sizeof s.PTmsi);
    std::memcpy(s.PTmsiSign, PTmsiSignInvalid, sizeof s.PTmsiSign);
    // In order: three PLMN octets, the location area code FF FE and the routing area code FE.
    constexpr u8 kRaiInvalid[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE};
    std::memcpy(s.RAI, kRaiInvalid, sizeof s.RAI);
    s.RAUpStatus = MM_RAUP_NOT_UPDATED;

    mmc_Ctxt_t& c = ctx.mmcCtx;
    // With this flag set, mm_StkStopingOrStoped answers true until the flag is cleared.
    c.Flags = MMC_FLAG_STOPPED;
    c.CurLocUp = MMC_LU_NONE;
    c.LuStatus = 0xFF;

    mmp_Ctxt_t& p = ctx.mmpCtx;
    p.Flags = MMP_FLAG_STOPPED;
    p.FlagsSusp = 2;
    p.LlcQueueMmp = 0xFF;
    p.LlcQueueSms = 0xFF;
    p.T3302Val = kT3302Default;
    std::memset(p.OldPTmsi, 0xFF, sizeof p.OldPTmsi);
    // Unit 0 counts in steps of 2 s, so 22 steps give the 44 s.
    p.ReadyTim = {0, 22};   // 44 s

    ctx.LaiQ = _sxr_NewQueue(kQueueNames[sim][0], nullptr);
    ctx.SavedMsgQ = _sxr_NewQueue(kQueueNames[sim][1], nullptr);
    p.DataReqQ = _sxr_NewQueue(kQueueNames[sim][2], nullptr);
    p.FPlmnQ = _sxr_NewQueue(kQueueNames[sim][3], nullptr);

    // Both machines start in their NULL state, which is what mm_StkStoped tests for.
    mmc_Fsm[sim] = Fsm_t{.Name = kMmcNames[sim], .StateList = mmc_FsmDec, .TrcId = MM_FSM_TRC_ID,
                         .CurState = MMC_STATE_BYTE_NULL, .StateNb = MMC_STATE_NB, .NbSavedEvt = 0,
                         .SavMbx = kMmcSaveMbx[sim], .MainMbx = MM_MBX};
    mmp_Fsm[sim] = Fsm_t{.Name = kMmpNames[sim], .StateList = mmp_FsmDec, .TrcId = MM_FSM_TRC_ID,
                         .CurState = MMP_STATE_BYTE_NULL, .StateNb = MMP_STATE_NB, .NbSavedEvt = 0,
                         .SavMbx = kMmpSaveMbx[sim], .MainMbx = MM_MBX};
}

void DumpContext(const mm_Ctxt_t& ctx)
{
    sxs_fprintf(MM_TRC_MMC, "MM SIM %lu: mmc 0x%x mmp 0x%x Actif 0x%x CS flags 0x%x proc 0x%x LocUp %u SimStatus 0x%x",
                static_cast<unsigned long>(ctx.SimId), mmc_Fsm[ctx.SimId].CurState, mmp_Fsm[ctx.SimId].CurState,
                ctx.mmActif, ctx.mmcCtx.Flags, ctx.mmcCtx.CurProc, ctx.mmsimIf.LocUpStatus, ctx.mmsimIf.SimStatus);
}

}  // namespace

void mm_DumpIn(const InEvtDsc_t* Dsc, void* Msg)
{
    // A timer expiry carries no message, so its name is all there is to trace.
    if (Msg == nullptr) {
        sxs_fprintf(MM_TRC_MMC, "<-- <%s>", Dsc->Name);
        return;
    }
    sxs_fprintf(MM_TRC_MMC, "<-- <%s>", Dsc->Name);
    const u16 size = sxr_GetMemSize(Msg);
    // The size test comes first because the subtraction below would wrap for a shorter block.
    if ((Dsc->Flags & MM_IN_IL) != 0 && size >= IL_MSG_DATA_START) {
        const IlBody_t* body = il_Body(Msg);
        const u16 room = static_cast<u16>(size - IL_MSG_DATA_START);
        // The dump runs from DataOffset to DataLen, and only if both fit the block. With room for
        // 40 octets, DataLen 30 and DataOffset 10, it shows 20 octets; with DataLen 50 it shows
        // none.
        if (body->DataOffset < body->DataLen && body->DataLen <= room) {
            sxs_Dump(MM_TRC_DUMP, nullptr, &body->Data[body->DataOffset], static_cast<u16>(body->DataLen - body->DataOffset));
        }
        return;
    }
    sxs_Dump(MM_TRC_DUMP, nullptr, Msg, size < kDumpMax ? size : kDumpMax);
}

extern "C" void mm_Init(void)
{
    for (u32 sim = 0; sim < MM_SIM_COUNT; ++sim) { InitContext(sim); }
    mmDulCtx.CurSimId = 0;
    mmDulCtx.SavedMsgQ = _sxr_NewQueue("MmSavedDulQ", nullptr);
    mm_SimIoInit();
    pMMCtx = &mmCtx[0];
    g_msgCount = 0;
}

extern "C" void mm_MsgParse(void* Msg)
{
    // The dump comes before mm_Parse selects a context, so every 16th message shows the SIM of the
    // previous event, not that of the message just received.
    if (++g_msgCount % kDumpEvery == 0) { DumpContext(*pMMCtx); }
    mm_Parse(Msg, false);
}

extern "C" void mm_SignalParse(u32* Event) { mm_Parse(Event, true); }

// Ends the current message's life. Code that keeps the message beyond its event sets
// MM_FLAG_KEEP_MSG; the flag then spares it from being freed, once, and is cleared. IMsg is null
// afterwards in either case, so a second call frees nothing.
extern "C" void mm_ReleaseMsg(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if ((ctx.Flags & MM_FLAG_KEEP_MSG) != 0) {
        ctx.Flags &= static_cast<u8>(~MM_FLAG_KEEP_MSG);
    } else if (ctx.IMsg != nullptr) {
        void* msg = ctx.IMsg;
        _sxr_HFree(&msg);
    }
    ctx.IMsg = nullptr;
}

// Runs one event to its end: find the SIM and identifier, select the context, look up the
// descriptor, then handle, park or drop it. A message belongs to this function from the call on,
// so each path must free it or leave it to a keeper.
extern "C" void mm_Parse(void* Data, bool IsEvent)
{
    if (Data == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: nothing to dispatch");
        mm_GetAndHandleSaveMsg();
        return;
    }
    u32 sim = 0;
    u32 id = 0;
    if (IsEvent) {
        const u32* evt = static_cast<const u32*>(Data);
        sim = mm_SimOfTimerId(evt[0]);
        // Masking takes the SIM's part out of the timer identifier, so both SIMs' timers find the
        // same descriptor.
        id = evt[0] & MM_TIMER_SIM_MASK;
    } else {
        // The head may be read only once the block is known to hold one.
        if (sxr_GetMemSize(Data) < sizeof(MsgHead_t)) {
            sxs_fprintf(MM_TRC_ERR, "MM: message of %u octets dropped", sxr_GetMemSize(Data));
            _sxr_HFree(&Data);
            return;
        }
        const MsgHead_t* head = il_Head(Data);
        sim = head->SimId;
        id = head->Id;
    }
    // Layers and timers address SIM 0 or 1; anything else is traced and dropped, never run
    // on a context that does not exist.
    if (sim >= MM_SIM_COUNT) {
        sxs_fprintf(MM_TRC_ERR, "MM: 0x%lx for SIM %lu dropped", static_cast<unsigned long>(id),
                    static_cast<unsigned long>(sim));
        if (!IsEvent) { _sxr_HFree(&Data); }
        return;
    }
    // This must come before the calls below: they take no SIM and work on the selected context.
    pMMCtx = &mmCtx[sim];
    mm_Ctxt_t& ctx = *pMMCtx;
    ctx.IMsg = IsEvent ? nullptr : static_cast<Msg_t*>(Data);
    // A keep flag left by an earlier event would stop this message from being freed.
    ctx.Flags &= static_cast<u8>(~MM_FLAG_KEEP_MSG);
    ctx.IEvtDsc = mm_GiveDsc(id);
    if (ctx.IEvtDsc == nullptr) {
        sxs_fprintf(MM_TRC_MMC, "MM: 0x%lx has no descriptor, dropped", static_cast<unsigned long>(id));
        mm_ReleaseMsg();
    } else if (mm_CheckCurConnPermit()) {
        mm_DumpIn(ctx.IEvtDsc, ctx.IMsg);
        // The descriptor's own handler runs before the machines. The descriptor is tested again
        // afterwards because a handler that sets it to null ends the event there, and the machines
        // do not see it.
        if (ctx.IEvtDsc->Func.Handler != nullptr) { ctx.IEvtDsc->Func.Handler(); }
        if (ctx.IEvtDsc != nullptr) { mm_HandleEvt(); }
        mm_ReleaseMsg();
    } else {
        // mm_ReleaseMsg is not called on this path, so the message is not freed here while its
        // event is parked.
        mm_DualParkCurrent(id);
    }
    if (ctx.mmActif != 0) {
        sxs_fprintf(MM_TRC_MMC, "MM SIM %lu busy: %s%s", static_cast<unsigned long>(ctx.SimId),
                    (ctx.mmActif & MM_ACTIF_MMC) != 0 ? "MMC " : "", (ctx.mmActif & MM_ACTIF_MMP) != 0 ? "MMP" : "");
    }
    mm_GetAndHandleSaveMsg();
}
