// The relay layer's tools: the send request's check, the RP headers written in front of the
// data, and the received RP messages relabelled for the stack interface task.
#include <cstring>

#include "sms_internal.h"

bool smr_CheckTPDU(Msg_t* Msg)
{
    if (sms_BodySize(Msg) < offsetof(IlBody_t, Data)) { return false; }
    const smspp_SendReq_t* req = il_Hdr<smspp_SendReq_t>(Msg);
    if (req->AddressLen > API_SMS_ADDRESS_LEN || req->Path > SMS_PATH_GPRS) { return false; }
    u8* data = nullptr;
    u32 len = 0;
    if (!sms_Window(Msg, &data, &len)) { return false; }
    // The head room the stack interface task leaves for the RP and CP headers (and LLC's).
    const u8 room = req->Path == SMS_PATH_CS ? API_SMS_CS_DATA_OFFSET : API_SMS_PS_DATA_OFFSET;
    return il_Body(Msg)->DataOffset >= room && len >= SMS_TPDU_MIN && len <= SMS_TPDU_MAX;
}

bool smr_FillRpDataHeader(Msg_t* Msg)
{
    const smspp_SendReq_t req = *il_Hdr<smspp_SendReq_t>(Msg);
    const u8 tpduLen = static_cast<u8>(il_Body(Msg)->DataLen - il_Body(Msg)->DataOffset);
    u8 rp[5 + API_SMS_ADDRESS_LEN];
    u32 n = 0;
    rp[n++] = RP_DATA_MS;
    rp[n++] = ++sms_Ctx().MOSmr.MsgRef;
    rp[n++] = 0;   // no originator address from the mobile
    rp[n++] = req.AddressLen;
    std::memcpy(rp + n, req.Address, req.AddressLen);
    n += req.AddressLen;
    rp[n++] = tpduLen;
    return sms_Prepend(Msg, rp, n);
}

bool smr_FillRpSMMAHeader(Msg_t* Msg)
{
    const u8 rp[] = {RP_SMMA, ++sms_Ctx().MOSmr.MsgRef};
    return sms_Prepend(Msg, rp, sizeof rp);
}

namespace {

// {RP-User-Data, length} in front of the data the message carries, when it carries any.
bool PrependUserDataTag(Msg_t* Msg)
{
    const u32 len = il_Body(Msg)->DataLen - il_Body(Msg)->DataOffset;
    if (len == 0) { return true; }
    const u8 tag[] = {RP_USER_DATA_IEI, static_cast<u8>(len)};
    return sms_Prepend(Msg, tag, sizeof tag);
}

}  // namespace

bool smr_FillRpAckHeader(Msg_t* Msg, u8 Reference)
{
    const u8 rp[] = {RP_ACK_MS, Reference};
    return PrependUserDataTag(Msg) && sms_Prepend(Msg, rp, sizeof rp);
}

bool smr_FillRpErrorHeader(Msg_t* Msg, u8 CauseLen, u8 Cause, u8 Cause2, u8 Reference)
{
    const u8 rp[] = {RP_ERROR_MS, Reference, CauseLen, Cause, Cause2};
    return PrependUserDataTag(Msg) && sms_Prepend(Msg, rp, 3u + CauseLen);
}

void smr_SendRpError(u8 Direction, u8 Reference, u8 Cause)
{
    Msg_t* msg = sms_NewDataMsg(SMC_DATA_REQ, sms_Ctx().Path);
    (void)smr_FillRpErrorHeader(msg, 1, Cause, 0, Reference);   // fits the room of a new message
    sms_RunInternal(Direction == SMS_MO ? &sms_iSmcDataReqMo : &sms_iSmcDataReqMt, msg);
}

namespace {

// Narrows the window of the RP message in Msg to `len` octets at `at` of it.
void Narrow(Msg_t* Msg, u8 at, u8 len)
{
    IlBody_t* il = il_Body(Msg);
    il->DataOffset = static_cast<u8>(il->DataOffset + at);
    il->DataLen = static_cast<u16>(il->DataOffset + len);
}

void ClearHeader(Msg_t* Msg) { std::memset(il_Body(Msg)->Hdr.Raw, 0, IL_HDR_SIZE); }

}  // namespace

void smr_SendSmsPPAckInd(Msg_t* Msg)
{
    const sms_RxRp_t& rp = sms_Ctx().RxRp;
    const u32 len = il_Body(Msg)->DataLen - il_Body(Msg)->DataOffset;
    ClearHeader(Msg);
    if (rp.UdAt != 0) {
        Narrow(Msg, rp.UdAt, rp.UdLen);
    } else if (len < 4) {
        Narrow(Msg, 0, 0);
    }   // else the whole RP-ACK
    sms_Post(Msg, SMSPP_ACK_IND, API_MBX);
}

void smr_SendSmsPPErrorInd(Msg_t* Msg)
{
    const sms_RxRp_t& rp = sms_Ctx().RxRp;
    ClearHeader(Msg);
    *il_Hdr<smspp_ErrorInd_t>(Msg) = smspp_ErrorInd_t{1, rp.CauseLen, {rp.Cause[0], rp.Cause[1]}};
    Narrow(Msg, rp.UdAt, rp.UdAt != 0 ? rp.UdLen : 0);
    sms_Post(Msg, SMSPP_ERROR_IND, API_MBX);
}

void smr_SendSmsPPReceiveInd(Msg_t* Msg)
{
    const sms_RxRp_t& rp = sms_Ctx().RxRp;
    ClearHeader(Msg);
    smspp_ReceiveInd_t* h = il_Hdr<smspp_ReceiveInd_t>(Msg);
    const u8* at = il_Body(Msg)->Data + il_Body(Msg)->DataOffset;
    h->AddressLen = rp.AddrLen;
    std::memcpy(h->Address, at + rp.AddrAt, rp.AddrLen);
    Narrow(Msg, rp.UdAt, rp.UdLen);
    sms_Post(Msg, SMSPP_RECEIVE_IND, API_MBX);
}

bool smr_TestTemporyFailureIndication(u8 RpError)
{
    switch (RpError) {
    case 30: case 69: case 111: case 127: case 95: case 96: case 97: case 98: case 99: return false;
    default: return true;
    }
}

void smr_StopMoTimers(void)
{
    sms_StopTimer(SMR_TR1M_EXP);
    sms_StopTimer(SMR_TRAM_EXP);
    sms_StopTimer(SMR_TR1M_RE_EXP_MO);
}
