// The network's CC messages: the transaction identifier of octet 1 names the call, the message
// type the event; messages without IEs are recognised from their type, the others are decoded
// into the record in hand (IRadioMsg). Whatever the network sends is checked here first: a
// window outside the block, TI value 7, a SETUP for a call that exists and undecodable messages
// are answered or dropped and never reach a call.
#include <cstring>

#include "cc_internal.h"
#include "cod_results.h"
#include "itf_il.h"
#include "sxr_mem.h"

#define CC_AIR(name, id, text) const InEvtDsc_t name{id, 0, nullptr, text}
CC_AIR(cc_Setup, 0x00068021u, "CC_SETUP");
CC_AIR(cc_CallProceeding, 0x00068022u, "CC_CALL_PROCEEDING");
CC_AIR(cc_Progress, 0x00068023u, "CC_PROGRESS");
CC_AIR(cc_Alert, 0x00068024u, "CC_ALERTING");
CC_AIR(cc_Connect, 0x00068025u, "CC_CONNECT");
CC_AIR(cc_ConnectAck, 0x00068026u, "CC_CONNECT_ACK");
CC_AIR(cc_Disconnect, 0x00068027u, "CC_DISCONNECT");
CC_AIR(cc_Release, 0x00068028u, "CC_RELEASE");
CC_AIR(cc_ReleaseCmpl, 0x00068029u, "CC_RELEASE_CMPL");
CC_AIR(cc_StatusEnquiry, 0x0006802Au, "CC_STATUS_ENQUIRY");
CC_AIR(cc_StartDtmfAck, 0x0006802Bu, "CC_START_DTMF_ACK");
CC_AIR(cc_StartDtmfRej, 0x0006802Cu, "CC_START_DTMF_REJ");
CC_AIR(cc_StopDtmfAck, 0x0006802Du, "CC_STOP_DTMF_ACK");
CC_AIR(cc_HoldAck, 0x0006802Eu, "CC_HOLD_ACK");
CC_AIR(cc_HoldRej, 0x0006802Fu, "CC_HOLD_REJ");
CC_AIR(cc_RtrvAck, 0x00068030u, "CC_RTRV_ACK");
CC_AIR(cc_RtrvRej, 0x00068031u, "CC_RTRV_REJ");
CC_AIR(cc_Facility, 0x00068032u, "CC_FACILITY");
CC_AIR(cc_Modify, 0x00068033u, "CC_MODIFY");
CC_AIR(cc_ModifyCmplt, 0x00068034u, "CC_MODIFYCMPLT");
CC_AIR(cc_ModifyRej, 0x00068035u, "CC_MODIFY_REJ");
CC_AIR(cc_Notify, 0x00068036u, "CC_NOTIFY");
CC_AIR(cc_UserInfo, 0x00068037u, "CC_USER_INFO");
CC_AIR(cc_CongCtrl, 0x00068038u, "CC_CONG_CTRL");
CC_AIR(cc_Status, 0x00068039u, "CC_STATUS");
#undef CC_AIR

namespace {

// Message types (TS 24.008 10.4).
enum : u8 {
    // Only the types that must be told apart without the decoder: messages without IEs, the two
    // SETUPs, and those with a reaction of their own when decoding fails.
    kSetup = 0x05, kConnectAck = 0x0F, kEmergencySetup = 0x0E, kHoldAck = 0x19, kHoldRej = 0x1A,
    kRtrvAck = 0x1D, kRtrvRej = 0x1E, kDisconnect = 0x25, kReleaseComplete = 0x2A, kRelease = 0x2D,
    kStopDtmfAck = 0x32, kStatusEnquiry = 0x34,
};
constexpr u8 kCauseInvalidMandatory = 96;
constexpr u8 kCauseTypeNonExistent = 97;
constexpr u8 kCauseNotCompatible = 98;

// The descriptor of each decoded type (TccDl_Type order, 0 none).
constexpr const InEvtDsc_t* kOfType[] = {
    nullptr, &cc_Alert, &cc_CallProceeding, &cc_CongCtrl, &cc_Connect, &cc_Disconnect, &cc_Facility,
    &cc_HoldRej, &cc_Modify, &cc_ModifyCmplt, &cc_ModifyRej, &cc_Notify, &cc_Progress, &cc_Release,
    &cc_ReleaseCmpl, &cc_RtrvRej, &cc_Setup, &cc_StartDtmfAck, &cc_StartDtmfRej, &cc_Status, &cc_UserInfo,
};
// The table is indexed directly with the decoder's type. This checks its size alone, so a
// reordering of the decoder's types must be followed here by hand.
static_assert(std::size(kOfType) == ID_ccDl_USER_INFO + 1);

// A match skips the decoding, so no record is allocated for these messages and their handlers must
// not read IRadioMsg. A null result means the message has to be decoded.
const InEvtDsc_t* WithoutIes(u8 type)
{
    switch (type) {
    case kRtrvAck: return &cc_RtrvAck;
    case kStopDtmfAck: return &cc_StopDtmfAck;
    case kStatusEnquiry: return &cc_StatusEnquiry;
    case kConnectAck: return &cc_ConnectAck;
    case kHoldAck: return &cc_HoldAck;
    default: return nullptr;
    }
}

// A DISCONNECT or RELEASE without a valid mandatory IE ends the call as a protocol error.
void UndecodableClearing(u8 type)
{
    // No call has this TI, so there is nothing to clear: a DISCONNECT is answered with STATUS and
    // a RELEASE with RELEASE COMPLETE for the bare TI.
    if (Cc().CurCtx == nullptr) {
        if (type == kDisconnect) { cc_EncSdStatus(kCauseNotCompatible); }
        if (type == kRelease) { cc_EncSdRelCmpltTi(Cc().CurTI, 81); }
        return;
    }
    // Must come before the release below, which starts T308; stopping the timers afterwards would
    // leave the RELEASE without supervision.
    cc_StopAllTimers();
    if (type == kDisconnect) {
        const u8 cause[2] = {0xE0, 0x80 | kCauseInvalidMandatory};
        // The caller hands no event to the state machine for this message, so the state that a
        // handler would return is stored here directly.
        Call().FsmState = cc_ReleaseWithCause(cause, sizeof cause);
        cc_SdApiErrorInd(CC_ERR_PROTOCOL);
        return;
    }
    // Copied before cc_InitU0, so that the answer does not depend on what that call leaves in the
    // shared CurTI.
    const u8 ti = Cc().CurTI;
    cc_SdApiErrorInd(CC_ERR_PROTOCOL);
    (void)cc_InitU0();
    cc_EncSdRelCmpltTi(ti, kCauseInvalidMandatory);
}

// Chooses the reaction to a message the decoder refused. A descriptor is returned where the type
// alone is enough to act on; null means that the message has been answered or dropped here.
const InEvtDsc_t* DecodingFailed(long result, u8 type)
{
    if (result == COD_ERR_NOT_IN_SET) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: unknown message type 0x%x\n", type);
        cc_EncSdStatus(kCauseTypeNonExistent);
        return nullptr;
    }
    // Only these three results are treated as a missing or malformed mandatory IE and get an
    // answer; other failures are traced and dropped.
    if (result != COD_ERR_IE_LENGTH && result != COD_ERR_TOO_SHORT && result != COD_ERR_UNSKIPPABLE_IE) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: message 0x%x not decoded (%ld)\n", type, result);
        return nullptr;
    }
    switch (type) {
    case kDisconnect:
    case kRelease: UndecodableClearing(type); return nullptr;
    // The rejections and RELEASE COMPLETE still reach the call. Their handlers read the record
    // that was zeroed before decoding, so an IE the decoder did not reach shows as absent.
    case kHoldRej: return &cc_HoldRej;
    case kReleaseComplete: return &cc_ReleaseCmpl;
    case kRtrvRej: return &cc_RtrvRej;
    case kSetup: cc_EncSdRelCmpltTi(Cc().CurTI, kCauseInvalidMandatory); return nullptr;
    default: cc_EncSdStatus(kCauseInvalidMandatory); return nullptr;
    }
}

}  // namespace

// Sets CurTI and CurCtx for the message and returns the event for the state machine, or null when
// the message was answered or dropped here. For decoded messages it also leaves the record in
// IRadioMsg.
const InEvtDsc_t* cc_GiveDataIndDsc(void)
{
    Msg_t* msg = Cc().IMsg;
    const u32 size = cc_BodySize(msg);
    const IlBody_t* body = il_Body(msg);
    // The offset is compared with the length before the subtraction, which would otherwise wrap.
    // At least two octets must remain, the TI and the type: DataLen 10 with DataOffset 9 is
    // refused.
    if (size < offsetof(IlBody_t, Data) || body->DataOffset > body->DataLen ||
        offsetof(IlBody_t, Data) + body->DataLen > size || body->DataLen - body->DataOffset < 2) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: air message window refused\n");
        return nullptr;
    }
    const u8* at = body->Data + body->DataOffset;
    const u32 len = body->DataLen - body->DataOffset;
    const u8 value = (at[0] >> 4) & 7;
    // The two upper bits are not part of the type: 0x45 is read as 0x05, a SETUP.
    const u8 type = at[1] & 0x3F;
    // A clear flag in a message from the network means that the network allocated the TI. First
    // octet 0x13 gives 1 | CC_TI_NETWORK, while 0x93 gives plain 1, a call of the mobile's.
    const bool networkCall = (at[0] & 0x80) == 0;
    sxs_Dump(CC_TRC | SXS_TRC_LEVEL(3), nullptr, at, static_cast<u16>(len));
    Cc().CurTI = static_cast<u8>(value | (networkCall ? CC_TI_NETWORK : 0));
    Cc().CurCtx = cc_FindCtx(Cc().CurTI);
    const bool setup = type == kSetup || type == kEmergencySetup;
    if (value == 7) {
        // The reserved value: a SETUP is refused for its TI, anything else dropped unanswered.
        if (setup) { cc_EncSdRelCmpltTi(7, 81); }
        Cc().CurCtx = nullptr;
        Cc().CurTI = CC_NO_TI;
        return nullptr;
    }
    // A SETUP must carry a TI allocated by the network; one that names a mobile-originated call is
    // dropped without an answer.
    if (setup && !networkCall) { return nullptr; }
    if (const InEvtDsc_t* dsc = WithoutIes(type)) { return dsc; }

    auto* decoded = static_cast<TccDl_Data*>(_sxr_HMalloc(sizeof(TccDl_Data), SXR_POOL_IDX));
    if (decoded == nullptr) { return nullptr; }
    // Handlers test the record's presence flags, so whatever the decoder does not fill in must
    // read as zero.
    std::memset(decoded, 0, sizeof *decoded);
    // Stored before decoding because some failed messages are still handed to a call, whose
    // handler reads the record. It is not freed here on any path.
    Cc().IRadioMsg = decoded;
    // The decoder takes its length in bits.
    const long result = cc_SetDecode_ccDl(at, decoded, static_cast<long>(len * 8));
    if (result < 0) { return DecodingFailed(result, type); }
    // Keeps the index into kOfType within the table and off its null first entry.
    if (decoded->Type <= ID_ccDl_Unrecognized || decoded->Type > ID_ccDl_USER_INFO) {
        cc_EncSdStatus(kCauseTypeNonExistent);
        return nullptr;
    }
    // The context is created only once the SETUP has been decoded, so a malformed one leaves no
    // call behind. A repeated SETUP for a known TI is dropped and the existing call goes on
    // undisturbed.
    if (decoded->Type == ID_ccDl_SETUP_MT) {
        if (Cc().CurCtx != nullptr || cc_CreateCtx(Cc().CurTI) == nullptr) { return nullptr; }
    }
    return kOfType[decoded->Type];
}
