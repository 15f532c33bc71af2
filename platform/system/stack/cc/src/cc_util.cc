// The building blocks of the CC task: the messages in hand, what CC sends, the call contexts
// with their transaction identifiers, and the calls' timers.
#include <cstring>

#include "cc_internal.h"
#include "itf_il.h"
#include "itf_mm.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

// MM_DATA_REQ: the message starts at Data[3], leaving MM and RR room for their headers.
constexpr u8 kAirHeadRoom = 3;
// The largest CC message the data block carries after its head room.
constexpr u32 kAirMaxOctets = 248;

// The TI itself is stored in the pointer, which is never an address to follow. It tells apart the
// same timer running for several calls and comes back as Evt[1].
void* TimerData(u8 ti) { return reinterpret_cast<void*>(static_cast<uintptr_t>(ti)); }

}  // namespace

// ---- Messages in hand ----

u8* cc_BodyOf(Msg_t* Msg) { return reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t); }
// Derived from the size of the memory block, since no length is read from the message itself.
u32 cc_BodySize(Msg_t* Msg) { return sxr_GetMemSize(Msg) - sizeof(MsgHead_t); }
u32 cc_IdOf(Msg_t* Msg) { return il_Head(Msg)->Id; }

// Zeroing first makes a short message read as zero in the fields it lacks: with Size 20 and a body
// of 4 octets, 16 stay zero. A longer body is cut to Size.
void cc_CopyBody(Msg_t* Msg, void* Out, u32 Size)
{
    std::memset(Out, 0, Size);
    std::memcpy(Out, cc_BodyOf(Msg), std::min(Size, cc_BodySize(Msg)));
}

// Hands the message over to the caller, who must store the pointer and later pass it to
// cc_FreeMsg. The flag stops cc_MsgParse from freeing it after the event.
Msg_t* cc_KeepMsg(void)
{
    Cc().Flags |= CC_KEEP_MSG;
    return Cc().IMsg;
}

// Takes the address of the pointer so that it can be nulled, which makes a second call for the
// same field harmless.
void cc_FreeMsg(Msg_t** Msg)
{
    if (*Msg == nullptr) { return; }
    void* block = *Msg;
    _sxr_HFree(&block);
    *Msg = nullptr;
}

void* cc_AllocZeroed(u32 Size)
{
    void* block = _sxr_HMalloc(Size, SXR_POOL_IDX);
    std::memset(block, 0, Size);
    return block;
}

void cc_FreeBlock(void* Block) { _sxr_HFree(&Block); }

// ---- Sending ----

void cc_Send(u32 Id, u8 Mbx, const void* Body, u16 Size)
{
    // A body has at least one octet, even for Size 0. With a null Body, the receiver gets Size
    // zero octets, as for CC_AUDIOON_IND with its 4.
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + std::max<u16>(Size, 1), SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t) + std::max<u16>(Size, 1));
    il_Head(msg)->Id = Id;
    il_Head(msg)->SimId = Cc().SimIndex;
    if (Body != nullptr) { std::memcpy(cc_BodyOf(static_cast<Msg_t*>(msg)), Body, Size); }
    sxr_Send(msg, Mbx, 0);
}

void cc_SendMm(u32 Id, u8 Pdti)
{
    const mm_PDTIInd_t body{Pdti};
    cc_Send(Id, MM_MBX, &body, sizeof body);
}

void cc_SendMmEstabReq(u8 CallType)
{
    // TI in the high nibble, protocol discriminator in the low one: TI 2 gives 0x20 | MM_PD_CC.
    const mm_EstabReq_t body{static_cast<u8>((Cc().CurTI << 4) | MM_PD_CC), CallType};
    cc_Send(MM_ESTAB_REQ, MM_MBX, &body, sizeof body);
}

// Reports against CurTI, so callers must settle that first; GiveDsc sets it to CC_NO_TI when no
// call was created. The network's cause is cut to the field's size.
void cc_SdApiErrorInd(u8 ErrCause, const u8* NwkCause, u8 NwkCauseLen)
{
    api_CcErrorInd_t ind{};
    ind.TI = Cc().CurTI;
    ind.Cause = ErrCause;
    ind.NwkCauseLen = std::min<u8>(NwkCauseLen, sizeof ind.NwkCause);
    if (ind.NwkCauseLen != 0 && NwkCause != nullptr) { std::memcpy(ind.NwkCause, NwkCause, ind.NwkCauseLen); }
    cc_Send(CC_ERROR_IND, CC_API_MBX, &ind, sizeof ind);
}

void cc_SendTiInd(u32 Id)
{
    const u8 ti = Cc().CurTI;
    cc_Send(Id, CC_API_MBX, &ti, 1);
}

// Refuses an encoder result that is zero or negative, not whole octets, or above 248 octets (1984
// bits). For 16 bits, len is 2, DataOffset 3 and DataLen 5, as DataLen counts the head room too.
bool cc_SendEncoded(const u8* Octets, long Bits, const char* Name)
{
    if (Bits <= 0 || Bits % 8 != 0 || static_cast<u32>(Bits / 8) > kAirMaxOctets) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "%s encoding error %ld\n", Name, Bits);
        return false;
    }
    const u32 len = static_cast<u32>(Bits / 8);
    void* msg = _sxr_HMalloc(IL_MSG_DATA_START + kAirHeadRoom + len, SXR_POOL_IDX);
    // Clears the headers and the head room; the rest of the block is filled by the message octets
    // below.
    std::memset(msg, 0, IL_MSG_DATA_START + kAirHeadRoom);
    il_Head(msg)->Id = MM_DATA_REQ;
    il_Head(msg)->SimId = Cc().SimIndex;
    IlBody_t* body = il_Body(msg);
    body->DataOffset = kAirHeadRoom;
    body->DataLen = static_cast<u16>(kAirHeadRoom + len);
    std::memcpy(body->Data + kAirHeadRoom, Octets, len);
    sxs_Dump(CC_TRC | SXS_TRC_LEVEL(3), nullptr, Octets, static_cast<u16>(len));
    sxr_Send(msg, MM_MBX, 0);
    return true;
}

// Builds the short form of the cause: one octet for coding and location, then the value with its
// top bit set, so 81 (0x51) becomes 0xD1.
void cc_PutCause(c_CC_Cause& Ie, u8 Cause)
{
    Ie.value[0] = 0xE0;
    Ie.value[1] = static_cast<u8>(Cause | 0x80);
    Ie.usedBits = 16;
}

// For a cause that is already fully coded, such as one from the framework; octets beyond the
// element's array are dropped.
void cc_PutOctets(c_CC_Cause& Ie, const u8* Octets, u8 Len)
{
    Len = std::min<u8>(Len, sizeof Ie.value);
    std::memcpy(Ie.value, Octets, Len);
    Ie.usedBits = Len * 8;
}

// For messages that consist of the two header octets alone. The TI is CurTI, so the event must
// have set it.
void cc_EncSdSimpleMsg(u8 Type)
{
    const u8 octets[2] = {static_cast<u8>((Cc().CurTI << 4) | MM_PD_CC), Type};
    (void)cc_SendEncoded(octets, 16, "SIMPLE");
}

void cc_EncSdStatus(u8 Cause)
{
    // STATUS needs a call state to report. Without a call, a known TI is answered with RELEASE
    // COMPLETE, cause 81, and with no TI nothing is sent.
    if (Cc().CurCtx == nullptr) {
        if (Cc().CurTI != CC_NO_TI) { cc_EncSdRelCmpltTi(Cc().CurTI, 81); }
        return;
    }
    cc_Rec<c_STATUS> status;
    cc_SetTi(*status, Call().TI);
    cc_PutCause(status->Cause, Cause);
    // The two top bits are added to the state: a State of 9 goes out as 0xC9.
    status->CallState = static_cast<u8>(Call().State | 0xC0);
    status->AuxState_Present = Call().AuxState != 0;
    status->AuxState = static_cast<u8>(Call().AuxState | 0x80);
    (void)cc_SendAir(ENCODE_c_STATUS, *status, "STATUS");
}

void cc_EncSdRelCmplt(const u8* Cause, u8 CauseLen)
{
    // Uses CurTI and not Call(), so it needs no call context. A CauseLen of 0 sends the message
    // without a cause.
    cc_Rec<c_RELEASE_COMPLETE_MO> rel;
    cc_SetTi(*rel, Cc().CurTI);
    rel->Cause_Present = CauseLen != 0;
    cc_PutOctets(rel->Cause, Cause, CauseLen);
    (void)cc_SendAir(ENCODE_c_RELEASE_COMPLETE_MO, *rel, "RELEASE_COMPLETE_MO");
}

// The TI is a parameter because this answers messages whose TI belongs to no call.
void cc_EncSdRelCmpltTi(u8 Ti, u8 Cause)
{
    cc_Rec<c_RELEASE_COMPLETE_MO> rel;
    cc_SetTi(*rel, Ti);
    rel->Cause_Present = 1;
    cc_PutCause(rel->Cause, Cause);
    (void)cc_SendAir(ENCODE_c_RELEASE_COMPLETE_MO, *rel, "RELEASE_COMPLETE_MO");
}

// ---- Contexts ----

u8 cc_AllocTI(void)
{
    // Takes the lowest free TI from 0 to 6 and reserves it at once: a bitmap of 0b101 gives TI 1
    // and becomes 0b111. 7 is not handed out. The caller must clear the bit if it creates no call.
    for (u8 ti = 0; ti < 7; ++ti) {
        if ((Cc().TIBitmap & (1u << ti)) == 0) {
            Cc().TIBitmap |= static_cast<u8>(1u << ti);
            return ti;
        }
    }
    sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: no free TI\n");
    return CC_NO_TI;
}

cc_Ctxt_t* cc_CreateCtx(u8 Ti)
{
    auto* ctx = static_cast<cc_Ctxt_t*>(_sxr_HMalloc(sizeof(cc_Ctxt_t), SXR_POOL_IDX));
    if (ctx == nullptr) { return nullptr; }
    *ctx = cc_Ctxt_t{};
    ctx->TI = Ti;
    ctx->FsmState = CC_ST_U0;
    cc_DtmfProcInit(ctx->DtmfProc);
    // A call that cannot be queued would not be found again, so it is freed and the current call
    // is left unchanged.
    if (!_sxr_QueueLast(ctx, Cc().PtrCtxQ, TRUE)) {
        void* block = ctx;
        _sxr_HFree(&block);
        return nullptr;
    }
    Cc().CurCtx = ctx;
    Cc().CurTI = Ti;
    return ctx;
}

// Tries the current call before walking the queue. It does not make the result current; that is up
// to the caller.
cc_Ctxt_t* cc_FindCtx(u8 Ti)
{
    if (Cc().CurCtx != nullptr && Cc().CurCtx->TI == Ti) { return Cc().CurCtx; }
    for (void* it = sxr_QueueGetFirst(1, Cc().PtrCtxQ); it != nullptr; it = sxr_QueueGetNext(FALSE, 1, Cc().PtrCtxQ)) {
        if (static_cast<cc_Ctxt_t*>(it)->TI == Ti) { return static_cast<cc_Ctxt_t*>(it); }
    }
    return nullptr;
}

// Ends the current call. The timers go first, because cc_StopTimer identifies them by CurTI, which
// is reset further down.
u8 cc_InitU0(void)
{
    cc_Ctxt_t* ctx = Cc().CurCtx;
    if (ctx == nullptr) { return 0; }
    // Every timer of the call goes with it: a later call given the same TI must not get one.
    for (u32 id = CC_T303_EXP; id <= CC_TWAITLU_EXP; ++id) { cc_StopTimer(id); }
    // If the call holds the message now being handled, that message goes back to cc_MsgParse to
    // free. Its pointers are nulled below, so cc_FreeMsg does not free it here as well.
    if (ctx->ApiMsg == Cc().IMsg || ctx->ApiMsg2 == Cc().IMsg) { Cc().Flags &= static_cast<u8>(~CC_KEEP_MSG); }
    if (ctx->ApiMsg == Cc().IMsg) { ctx->ApiMsg = nullptr; }
    if (ctx->ApiMsg2 == Cc().IMsg) { ctx->ApiMsg2 = nullptr; }
    cc_FreeMsg(&ctx->ApiMsg);
    cc_FreeMsg(&ctx->ApiMsg2);
    // The bitmap covers the mobile's own TIs; a network TI of 8 must not release bit 0, which may
    // belong to another call.
    if ((ctx->TI & CC_TI_NETWORK) == 0) { Cc().TIBitmap &= static_cast<u8>(~(1u << (ctx->TI & 7))); }
    (void)sxr_QueueRmv(ctx, Cc().PtrCtxQ);
    void* block = ctx;
    _sxr_HFree(&block);
    // RunInCall looks at this to see that there is no longer a call to store the state in.
    Cc().CurCtx = nullptr;
    Cc().CurTI = CC_NO_TI;
    const bool calls = sxr_QueueGetLoad(Cc().PtrCtxQ) != 0;
    // Without calls the card may change: the next advice of charge reads its service table anew.
    if (!calls) { Cc().SST[0] = 0; }
    // The audio flags belong to the calls together, so they last while one remains; after the
    // last, the next call gets its own CC_AUDIOON_IND. Speech mode describes the channel and is
    // kept.
    Cc().Flags &= calls ? (CC_SPEECH_MODE | CC_INBAND_WANTED | CC_AUDIO_ON_SENT | CC_KEEP_MSG) : (CC_SPEECH_MODE | CC_KEEP_MSG);
    cc_RetrieveApiMsgSavedforDtmf();
    return 0;
}

// ---- Timers: one instance per call, the TI octet as data ----

void cc_StartTimer(u32 Id, u32 Period)
{
    // The id carries the SIM and the data carries the TI, so two calls can run the same timer at
    // once; cc_EvtParse takes both apart again.
    sxs_StartTimer(Period, sxs_TimerIdForSim(Id, Cc().SimIndex), TimerData(Cc().CurTI), TRUE, CC_MBX);
}

// Acts on the timer of the call in CurTI, so that must still be the TI under which it was started.
void cc_StopTimer(u32 Id)
{
    (void)sxs_StopTimer(sxs_TimerIdForSim(Id, Cc().SimIndex), TimerData(Cc().CurTI), CC_MBX);
}

// Leaves T323, T336, T337, TECT and TS10 alone; cc_InitU0 covers the whole id range when the call
// is deleted.
void cc_StopAllTimers(void)
{
    for (u32 id : {CC_T303_EXP, CC_T305_EXP, CC_T308_EXP, CC_T310_EXP, CC_T313_EXP, CC_TMPTY_EXP, CC_TRETRY_EXP,
                   CC_TWAITLU_EXP}) {
        cc_StopTimer(id);
    }
}

// Gives the call up after the MM connection is lost or refused. The context still exists on
// return, and the handler must return CC_ST_U0 for the machine to delete it. MMRelease is for when
// MM still has to be told.
u8 cc_RelCon(bool MMRelease)
{
    cc_StopAllTimers();
    if (MMRelease) { cc_SendMm(MM_RELEASE_REQ, static_cast<u8>((Cc().CurTI << 4) | MM_PD_CC)); }
    cc_SdApiErrorInd(CC_ERR_MM_CONNECTION);
    Call().State = CC_U0;
    Call().AuxState = 0;
    return CC_ST_U0;
}
