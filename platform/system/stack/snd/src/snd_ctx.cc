// NSAPI contexts and the messages SNDCP builds: allocation and release of a context with its
// queues, the short answers to SM, and running an event on the NSAPIs of a SAPI.
#include <cstring>

#include "snd_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

u8* snd_BodyOf(Msg_t* Msg) { return reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t); }
// Taken from the allocator's size of the block, not from a length field. Msg must be at least a
// header long, since the subtraction is unsigned.
u32 snd_BodySize(Msg_t* Msg) { return sxr_GetMemSize(Msg) - sizeof(MsgHead_t); }

// DataOffset and DataLen both count from the start of Data, so DataLen marks the end of the data,
// not its length. Head room 41 with 500 octets gives 41 and 541. HeadRoom must fit in the u8
// offset.
Msg_t* snd_NewDataMsg(u32 Id, u16 HeadRoom, u16 DataLen)
{
    const u32 size = IL_MSG_DATA_START + HeadRoom + DataLen + 3;   // room for LLC's FCS
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    // Only the headers are cleared; the caller must fill the head room and the data.
    std::memset(msg, 0, IL_MSG_DATA_START);
    il_Head(msg)->Id = Id;
    il_Head(msg)->SimId = pSndCtx->nCurSimId;
    il_Body(msg)->DataOffset = static_cast<u8>(HeadRoom);
    il_Body(msg)->DataLen = static_cast<u16>(HeadRoom + DataLen);
    return static_cast<Msg_t*>(msg);
}

void snd_Free(Msg_t* Msg)
{
    void* block = Msg;
    if (block != nullptr) { _sxr_HFree(&block); }
}

void snd_KeepRecMsg(void) { pSndCtx->KeepMsg = true; }

void snd_SendShort(u32 Id, u8 Mbx, const void* Body, u16 Size)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + Size, SXR_POOL_IDX);
    il_Head(msg)->Id = Id;
    il_Head(msg)->SimId = pSndCtx->nCurSimId;
    std::memcpy(static_cast<u8*>(msg) + sizeof(MsgHead_t), Body, Size);
    sxr_Send(msg, Mbx, 0);
}

void snd_SendToSm(u32 Id, u8 Second)
{
    // CurNsapi() is built from NSapiIdx alone, so an answer can still be sent once the context is
    // released.
    const u8 body[2] = {CurNsapi(), Second};
    snd_SendShort(Id, SM_MBX, body, Id == SM_DEACTIVATE_RSP ? 1 : 2);
}

void snd_SendDeactivateRsp(void) { snd_SendToSm(SM_DEACTIVATE_RSP, 0); }

snd_NSAPI_t* snd_NewNSapiCtx(u8 Idx)
{
    snd_NSAPI_t* ctx = &pSndCtx->NSapiStore[Idx];
    *ctx = snd_NSAPI_t{};
    // No SAPI until snd_TakeParameters runs. CurSapi() indexes with this value and must not be
    // called before.
    ctx->SapiIdx = 0xFF;
    ctx->DataReqQueueId = _sxr_NewQueue("nsapi data req", nullptr);
    ctx->UnitDataReqQueueId = _sxr_NewQueue("nsapi unit data req", nullptr);
    ctx->InUse = true;
    pSndCtx->NSAPI[Idx] = ctx;
    return ctx;
}

namespace {
void FreeSlots(Msg_t** slots)
{
    for (u8 i = 0; i < SND_NB_SEG; ++i) {
        snd_Free(slots[i]);
        slots[i] = nullptr;
    }
}
void FreeQueue(u8 queue)
{
    while (void* msg = sxr_QueueRmvFirst(queue)) { snd_Free(static_cast<Msg_t*>(msg)); }
}
}  // namespace

void snd_DropAckSegments(void)
{
    FreeSlots(Ctx().PtRxAckSeg);
    Ctx().AckSegIdx = 0;
}

void snd_FreeBufferedNPdus(void) { FreeQueue(Ctx().DataReqQueueId); }

// Messages are freed before their queues, since a queue id is no use once given back. A second
// call finds a null entry and does nothing. Afterwards Ctx() must not be used for this NSAPI.
void snd_ReleaseNSapiCtx(void)
{
    snd_NSAPI_t* ctx = pSndCtx->NSAPI[pSndCtx->NSapiIdx];
    if (ctx == nullptr) { return; }
    FreeQueue(ctx->DataReqQueueId);
    FreeQueue(ctx->UnitDataReqQueueId);
    sxr_FreeQueue(ctx->DataReqQueueId);
    sxr_FreeQueue(ctx->UnitDataReqQueueId);
    FreeSlots(ctx->PtRxUnackSeg);
    FreeSlots(ctx->PtRxUnackSeg_NextSndPdu);
    FreeSlots(ctx->PtRxAckSeg);
    ctx->InUse = false;
    pSndCtx->NSAPI[pSndCtx->NSapiIdx] = nullptr;
}

bool snd_RunOnSapi(u8 SapiIdx, const InEvtDsc_t* Evt)
{
    bool any = false;
    // Handlers reach their context through NSapiIdx, so it is switched for each run and put back
    // at the end for the caller.
    const u8 saved = pSndCtx->NSapiIdx;
    for (u8 i = 0; i < SND_NB_NSAPI; ++i) {
        const snd_NSAPI_t* ctx = pSndCtx->NSAPI[i];
        if (ctx == nullptr || (SapiIdx != SND_NB_SAPI && ctx->SapiIdx != SapiIdx)) { continue; }
        pSndCtx->NSapiIdx = i;
        (void)fsm_Run(&snd_Fsm[pSndCtx->nCurSimId][i], Evt);
        // Tells that a context matched, whatever the state machine did with the event.
        any = true;
    }
    pSndCtx->NSapiIdx = saved;
    return any;
}

namespace {
// Whether another NSAPI of the SIM with a context on SapiIdx is in a state `pick` accepts.
template <typename Pick>
bool OtherOnSapi(u8 SapiIdx, Pick pick)
{
    for (u8 i = 0; i < SND_NB_NSAPI; ++i) {
        const snd_NSAPI_t* ctx = pSndCtx->NSAPI[i];
        if (i == pSndCtx->NSapiIdx || ctx == nullptr || ctx->SapiIdx != SapiIdx) { continue; }
        if (pick(snd_Fsm[pSndCtx->nCurSimId][i].CurState & FSM_STATE_MASK)) { return true; }
    }
    return false;
}
}  // namespace

bool snd_OtherNotIdleOnSapi(u8 SapiIdx)
{
    // An NSAPI in unacknowledged mode rests in snd_Idle, so it does not count as a user of the
    // link.
    return OtherOnSapi(SapiIdx, [](u8 state) { return state != snd_Idle; });
}

bool snd_OtherConnectedOnSapi(u8 SapiIdx)
{
    return OtherOnSapi(SapiIdx, [](u8 state) { return state == snd_Connected; });
}
