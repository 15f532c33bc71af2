// Point-to-point SMS bodies change shape at this door: the framework's flat bodies (data after
// its one-byte length) become the SMS layer's data-carrying bodies with head room in front of
// the TPDU for the headers below, and back. A body whose lengths do not fit its block is
// refused with a trace; nothing is read past a block.
#include <algorithm>
#include <cstring>

#include "api_internal.h"
#include "sxr_mem.h"

const OutEvtDsc_t api_oSmsSendReq{SMSPP_SEND_REQ, 0, 0, "SMSPP_SEND_REQ"};
const OutEvtDsc_t api_oSmsAckReq{SMSPP_ACK_REQ, 0, 0, "SMSPP_ACK_REQ"};
const OutEvtDsc_t api_oSmsErrorReq{SMSPP_ERROR_REQ, 0, 0, "SMSPP_ERROR_REQ"};
const OutEvtDsc_t api_oSmsReceiveInd{API_SMSPP_RECEIVE_IND, 0, 0, "API_SMSPP_RECEIVE_IND"};
const OutEvtDsc_t api_oSmsAckInd{API_SMSPP_ACK_IND, 0, 0, "API_SMSPP_ACK_IND"};
const OutEvtDsc_t api_oSmsErrorInd{API_SMSPP_ERROR_IND, 0, 0, "API_SMSPP_ERROR_IND"};

namespace {

// Head room asked of the block beyond the payload on each path.
constexpr u16 kCsExtra = 24;
constexpr u16 kPsExtra = 63;

api_Ctxt_t& Ctx() { return *pAPIData; }
u8* RecBody() { return api_Body(Ctx().RecMsg); }

u8 Clip(u8 len, u8 max, const char* what)
{
    if (len <= max) { return len; }
    sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: SMS %s length %u cut to %u", what, len, max);
    return max;
}

// The flat body's data: its length byte at `at`, the data after it, all inside the block.
bool FlatData(u32 at, u8& len, const u8*& data)
{
    if (!api_RecHolds(at + 1)) { return false; }
    len = RecBody()[at];
    if (!api_RecHolds(at + 1 + len)) { return false; }
    data = RecBody() + at + 1;
    return true;
}

// A data-carrying block for the SMS layer with `header` in front and the TPDU at the path's offset.
void SendDown(const OutEvtDsc_t& dsc, u8 path, const void* header, u32 headerSize, const u8* data, u8 len)
{
    const bool cs = path == 0;
    const u8 offset = cs ? API_SMS_CS_DATA_OFFSET : API_SMS_PS_DATA_OFFSET;
    api_PrepSmsMsg(dsc, static_cast<u16>(len + (cs ? kCsExtra : kPsExtra)));
    IlBody_t* body = il_Body(Ctx().OutMsg);
    std::memcpy(body->Hdr.Raw, header, headerSize);
    body->DataOffset = offset;
    body->DataLen = static_cast<u16>(offset + len);
    std::memcpy(body->Data + offset, data, len);
    api_SendMsg(API_SMS_MBX);
}

// The payload of a received data-carrying body, when its window lies inside the block and fits
// a one-byte length.
bool Payload(const u8*& data, u8& len)
{
    if (!api_RecHolds(offsetof(IlBody_t, Data))) { return false; }
    const IlBody_t* body = il_Body(Ctx().RecMsg);
    const u32 room = api_BodySize(Ctx().RecMsg) - offsetof(IlBody_t, Data);
    if (body->DataOffset > body->DataLen || body->DataLen > room || body->DataLen - body->DataOffset > 0xFF) {
        sxs_fprintf(API_TRC | SXS_TRC_LEVEL(1), "API: %s with data window %u..%u in %u bytes refused",
                    Ctx().IEvtDsc->Name, body->DataOffset, body->DataLen, static_cast<unsigned>(room));
        return false;
    }
    data = body->Data + body->DataOffset;
    len = static_cast<u8>(body->DataLen - body->DataOffset);
    return true;
}

template <typename T>
T RecHeader()
{
    T h;
    std::memcpy(&h, il_Body(Ctx().RecMsg)->Hdr.Raw, sizeof h);
    return h;
}

// A flat body for the framework: `head` bytes, then the data's length and the data.
void SendUp(const OutEvtDsc_t& dsc, const u8* head, u32 headSize, const u8* data, u8 len)
{
    api_PrepBlock(dsc, sizeof(MsgHead_t) + headSize + 1 + len);
    u8* out = api_Body(Ctx().OutMsg);
    if (headSize != 0) { std::memcpy(out, head, headSize); }
    out[headSize] = len;
    std::memcpy(out + headSize + 1, data, len);
    api_SendMsg(API_CFW_MBX);
}

// The framework's flat request starts with the SMS layer's parameter record as it stands (a
// length in it cut to its field), then the data's length and the data.
static_assert(offsetof(api_SmsPPSendReq_t, DataLen) == sizeof(smspp_SendReq_t));
static_assert(offsetof(api_SmsPPAckReq_t, DataLen) == sizeof(smspp_AckReq_t));
static_assert(offsetof(api_SmsPPErrorReq_t, DataLen) == sizeof(smspp_ErrorReq_t));

u8 Down(const OutEvtDsc_t& dsc, u8 headSize, u8 lengthAt, u8 lengthMax, const char* what)
{
    u8 len = 0;
    const u8* data = nullptr;
    if (!FlatData(headSize, len, data)) { return 0; }
    u8 head[IL_HDR_SIZE] = {};
    std::memcpy(head, RecBody(), headSize);
    if (what != nullptr) { head[lengthAt] = Clip(head[lengthAt], lengthMax, what); }
    SendDown(dsc, head[0], head, headSize, data, len);   // Path first in each record
    return 0;
}

}  // namespace

u8 api_SmsPPSendReq()
{
    return Down(api_oSmsSendReq, sizeof(smspp_SendReq_t), offsetof(smspp_SendReq_t, AddressLen), API_SMS_ADDRESS_LEN, "address");
}

u8 api_SmsPPAckReq()
{
    return Down(api_oSmsAckReq, sizeof(smspp_AckReq_t), 0, 0, nullptr);
}

u8 api_SmsPPErrorReq()
{
    return Down(api_oSmsErrorReq, sizeof(smspp_ErrorReq_t), offsetof(smspp_ErrorReq_t, CauseLen), API_SMS_CAUSE_LEN, "cause");
}

u8 api_SmsPPReceiveInd()
{
    const u8* data = nullptr;
    u8 len = 0;
    if (!Payload(data, len)) { return 0; }
    smspp_ReceiveInd_t h = RecHeader<smspp_ReceiveInd_t>();
    h.AddressLen = Clip(h.AddressLen, API_SMS_ADDRESS_LEN, "address");
    SendUp(api_oSmsReceiveInd, reinterpret_cast<const u8*>(&h), sizeof h, data, len);
    return 0;
}

u8 api_SmsPPAckInd()
{
    const u8* data = nullptr;
    u8 len = 0;
    if (!Payload(data, len)) { return 0; }
    SendUp(api_oSmsAckInd, nullptr, 0, data, len);
    return 0;
}

u8 api_SmsPPErrorInd()
{
    const u8* data = nullptr;
    u8 len = 0;
    if (!Payload(data, len)) { return 0; }
    const smspp_ErrorInd_t h = RecHeader<smspp_ErrorInd_t>();
    // Error type, cause length, then only the cause octets there are.
    const u8 causeLen = Clip(h.CauseLen, API_SMS_CAUSE_LEN, "cause");
    const u8 head[2 + API_SMS_CAUSE_LEN] = {h.ErrorType, causeLen, h.Cause[0], h.Cause[1]};
    SendUp(api_oSmsErrorInd, head, 2u + causeLen, data, len);
    return 0;
}
