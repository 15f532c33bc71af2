// The SMS task's message tools: data windows, headers written in front of them, the messages to
// MM and to the stack interface task, and the timers.
#include <cstring>

#include "sms_internal.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

// Head room of a message the task builds: the RP and CP headers on the circuit-switched path,
// also GMM's and LLC's on the GPRS path; and room behind it for a short RP message.
constexpr u8 kCsRoom = 25;
constexpr u8 kGprsRoom = 61;
constexpr u32 kTail = 32;

// Both SIMs use the same timer constants, so start and stop must both map through here to name the
// same timer.
u32 TimerId(u32 id) { return sxs_TimerIdForSim(id, sms_Ctx().SimIndex); }

}  // namespace

u8* sms_Body(Msg_t* Msg) { return reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t); }
u32 sms_BodySize(Msg_t* Msg) { return sxr_GetMemSize(Msg) - sizeof(MsgHead_t); }

// Also clears the caller's pointer, so a second call on the same field does nothing.
void sms_Free(Msg_t** Msg)
{
    void* block = *Msg;
    if (block != nullptr) { _sxr_HFree(&block); }
    *Msg = nullptr;
}

bool sms_Window(Msg_t* Msg, u8** Data, u32* Len)
{
    const u32 size = sms_BodySize(Msg);
    if (size < offsetof(IlBody_t, Data)) { return false; }
    IlBody_t* il = il_Body(Msg);
    // DataLen is an end offset counted from Data, not a length. Testing the order first keeps the
    // subtraction below from wrapping; equal values pass as an empty window.
    if (il->DataOffset > il->DataLen || offsetof(IlBody_t, Data) + il->DataLen > size) { return false; }
    *Data = il->Data + il->DataOffset;
    *Len = static_cast<u32>(il->DataLen - il->DataOffset);
    return true;
}

bool sms_Prepend(Msg_t* Msg, const u8* Octets, u32 Len)
{
    IlBody_t* il = il_Body(Msg);
    // DataOffset doubles as the head room left. A new circuit-switched message starts at 25: a
    // 4-octet RP-ERROR header moves it to 21, the 3-octet CP-DATA header to 18. DataLen stays, so
    // the window grows by Len.
    if (il->DataOffset < Len) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: no room for a %lu-octet header", static_cast<unsigned long>(Len));
        return false;
    }
    il->DataOffset = static_cast<u8>(il->DataOffset - Len);
    std::memcpy(il->Data + il->DataOffset, Octets, Len);
    return true;
}

Msg_t* sms_NewDataMsg(u32 Id, u8 Path)
{
    const u8 room = Path == SMS_PATH_GPRS ? kGprsRoom : kCsRoom;
    const u32 size = IL_MSG_DATA_START + room + kTail;
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    il_Head(msg)->Id = Id;
    il_Head(msg)->SimId = sms_Ctx().SimIndex;
    // Offset and end start equal, which makes the window empty with all the room in front of it.
    il_Body(msg)->DataOffset = room;
    il_Body(msg)->DataLen = room;
    return static_cast<Msg_t*>(msg);
}

Msg_t* sms_Copy(Msg_t* Msg)
{
    const u32 size = sxr_GetMemSize(Msg);
    // The whole block is copied, window offsets included, so a kept copy can later be sent or
    // given a new reference independently. Msg must not be null.
    void* copy = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memcpy(copy, Msg, size);
    return static_cast<Msg_t*>(copy);
}

void sms_Post(Msg_t* Msg, u32 Id, u8 Mbx)
{
    il_Head(Msg)->Id = Id;
    il_Head(Msg)->SimId = sms_Ctx().SimIndex;
    sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(2), "SMS --> 0x%08lx to mailbox %u", static_cast<unsigned long>(Id), Mbx);
    sxr_Send(Msg, Mbx, 0);
}

void sms_SendShort(u32 Id, u8 Mbx, const void* Body, u32 Size)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + Size, SXR_POOL_IDX);
    std::memcpy(sms_Body(static_cast<Msg_t*>(msg)), Body, Size);
    sms_Post(static_cast<Msg_t*>(msg), Id, Mbx);
}

void sms_SendAir(Msg_t* Msg, u8 Path)
{
    // A forwarded request still has its own header fields here. They are cleared before the SAPI
    // is set, while the CP message in Data is untouched.
    std::memset(il_Body(Msg)->Hdr.Raw, 0, IL_HDR_SIZE);
    if (Path == SMS_PATH_GPRS) {
        il_Hdr<mmp_DataReq_t>(Msg)->Id = MMP_SAPI_SMS;
        sms_Post(Msg, MMP_DATA_REQ, MM_MBX);
    } else {
        sms_Post(Msg, MM_DATA_REQ, MM_MBX);
    }
}

Msg_t* sms_NewErrorReport(u8 ErrorType, u8 Cause)
{
    // The path here only selects the smaller head room; the report goes to no network.
    Msg_t* msg = sms_NewDataMsg(SMSPP_ERROR_IND, SMS_PATH_CS);
    *il_Hdr<smspp_ErrorInd_t>(msg) = smspp_ErrorInd_t{ErrorType, 1, {Cause, 0}};
    return msg;
}

void sms_SendErrorInd(u8 ErrorType, u8 CauseLen, u8 Cause, u8 Cause2)
{
    // The report comes with one cause, so the header is rewritten whole to carry a second, as in
    // {0, 2, 2, 36}.
    Msg_t* msg = sms_NewErrorReport(ErrorType, Cause);
    *il_Hdr<smspp_ErrorInd_t>(msg) = smspp_ErrorInd_t{ErrorType, CauseLen, {Cause, Cause2}};
    sms_Post(msg, SMSPP_ERROR_IND, API_MBX);
}

void sms_StartTimer(u32 Id, u32 Ticks)
{
    // A running timer is only traced, not stopped, so smc_SendKept stops its timer before
    // restarting it.
    if (sxs_ExistTimer(TimerId(Id)) != 0xFFFFFFFFu) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: timer 0x%08lx already runs, another one started",
                    static_cast<unsigned long>(Id));
    }
    sxs_StartTimer(Ticks, TimerId(Id), nullptr, FALSE, SMS_MBX);
}

// The result is dropped because handlers also stop timers that may not be running.
void sms_StopTimer(u32 Id) { (void)sxs_StopTimer(TimerId(Id), nullptr, SMS_MBX); }
