// The "CB" task's entries: the per-SIM contexts and machines, the descriptors of what it
// receives and sends, the state table, and the dispatch of each message to its SIM's machine.
#include "cb_task.h"

#include <cstring>
#include <iterator>

#include "cb_internal.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

// Turns messages arriving at the task into events for one SIM's state machine. cb_ParseMsg checks
// a message from the outside in: header size, SIM, known identifier with its smallest body, then
// block length; one that fails is freed before any machine sees it. For one that passes,
// gp_cb_Data is pointed at the SIM's context before the machine runs, and cb_NewMsg stamps
// outgoing messages from that same pointer. cb_Init has to run first, since it gives the machines
// their state table.
cb_Data_t cb_Data[CB_SIM_COUNT];
// Keeps pointing at the last dispatched SIM after cb_ParseMsg returns.
cb_Data_t* gp_cb_Data = &cb_Data[0];
Fsm_t cb_Fsm[CB_SIM_COUNT];

// Flags 1: the dispatcher checks the block's length before the machine sees it.
constexpr u16 kCheckBlockLen = 1;

extern const InEvtDsc_t cb_RrCellInd{RR_CELL_IND, 0, nullptr, "RR_CELL_IND"};
extern const InEvtDsc_t cb_ApiActivateReq{CB_ACTIVATE_REQ, 0, nullptr, "CB_ACTIVATE_REQ"};
extern const InEvtDsc_t cb_ApiDeactivateReq{CB_DEACTIVATE_REQ, 0, nullptr, "CB_DEACTIVATE_REQ"};
extern const InEvtDsc_t cb_L1DataInd{L1_DATA_IND, kCheckBlockLen, nullptr, "L1_DATA_IND"};

// The size is that of the body alone; cb_NewMsg adds the header and any extra octets.
extern const OutEvtDsc_t cb_CbMsgRecInd{CB_MSGREC_IND, 0, sizeof(api_SmsCBReceiveInd_t), "CB_MSGREC_IND"};
extern const OutEvtDsc_t cb_CbPageRecInd{CB_PAGREC_IND, 0, sizeof(api_SmsCBPageInd_t), "CB_PAGREC_IND"};
extern const OutEvtDsc_t cb_RrCbchReq{RR_CBCH_REQ, 0, sizeof(rr_CbchReq_t), "RR_CBCH_REQ"};
extern const OutEvtDsc_t cb_L1CbchSkipReq{L1_CBCH_SKIP_REQ, 0, sizeof(l1_CbchSkipReq_t), "L1_CBCH_SKIP_REQ"};

namespace {

constexpr u8 kCbTrcId = 0x8B;
// If CB_SIM_COUNT grows, this still compiles and leaves the added names null, so extend it too.
constexpr const ascii* kFsmNames[CB_SIM_COUNT] = {"cb_FSM 0", "cb_FSM 1"};

constexpr FsmEvtFunc_t kGene[] = {
    {&cb_RrCellInd, cbGene_CellInd},
    {&cb_ApiActivateReq, cbGene_ActivateReq},
    {&cb_ApiDeactivateReq, cbGene_DeactivateReq},
};
// GENE has no entry for L1_DATA_IND, so NULL, IDLE and RXBLK each name their own handler for it.
constexpr FsmEvtFunc_t kNull[] = {
    {&cb_RrCellInd, cbNull_CellInd},
    {&cb_ApiActivateReq, cbNull_ActivateReq},
    {&cb_L1DataInd, cb_TrsDoNothing},
};
constexpr FsmEvtFunc_t kIdle[] = {{&cb_L1DataInd, cbIdle_DataInd}};
constexpr FsmEvtFunc_t kRxBlk[] = {{&cb_L1DataInd, cbRxBlk_DataInd}};

// An event missing here is dropped by cb_ParseMsg even when a state's table has a handler for it.
const InEvtDsc_t* const kEvtList[] = {&cb_RrCellInd, &cb_ApiActivateReq, &cb_ApiDeactivateReq, &cb_L1DataInd};

// The smallest body each event's handlers read.
u32 MinBody(u32 id)
{
    switch (id) {
    case RR_CELL_IND: return sizeof(rr_CellInd_t);
    case L1_DATA_IND: return offsetof(IlBody_t, Data);
    default: return 0;   // the activation reads what came and takes zeros for the rest
    }
}

// A CBCH block is 23 octets, lying inside the block that carries it.
bool BlockLengthOk(void* msg)
{
    const IlBody_t* body = il_Body(msg);
    // DataLen is used as the end offset, not a length: offset 3 with DataLen 26 gives a block of
    // 23 octets.
    const u32 end = static_cast<u32>(body->DataLen);
    // The first comparison keeps the unsigned subtraction from wrapping when the end lies before
    // the offset.
    return end >= body->DataOffset && end - body->DataOffset == CB_BLOCK_OCTETS &&
           IL_MSG_DATA_START + end <= sxr_GetMemSize(msg);
}

}  // namespace

extern constexpr FsmState_t cb_States[CB_ST_NB] = {
    {"GENE", std::size(kGene), kGene, nullptr, fsm_Next(CB_ST_NULL, CB_ST_IDLE)},
    {"NULL", std::size(kNull), kNull, cb_InitNull, fsm_Next(CB_ST_IDLE)},
    {"IDLE", std::size(kIdle), kIdle, cb_InitIdle, fsm_Next(CB_ST_RXBLK)},
    {"RXBLK", std::size(kRxBlk), kRxBlk, nullptr, fsm_Next(CB_ST_IDLE)},
};
static_assert(fsm_NextWithin(cb_States));

extern "C" void cb_Init(void)
{
    for (u32 sim = 0; sim < CB_SIM_COUNT; ++sim) {
        // The assignment clears pointers such as SchedCtx without freeing what they held, so this
        // suits startup, not the reset of a running SIM.
        cb_Data[sim] = cb_Data_t{};
        cb_Data[sim].SimId = static_cast<u8>(sim);
        // The state is set directly, so cb_InitNull is not called here.
        cb_Fsm[sim] = Fsm_t{.Name = kFsmNames[sim], .StateList = cb_States, .TrcId = kCbTrcId,
                            .CurState = CB_ST_NULL, .StateNb = CB_ST_NB, .NbSavedEvt = 0,
                            .SavMbx = FSM_NO_SAVE_MBX, .MainMbx = CB_MBX};
    }
    gp_cb_Data = &cb_Data[0];
}

extern "C" void cb_ParseMsg(void* Msg)
{
    const u32 size = sxr_GetMemSize(Msg);
    if (size < sizeof(MsgHead_t)) {
        sxs_fprintf(CB_TRC_ERR, "CB: message of %lu octets dropped", static_cast<unsigned long>(size));
        _sxr_HFree(&Msg);
        return;
    }
    const MsgHead_t head = *il_Head(Msg);
    if (head.SimId >= CB_SIM_COUNT) {
        sxs_Raise(CB_TRC_ERR, "CB: message 0x%lx of SIM %lu dropped", static_cast<unsigned long>(head.Id),
                  static_cast<unsigned long>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    const s16 idx = fsm_IdxEvt(kEvtList, head.Id, std::size(kEvtList));
    if (idx < 0 || size < sizeof(MsgHead_t) + MinBody(head.Id)) {
        sxs_fprintf(CB_TRC_ERR, "CB: message 0x%lx of %lu octets dropped", static_cast<unsigned long>(head.Id),
                    static_cast<unsigned long>(size));
        _sxr_HFree(&Msg);
        return;
    }
    const InEvtDsc_t* dsc = kEvtList[idx];
    // Must follow the MinBody check, because BlockLengthOk reads the body's fields.
    if ((dsc->Flags & kCheckBlockLen) != 0 && !BlockLengthOk(Msg)) {
        sxs_fprintf(CB_TRC_ERR, "CB: CBCH block of %u octets dropped", il_Body(Msg)->DataLen - il_Body(Msg)->DataOffset);
        _sxr_HFree(&Msg);
        return;
    }
    gp_cb_Data = &cb_Data[head.SimId];
    gp_cb_Data->IMsg = static_cast<Msg_t*>(Msg);
    gp_cb_Data->KeepMsg = false;
    (void)fsm_Run(&cb_Fsm[head.SimId], dsc);
    // A handler that sets KeepMsg takes over the block and has to free it later.
    if (!gp_cb_Data->KeepMsg) { _sxr_HFree(&Msg); }
    // The block may be gone by now, so a kept one must be held through another pointer.
    gp_cb_Data->IMsg = nullptr;
    gp_cb_Data->KeepMsg = false;
}

extern "C" void cb_ParseSignal(u32* Event)
{
    sxs_fprintf(CB_TRC_ERR, "CB: event 0x%lx dropped", static_cast<unsigned long>(Event[0]));
}

extern "C" const sxs_TaskParse_t cb_TaskParse{cb_Init, cb_ParseMsg, cb_ParseSignal, CB_MBX};

// ---- Sending ----

u8* cb_Body(Msg_t* Msg) { return reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t); }

void cb_Free(void* Block)
{
    // Only the local copy's address is passed on; callers clear their own pointer, as cb_FreeSched
    // does.
    if (Block != nullptr) { _sxr_HFree(&Block); }
}

// Returns null when memory runs out, so callers must check; otherwise the body is all zeros.
Msg_t* cb_NewMsg(const OutEvtDsc_t* Dsc, u16 ExtraLen)
{
    const u32 size = sizeof(MsgHead_t) + Dsc->Size + ExtraLen;
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    if (msg == nullptr) {
        sxs_Raise(CB_TRC_ERR, "CB: no memory for %s", Dsc->Name);
        return nullptr;
    }
    std::memset(msg, 0, size);
    il_Head(msg)->Id = Dsc->Id;
    il_Head(msg)->SimId = gp_cb_Data->SimId;
    return static_cast<Msg_t*>(msg);
}

void cb_SendMsg(Msg_t* Msg, u8 Mbx)
{
    // Traced before sending, since the receiver may free the block once it has it.
    sxs_fprintf(CB_TRC_OUT, "CB: 0x%lx to %u", static_cast<unsigned long>(il_Head(Msg)->Id), Mbx);
    sxr_Send(Msg, Mbx, 0);
}

void cb_SndCbchReq(u8 Status)
{
    Msg_t* msg = cb_NewMsg(&cb_RrCbchReq, 0);
    // Without memory the request is not sent, and the caller is not told.
    if (msg == nullptr) { return; }
    reinterpret_cast<rr_CbchReq_t*>(cb_Body(msg))->Status = Status;
    cb_SendMsg(msg, CB_RR_MBX);
}
