// The routers: the CP messages MM and GMM hand up, MM's release and GMM's abort, and the RP
// messages the connection sublayer hands to the relay layer. Each message is checked against
// the octets received before a machine sees it; nothing is read past the data.
#include <algorithm>

#include "sms_internal.h"

namespace {

void Drop(const char* what, unsigned value)
{
    sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: %s %u dropped", what, value);
}

constexpr u8 kMaxOffset = 0xFF - 3 - 2 * API_SMS_ADDRESS_LEN;

const InEvtDsc_t* CpEvent(u8 type, u32 len)
{
    switch (type) {
    case CP_ACK: return &sms_iCpAck;
    case CP_ERROR: return len >= 3 ? &sms_iCpError : nullptr;
    case CP_DATA: return len >= 3 ? &sms_iCpData : nullptr;
    default: return &sms_iError97;
    }
}

void DataInd(u8 path)
{
    sms_Data_t& c = sms_Ctx();
    c.Path = path;
    u8* at = nullptr;
    u32 len = 0;
    if (!sms_Window(c.RecMsg, &at, &len)) { return Drop("CP message outside its block, length", sms_BodySize(c.RecMsg)); }
    // The CP and RP headers are stepped over by moving the one-octet data offset.
    if (il_Body(c.RecMsg)->DataOffset > kMaxOffset) { return Drop("CP message at offset", il_Body(c.RecMsg)->DataOffset); }
    if (len < 2) { return Drop("CP message of length", len); }
    const u8 ti = (at[0] >> 4) & 7;
    if (ti == 7) { return Drop("CP message with TI", ti); }
    const InEvtDsc_t* evt = CpEvent(at[1], len);
    if (evt == nullptr) { return Drop("short CP message of length", len); }
    c.RxCp = sms_RxCp_t{ti, len >= 3 ? at[2] : u8{0}, len >= 4 ? static_cast<u8>(at[3] & 7) : u8{0xFF}};
    // TI flag 1: the network answers a transaction the mobile started.
    const bool mo = (at[0] & SMS_TI_FLAG) != 0;
    c.SmsDirection = mo ? SMS_MO : SMS_MT;
    (void)fsm_Run(mo ? &c.FSM_CO : &c.FSM_CT, evt);
}

}  // namespace

void sms_RouteMmDataInd(void) { DataInd(SMS_PATH_CS); }
void sms_RouteMmpDataInd(void) { DataInd(SMS_PATH_GPRS); }

// MM's release ends the circuit-switched transactions and GMM's abort the GPRS ones; a
// transaction on the other path goes on (a detach must not end a transfer on an MM connection).
void sms_RouteReleaseInd(void)
{
    sms_Data_t& c = sms_Ctx();
    const u8 pd = sms_BodySize(c.RecMsg) >= 1 ? sms_Body(c.RecMsg)[0] & 0x0F : 0;
    if (pd != MM_PD_SMS && pd != 0x0F) { return Drop("MM_RELEASE_IND for protocol", pd); }
    c.Path = SMS_PATH_CS;
    if (c.MOSmc.Path == SMS_PATH_CS) { (void)fsm_Run(&c.FSM_CO, &sms_iReleaseInd); }
    if (c.MTSmc.Path == SMS_PATH_CS) {
        (void)fsm_Run(&c.FSM_RT, &sms_iReleaseInd);
        (void)fsm_Run(&c.FSM_CT, &sms_iReleaseInd);
    }
}

void sms_RouteAbortInd(void)
{
    sms_Data_t& c = sms_Ctx();
    c.Path = SMS_PATH_GPRS;
    const bool mo = c.MOSmc.Path == SMS_PATH_GPRS;
    const bool mt = c.MTSmc.Path == SMS_PATH_GPRS;
    if (mo) { (void)fsm_Run(&c.FSM_RO, &sms_iMmpAbortInd); }
    if (mt) { (void)fsm_Run(&c.FSM_RT, &sms_iMmpAbortInd); }
    if (mo) { (void)fsm_Run(&c.FSM_CO, &sms_iMmpAbortInd); }
    if (mt) { (void)fsm_Run(&c.FSM_CT, &sms_iMmpAbortInd); }
}

namespace {

// The cause of an RP-ERROR at `at` (len octets); a cause length other than 1 or 2, or cause
// octets beyond the data, read as cause 111.
void ReadCause(const u8* at, u32 len, sms_RxRp_t& rp)
{
    const u8 causeLen = len >= 3 ? at[2] : 0;
    if ((causeLen != 1 && causeLen != 2) || len < 3u + causeLen) {
        rp.CauseLen = 1;
        rp.Cause[0] = RP_CAUSE_PROTOCOL_ERROR;
        return;
    }
    rp.CauseLen = causeLen;
    rp.Cause[0] = at[3] & 0x7F;
    rp.Cause[1] = causeLen == 2 ? at[4] : 0;
    const u32 next = 3u + causeLen;
    if (len >= next + 2 && at[next] == RP_USER_DATA_IEI && next + 2 + at[next + 1] <= len) {
        rp.UdAt = static_cast<u8>(next + 2);
        rp.UdLen = at[next + 1];
    }
}

// An RP-DATA from the network: originator address of 2 to 11 octets, no destination address,
// then the RP-User-Data; FALSE when these do not hold.
bool ReadRpData(const u8* at, u32 len, sms_RxRp_t& rp)
{
    if (len < 3) { return false; }
    rp.AddrLen = at[2];
    rp.AddrAt = 3;
    if (rp.AddrLen < 2 || rp.AddrLen > API_SMS_ADDRESS_LEN) { return false; }
    const u32 dest = 3u + rp.AddrLen;
    if (len < dest + 2 || at[dest] != 0) { return false; }
    // A length running past the received data ends at the data.
    rp.UdAt = static_cast<u8>(dest + 2);
    rp.UdLen = static_cast<u8>(std::min<u32>(at[dest + 1], len - rp.UdAt));
    return true;
}

}  // namespace

void smr_DataInd(void)
{
    sms_Data_t& c = sms_Ctx();
    u8* at = nullptr;
    u32 len = 0;
    if (c.InternalMsg == nullptr || !sms_Window(c.InternalMsg, &at, &len) || len < 2) {
        return Drop("RP message of length", len);
    }
    sms_RxRp_t rp{};
    rp.Type = at[0] & 7;
    rp.Ref = at[1];
    const InEvtDsc_t* evt = &sms_iRpError97;
    switch (rp.Type) {
    case RP_ACK_NET:
        evt = &sms_iRpAck;
        if (len >= 4 && at[2] == RP_USER_DATA_IEI && 4u + at[3] <= len) {
            rp.UdAt = 4;
            rp.UdLen = at[3];
        }
        break;
    case RP_ERROR_NET:
        evt = &sms_iRpError;
        ReadCause(at, len, rp);
        break;
    case RP_DATA_NET: evt = ReadRpData(at, len, rp) ? &sms_iRpData : &sms_iRpError95; break;
    default: break;
    }
    c.RxRp = rp;
    (void)fsm_Run(c.SmsDirection == SMS_MT ? &c.FSM_RT : &c.FSM_RO, evt);
}
