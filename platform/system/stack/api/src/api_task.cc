// The "API" task: the contexts of the two SIMs, the relabelling of what it relays, the dispatch
// of the rest to the state machine, and the building of the messages it sends.
#include <algorithm>
#include <cstring>

#include "api_internal.h"
#include "itf_snd.h"
#include "itf_mm.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxs_spy.h"

// Takes each message or event from the task's mailbox, selects the SIM's context from it, and
// either relabels the message and passes it on or runs that SIM's state machine. Messages enter
// through api_ParseMsg and events through api_ParseSignal, and both look the id up with
// api_GiveDsc. pAPIData is shared by all the functions here and by the handlers, so Select has to
// succeed before any of them works on a SIM. An answer is prepared in the context's OutMsg, filled
// through api_Body and handed over by api_SendMsg.
api_Ctxt_t apiData[2];
api_Ctxt_t* pAPIData = &apiData[0];
Fsm_t Api_Fsm[2];

// An event carries its SIM index split over bits 29 and 31, around bit 30, which belongs to the
// id. SimOfEvent joins them again: bit 29 alone gives SIM 1, bit 31 alone gives 2, both give 3.
constexpr u32 kSimBits = 0xA0000000u;
constexpr u32 kMemAlertTicks = 81920;   // 5 s
constexpr u16 kRelayDumpBytes = 32;
constexpr u16 kTraceLevelSpy = 0x4000;

static api_Ctxt_t& Ctx() { return *pAPIData; }

static u32 SimOfEvent(u32 word0) { return ((word0 >> 29) & 1u) | ((word0 >> 30) & 2u); }

static bool Select(u32 sim, u32 id)
{
    // The two event bits can express 2 and 3, and a message's SimId is a full field, so the index
    // is checked before it reaches the two-element arrays. On refusal pAPIData keeps its former
    // value.
    if (sim >= 2) {
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: 0x%08X for SIM %u refused", static_cast<unsigned>(id),
                    static_cast<unsigned>(sim));
        return false;
    }
    pAPIData = &apiData[sim];
    return true;
}

void api_Init()
{
    for (u32 sim = 0; sim < 2; ++sim) {
        // Clears the whole context first, so SimId and Fsm must be filled in after it.
        apiData[sim] = api_Ctxt_t{};
        apiData[sim].SimId = sim;
        apiData[sim].Fsm = &Api_Fsm[sim];
        Api_Fsm[sim] = Fsm_t{sim == 0 ? "api0_FSM" : "api1_FSM", Api_FSM, API_TRC | SXS_TRC_LEVEL(3), 0, 1, 0,
                             FSM_NO_SAVE_MBX, API_MBX};
        sap_StackCfg[sim] = sap_StackCfgDefal;
        sap_StackDynCfg[sim] = api_StackDynCfg_t{2, 200};
    }
    pAPIData = &apiData[0];
    // No memory-alert callback is registered with the kernel: a pool overflow is only traced.
}

// A test SIM's location updating follows the operator's network lists.
static void TestSimPreHandling(u32 id, u32 sim)
{
    // The id is tested first, so mobility management is asked about the SIM for these three
    // messages only.
    if (id != API_RR_NW_LIST_ABORT_IND && id != API_RR_NW_LIST_IND && id != API_NW_LIST_REQ) { return; }
    if (!mm_CheckTestSim(sim)) { return; }
    if (id == API_NW_LIST_REQ) {
        mmc_abort_LU(sim);
    } else {
        mmc_StartLuReq(sim);
    }
}

static void Relay(void* msg, const InEvtDsc_t& dsc)
{
    MsgHead_t* head = static_cast<MsgHead_t*>(msg);
    // A relay entry's Func.Data points to an outgoing descriptor, not a handler. The id is
    // rewritten in the received block itself, so the body is not copied; 0x000A0601 leaves as
    // 0x00090003, for example.
    head->Id = static_cast<const OutEvtDsc_t*>(dsc.Func.Data)->Id;
    const u32 size = api_BodySize(msg);
    // Compares the upper half of the new id, so it is true for the whole group of ids that
    // SIM_RESET_REQ belongs to.
    const bool simRequest = (head->Id >> 16) == (SIM_RESET_REQ >> 16);
    if (simRequest && head->Id != SIM_RESET_REQ && head->Id != SIM_POLL_OFF_REQ && size > 0) {
        // The SIM task answers the requester named in the first body octet: this task, which
        // relays the answer up.
        api_Body(msg)[0] = API_MBX;
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(2), "API: %s answers to mailbox 10", dsc.Name);
        sxs_Dump(API_TRC | SXS_TRC_LEVEL(2), nullptr, api_Body(msg), static_cast<u16>(std::min<u32>(size, kRelayDumpBytes)));
    }
    sxs_fprintf(API_TRC | SXS_TRC_LEVEL(3), "API: %s relayed to mailbox %u", dsc.Name, dsc.Flags & 0xFFu);
    sxr_Send(msg, static_cast<u8>(dsc.Flags & 0xFFu), 0);
}

void api_ParseMsg(void* msg)
{
    const MsgHead_t* head = static_cast<MsgHead_t*>(msg);
    const u32 id = head->Id;
    // Without a context there is no RecMsg to own the block, so it is freed through the local
    // pointer.
    if (!Select(head->SimId, id)) {
        _sxr_HFree(&msg);
        return;
    }
    api_Ctxt_t& c = Ctx();
    c.RecMsg = msg;
    c.IEvtDsc = api_GiveDsc(id);
    TestSimPreHandling(id, c.SimId);
    if (c.IEvtDsc == nullptr) {
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: unknown message 0x%08X", static_cast<unsigned>(id));
        _sxr_HFree(&c.RecMsg);
        c.RecMsg = nullptr;
        return;
    }
    if (c.IEvtDsc->Flags != 0 && c.IEvtDsc->Func.Data != nullptr) {
        // The block now belongs to the receiving task. Clearing RecMsg before the send keeps this
        // context from holding or freeing it.
        c.RecMsg = nullptr;
        Relay(msg, *c.IEvtDsc);
        return;
    }
    (void)fsm_Run(c.Fsm, c.IEvtDsc);
    // A handler that keeps the message has added a reference of its own.
    if (c.RecMsg != nullptr) { _sxr_HFree(&c.RecMsg); }
    c.RecMsg = nullptr;
}

void api_Parse(u32* evt)
{
    const u32 id = evt[0] & SXS_TIMER_ID_MASK;
    if (!Select(SimOfEvent(evt[0]), id)) { return; }
    api_Ctxt_t& c = Ctx();
    // An event has no block. With RecMsg null, api_RecHolds refuses any handler that expects a
    // body.
    c.RecMsg = nullptr;
    c.IEvtDsc = api_GiveDsc(id);
    if (c.IEvtDsc == nullptr) {
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: unknown event 0x%08X", static_cast<unsigned>(id));
        return;
    }
    (void)fsm_Run(c.Fsm, c.IEvtDsc);
}

void api_ParseSignal(u32* evt)
{
    const u32 id = evt[0] & SXS_TIMER_ID_MASK;
    if (id == API_QUEUEDATA_REQ) {
        // Packet data the framework queued for SNDCP: SNDCP's own wake-up, for the same SIM.
        evt[0] = SND_QUEUEDATA_REQ | (evt[0] & kSimBits);
        sxr_Send(evt, SND_MBX, SXR_SEND_EVT);
        return;
    }
    api_Parse(evt);
}

static void SendSysCtrInd(u8 status)
{
    // A length of 0 makes api_PrepMsg take the body size from the descriptor.
    api_PrepMsg(api_oSysCtrInd, 0);
    api_Body(Ctx().OutMsg)[0] = status;
    api_SendMsg(API_CFW_MBX);
}

// The spy's changed fields as the framework's debug indication.
void api_DebugNotification(u8 UsrId, u8 Count, void* Msg)
{
    MsgHead_t* head = static_cast<MsgHead_t*>(Msg);
    head->Id = API_DBGINFO_IND;
    head->SimId = Ctx().SimId;
    api_Body(Msg)[0] = Count;
    // The extra reference is taken before the send, so the receiver's free does not use up the one
    // the caller holds.
    sxr_Link(Msg);
    sxr_Send(Msg, API_CFW_MBX, 0);
}

const sxs_TaskParse_t api_TaskParse{api_Init, api_ParseMsg, api_ParseSignal, API_MBX};

u8* api_Body(void* Msg) { return static_cast<u8*>(Msg) + sizeof(MsgHead_t); }

u32 api_BodySize(void* Msg)
{
    const u32 size = sxr_GetMemSize(Msg);
    // A block no larger than its head counts as an empty body; the plain subtraction would wrap to
    // a huge size.
    return size > sizeof(MsgHead_t) ? size - sizeof(MsgHead_t) : 0;
}

bool api_RecHolds(u32 Size)
{
    const api_Ctxt_t& c = Ctx();
    if (c.RecMsg != nullptr && api_BodySize(c.RecMsg) >= Size) { return true; }
    sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: %s with a body short of %u bytes refused",
                c.IEvtDsc != nullptr ? c.IEvtDsc->Name : "?", static_cast<unsigned>(Size));
    return false;
}

void api_PrepBlock(const OutEvtDsc_t& OutDsc, u32 Size)
{
    api_Ctxt_t& c = Ctx();
    // Size includes the message head. OutMsg is overwritten, so a block prepared earlier must have
    // been sent before the next one is prepared.
    c.OutMsg = _sxr_HMalloc(Size, SXR_POOL_IDX);
    // Octets a handler leaves unfilled go out as zero.
    std::memset(c.OutMsg, 0, Size);
    static_cast<MsgHead_t*>(c.OutMsg)->Id = OutDsc.Id;
    static_cast<MsgHead_t*>(c.OutMsg)->SimId = c.SimId;
    c.OEvtDsc = &OutDsc;
}

void api_PrepMsg(const OutEvtDsc_t& OutDsc, u16 DataLen)
{
    api_PrepBlock(OutDsc, DataLen == 0 ? OutDsc.Size + sizeof(MsgHead_t) : DataLen + IL_MSG_DATA_START);
}

void api_PrepSmsMsg(const OutEvtDsc_t& OutDsc, u16 Len)
{
    // Len already includes the caller's head room. It is widened before the addition so that the
    // sum cannot wrap at 16 bits.
    api_PrepBlock(OutDsc, static_cast<u32>(Len) + 53);
}

void api_SendMsg(u8 Mbx)
{
    api_Ctxt_t& c = Ctx();
    sxs_fprintf(API_TRC | SXS_TRC_LEVEL(3), "API: send %s to mailbox %u", c.OEvtDsc != nullptr ? c.OEvtDsc->Name : "?",
                static_cast<unsigned>(Mbx));
    sxr_Send(c.OutMsg, Mbx, 0);
    // The receiver owns the block after the send, so it must not be reached through OutMsg again.
    c.OutMsg = nullptr;
}

extern "C" bool api_CheckCurrentSimTestSim(void) { return mm_CheckTestSim(Ctx().SimId); }

extern "C" void api_UlFlowCtrl(u8 Status)
{
    api_Ctxt_t& c = Ctx();
    // The framework is told only when the status leaves or returns to zero. If one bit is already
    // set, raising a second sends nothing, and clearing one of the two sends nothing either.
    const u8 before = c.UlCongStatus;
    c.UlCongStatus = Status;
    if (before == 0 && Status != 0) {
        SendSysCtrInd(API_SYS_CTR_CONGESTED);
    } else if (before != 0 && Status == 0) {
        SendSysCtrInd(API_SYS_CTR_RELEASED);
    }
}

extern "C" void api_TrsMemoryAlert(u32 Alert)
{
    api_Ctxt_t& c = Ctx();
    if (Alert != 0) {
        // The timer id carries the SIM, so the expiry comes back to this mailbox as an event for
        // the same context.
        sxs_StartTimer(kMemAlertTicks, sxs_TimerIdForSim(API_MEM_ALERT_EXP, c.SimId), nullptr, TRUE, API_MBX);
        api_UlFlowCtrl(static_cast<u8>(c.UlCongStatus | API_MEM_ALERT_BIT));
    } else {
        api_UlFlowCtrl(static_cast<u8>(c.UlCongStatus & ~API_MEM_ALERT_BIT));
    }
}

extern "C" void api_SetDebugMode(BOOL Enable)
{
    for (u8 set = 0; set < 8; ++set) {
        const u32 fields = api_SpyFieldBitMap[set];
        // A set without chosen fields takes the other branch even when enabling, which removes its
        // registration. The offset sizeof(MsgHead_t) + 1 leaves room for the head and the count
        // octet that api_DebugNotification writes.
        if (Enable && fields != 0) {
            sxs_SpyDispatchRegistration(set, api_DebugNotification, fields, sizeof(MsgHead_t) + 1);
            sxs_UsrSpyEnable(set, TRUE);
            sxs_SetTraceLevel(0, static_cast<u16>(sxs_IoCtx.TraceBitMap[0] | kTraceLevelSpy));
        } else {
            sxs_SpyDispatchRegistration(set, nullptr, 0, 0);
        }
    }
}
