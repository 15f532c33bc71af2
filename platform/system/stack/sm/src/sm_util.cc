// The tools of the SM procedures: messages to the neighbours, the transaction-identifier tables,
// context records, timers, and the held copy of a procedure's message for retransmission.
#include <cstring>

#include "sap_cust.h"
#include "sm_internal.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

// Carries out the steps the SM transitions share, on the context that psm_Data and its NSapiIdx
// select. This table holds one nibble per SmIndex, the index of the NSAPI using it or the free
// mark; network messages and API requests find their context through it. sm_StartProcedure sends a
// message and holds two blocks of it, sm_RetransMsg repeats it from them, and sm_DropHeldMsgs lets
// them go. sm_Run wraps the state machine and ties the guard timer to its state.
u8 sm_TabOrgTI[128];

namespace {
constexpr u32 kTicksPerSecond = 16384;
// 131072 ticks.
constexpr u32 kEightSeconds = 8 * kTicksPerSecond;
constexpr u8 kSmPd = 10;

// Adding the index gives each context its own timer. sm_ParseSignal splits the sum again by its
// low four bits, so those bits must be zero in a base.
u32 TimerId(u32 base) { return sxs_TimerIdForSim(base + psm_Data->NSapiIdx, psm_Data->nCurSimId); }
}  // namespace

// ---- Messages ----

u8* sm_BodyOf(Msg_t* Msg) { return reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t); }
// The block must hold at least a message header, or the unsigned subtraction wraps to a huge size.
u32 sm_BodySize(Msg_t* Msg) { return sxr_GetMemSize(Msg) - sizeof(MsgHead_t); }

// Clears the caller's pointer, so a null or already freed one passes without effect.
void sm_Free(Msg_t** Msg)
{
    void* block = *Msg;
    if (block != nullptr) { _sxr_HFree(&block); }
    *Msg = nullptr;
}

Msg_t* sm_NewMsg(u32 Id, u16 Size)
{
    // Size 0 still gets one zero octet of body.
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + (Size == 0 ? 1 : Size), SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t) + (Size == 0 ? 1 : Size));
    il_Head(msg)->Id = Id;
    il_Head(msg)->SimId = psm_Data->nCurSimId;
    return static_cast<Msg_t*>(msg);
}

void sm_Post(Msg_t* Msg, u8 Mbx)
{
    il_Head(Msg)->SimId = psm_Data->nCurSimId;
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(2), "SM --> 0x%08lx to mailbox %u", static_cast<unsigned long>(il_Head(Msg)->Id),
                Mbx);
    sxr_Send(Msg, Mbx, 0);
}

void sm_Send(u32 Id, u8 Mbx, const void* Body, u16 Size)
{
    Msg_t* msg = sm_NewMsg(Id, Size);
    std::memcpy(sm_BodyOf(msg), Body, Size);
    sm_Post(msg, Mbx);
}

Msg_t* sm_NewAirMsg(const u8* Octets, u16 Len)
{
    // The room in front lets GMM put its header before the octets without moving them. DataLen
    // includes that room, the same window RouteDataInd reads.
    const u32 size = IL_MSG_DATA_START + SM_MMP_HEAD_ROOM + Len;
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    il_Head(msg)->Id = MMP_DATA_REQ;
    il_Head(msg)->SimId = psm_Data->nCurSimId;
    il_Hdr<mmp_DataReq_t>(msg)->Id = 1;
    il_Body(msg)->DataOffset = SM_MMP_HEAD_ROOM;
    il_Body(msg)->DataLen = static_cast<u16>(SM_MMP_HEAD_ROOM + Len);
    std::memcpy(il_Body(msg)->Data + SM_MMP_HEAD_ROOM, Octets, Len);
    return static_cast<Msg_t*>(msg);
}

void sm_SendAir(const u8* Octets, u16 Len) { sm_Post(sm_NewAirMsg(Octets, Len), SM_MM_MBX); }

void sm_SendSmIndex(u32 Id, u8 Second, u16 Size)
{
    const u8 body[2] = {CurSmIndex(), Second};
    sm_Send(Id, SM_API_MBX, body, Size);
}

void sm_SendPdpStatus(bool Active)
{
    const mmp_PdpCtxStatusInd_t ind{CurNsapi(), static_cast<u8>(Active ? 1 : 0)};
    sm_Send(MMP_PDPCTXSTATUS_IND, SM_MM_MBX, &ind, sizeof ind);
}

void sm_SendDeactivateInd(void)
{
    const sm_DeactivateInd_t ind{CurNsapi()};
    sm_Send(SM_DEACTIVATE_IND, SND_MBX, &ind, sizeof ind);
}

void sm_SendStatus(u8 Cause)
{
    u8 out[SM_AIR_MESSAGE_MAX];
    sm_SendAir(out, sm_BuildStatusMsg(out, &Ctx(), Cause));
}

// ---- Transaction identifiers ----

u8 sm_Nibble(u8 SmIndex)
{
    // Even indexes use the low nibble, odd ones the high: SmIndex 0x83 is the high nibble of byte
    // 65.
    const u8 byte = sm_TabOrgTI[SmIndex / 2];
    return (SmIndex & 1) != 0 ? byte >> 4 : byte & 0x0F;
}

// Value must fit four bits; in the even case a larger one would spill into the neighbour's nibble.
void sm_SetNibble(u8 SmIndex, u8 Value)
{
    u8& byte = sm_TabOrgTI[SmIndex / 2];
    byte = (SmIndex & 1) != 0 ? static_cast<u8>((byte & 0x0F) | Value << 4) : static_cast<u8>((byte & 0xF0) | Value);
}

u8 sm_AllocTi(u8 NSapiIdx)
{
    // Stays in the lower half of the table; from 0x80 on, entries belong to TIs the network chose.
    for (u8 ti = 0; ti < 128; ++ti) {
        if (sm_Nibble(ti) == SM_TI_FREE) {
            sm_SetNibble(ti, NSapiIdx);
            return ti;
        }
    }
    return 0xFF;
}

void sm_StoreNetworkOriginatedTI(u8 Ti, u8 NSapiIdx) { sm_SetNibble(static_cast<u8>(0x80 | Ti), NSapiIdx); }

void sm_FreeTi(u8 Ti, u8 TxTIFlag)
{
    const u8 index = static_cast<u8>((TxTIFlag & 0x80) | (Ti & 0x7F));
    if (sm_Nibble(index) == SM_TI_FREE) {
        sxs_Raise(SM_TRC, "SM: TI 0x%02x freed twice", index);
        return;
    }
    sm_SetNibble(index, SM_TI_FREE);
}

u8 sm_GetNSapiIdx(u8 Ti, u8 Flag)
{
    // The flag of a received message is the reverse of the one in SmIndex: TI 3 with flag 0x80
    // reads entry 0x03, with flag 0 entry 0x83.
    return sm_Nibble(static_cast<u8>((Flag & 0x80) != 0 ? (Ti & 0x7F) : (0x80 | Ti)));
}

u8 sm_GetNSapiIdxFromSmIndex(u8 SmIndex) { return sm_Nibble(SmIndex); }

// ---- Contexts ----

PdpCtx_t* sm_NewPdpCtx(void)
{
    auto* ctx = static_cast<PdpCtx_t*>(_sxr_HMalloc(sizeof(PdpCtx_t), SXR_POOL_IDX));
    std::memset(ctx, 0, sizeof *ctx);
    ctx->Sapi = 0xFF;
    ctx->TI = 55;
    // Replaces the pointer without freeing what it held, so the slot must be empty.
    psm_Data->PtPdpCtx[psm_Data->NSapiIdx] = ctx;
    return ctx;
}

// The TI and held messages are released first, as both are reached through the record. Timers and
// the machine's state are left alone, and Ctx() must not be used afterwards.
void sm_FreePdpCtx(void)
{
    PdpCtx_t& ctx = Ctx();
    sm_FreeTi(ctx.TI, ctx.TxTIFlag);
    sm_DropHeldMsgs();
    sm_Free(&ctx.ApiCnfMsg);
    void* block = &ctx;
    _sxr_HFree(&block);
    psm_Data->PtPdpCtx[psm_Data->NSapiIdx] = nullptr;
}

// ---- Procedures ----

void sm_StartTimer(u32 Base)
{
    // The configured T3380 value is in seconds: 30 gives 491520 ticks. The other timers, the guard
    // included, run eight seconds.
    const u32 period = Base == SM_T3380 ? sxs_Get_stack_sm_t3380_value() * kTicksPerSecond : kEightSeconds;
    sxs_StartTimer(period, TimerId(Base), nullptr, TRUE, SM_MBX);
}

void sm_StopTimer(u32 Base) { (void)sxs_StopTimer(TimerId(Base), nullptr, SM_MBX); }

// The guard timer is left out because sm_Run manages it.
void sm_StopProcedureTimers(void)
{
    sm_StopTimer(SM_T3380);
    sm_StopTimer(SM_T3381);
    sm_StopTimer(SM_T3390);
}

void sm_StartProcedure(const u8* Octets, u16 Len, u32 TimerBase)
{
    PdpCtx_t& ctx = Ctx();
    sm_DropHeldMsgs();
    Msg_t* msg = sm_NewAirMsg(Octets, Len);
    ctx.RetransMsg = sm_NewAirMsg(Octets, Len);
    ctx.LinkedTxMsg = msg;
    // The extra link keeps the block alive when GMM frees its own, and must be taken before
    // posting. A count above 1 later shows that GMM still has it.
    sxr_Link(msg);
    ctx.RetransCounter = 0;
    sm_StartTimer(TimerBase);
    sm_Post(msg, SM_MM_MBX);
}

void sm_RetransMsg(void)
{
    PdpCtx_t& ctx = Ctx();
    if (ctx.LinkedTxMsg == nullptr || ctx.RetransMsg == nullptr) {
        sxs_Raise(SM_TRC, "SM: nothing held to retransmit for NSAPI %u", CurNsapi());
        return;
    }
    const u8 links = sxr_GetLink(ctx.LinkedTxMsg);
    if (links > 1) {
        // GMM has not passed the last copy on yet (waiting for attach or an update): one copy
        // in GMM is enough.
        sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: NSAPI %u message still in GMM, not repeated", CurNsapi());
        return;
    }
    // GMM may have written into the block, so it is restored from the untouched copy. This relies
    // on SM being its sole holder, as just checked.
    std::memcpy(ctx.LinkedTxMsg, ctx.RetransMsg, sxr_GetMemSize(ctx.RetransMsg));
    sxr_Link(ctx.LinkedTxMsg);
    sm_Post(ctx.LinkedTxMsg, SM_MM_MBX);
}

void sm_DropHeldMsgs(void)
{
    PdpCtx_t& ctx = Ctx();
    sm_Free(&ctx.RetransMsg);
    if (ctx.LinkedTxMsg == nullptr) { return; }
    if (sxr_GetLink(ctx.LinkedTxMsg) > 1) {
        sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM_Notiry MMP release0x%x",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx.LinkedTxMsg)));
        // The request names the block by address, so it is built before sm_Free clears the
        // pointer. GMM's own link keeps the block in existence until then.
        const mmp_DelSavaDataReq_t req{ctx.LinkedTxMsg, kSmPd};
        sm_Send(MMP_DEL_SAVE_DATA_REQ, SM_MM_MBX, &req, sizeof req);
    }
    sm_Free(&ctx.LinkedTxMsg);
}

// These states wait for SNDCP or the API; waits for the network have T3380, T3381 or T3390.
bool sm_IsGuardedState(u8 State)
{
    return State == sm_WaitSmActivateRsp || State == sm_WaitSmModifyRsp || State == sm_WaitSmDeactivateRsp ||
           State == sm_WaitApiModifyAcc;
}

bool sm_Run(const InEvtDsc_t* Evt)
{
    Fsm_t* fsm = CurFsm();
    const u8 before = fsm->CurState & FSM_STATE_MASK;
    const bool ran = fsm_Run(fsm, Evt);
    const u8 after = fsm->CurState & FSM_STATE_MASK;
    // An event that leaves the state unchanged does not prolong the guard. Its own expiry is the
    // exception: if the machine stays in a guarded state, the timer must be started again or the
    // wait would have no end.
    if (before != after || Evt == &sm_EvtGuard) {
        if (sm_IsGuardedState(after)) {
            sm_StartTimer(SM_TGUARD);
        } else {
            sm_StopTimer(SM_TGUARD);
        }
    }
    return ran;
}
