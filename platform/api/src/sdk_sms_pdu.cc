// Messages in PDU form, {service-centre address, TPDU}: the length check of a received
// SMS-DELIVER or of a stored SMS-SUBMIT, and the whole PDU traced as hexadecimal text.
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_sms_pdu.h"
#include "sdk_core.h"
#include "sdk_sms.h"

namespace {

// One message's user data at most, the whole received PDU, and the centre's address octets
// (type and digits) a submit may carry.
constexpr UINT16 kMaxSeptets = 160;
constexpr UINT16 kMaxOctets = 140;
constexpr UINT16 kMaxDeliverPdu = 175;
constexpr UINT8 kMaxCentreOctets = 10;
constexpr UINT8 kAlphabetReserved = 3;
constexpr UINT8 kAlphabet7Bit = 0;
constexpr UINT8 kMtiSubmit = 1;

struct Limits {
    const char* unsupported;
    const char* tooManySeptets;
    const char* tooManyOctets;
};
constexpr Limits kDeliverLimits = {"MT check pdu: DCS field value is not supported by us ",
                                   "MT check pdu: 7bit encode and user data len more 160 ",
                                   "MT check pdu: 8bit or 16bit encode and user data len more 140 "};
constexpr Limits kSubmitLimits = {"MO check pdu: DCS field value is not supported by us ",
                                  "MO check pdu: 7bit encode and user data len more 160 ",
                                  "MO check pdu: 8bit or 16bit encode and user data len more than 140 "};

// The PDU's length from its coding octet at `dcs` and its user-data length octet at `udl`,
// within the `size` octets given; 0 when the user data is more than one message holds.
size_t UserDataEnd(const UINT8* pdu, UINT16 size, size_t dcs, size_t udl, const Limits& limits)
{
    if (udl >= size) { return 0; }
    UINT8 cls = 4, alphabet = kAlphabetReserved, compressed = 0;
    (void)sms_mt_SmsParseDCS(pdu[dcs], &cls, &alphabet, &compressed);
    const UINT16 length = pdu[udl];
    if (alphabet == kAlphabetReserved) {
        (void)Trace0(1, "%s", limits.unsupported);
        return 0;
    }
    if (alphabet == kAlphabet7Bit && length > kMaxSeptets) {
        (void)Trace0(1, "%s", limits.tooManySeptets);
        return 0;
    }
    if (alphabet != kAlphabet7Bit && length > kMaxOctets) {
        (void)Trace0(1, "%s", limits.tooManyOctets);
        return 0;
    }
    return udl + 1u + (alphabet == kAlphabet7Bit ? (length * 7u + 7u) / 8u : length);
}

// Past the address field at `at` (digit count, type, packed digits).
size_t PastAddress(const UINT8* pdu, size_t at) { return at + 2u + (pdu[at] + 1u) / 2u; }

UINT16 CheckDeliver(const UINT8* pdu, UINT16 size, size_t at)
{
    // First octet, originator, PID, DCS, SCTS, UDL.
    if (at + 1 >= size) { return 0; }
    const size_t pid = PastAddress(pdu, at + 1);
    const size_t length = UserDataEnd(pdu, size, pid + 1, pid + 9, kDeliverLimits);
    if (length == 0) { return 0; }
    if (length > kMaxDeliverPdu || length > size) {
        (void)Trace0(1, "MT check pdu: totol pdu len is overflow ");
        return 0;
    }
    return static_cast<UINT16>(length);
}

UINT16 CheckSubmit(const UINT8* pdu, UINT16 size, size_t at)
{
    if (pdu[0] > kMaxCentreOctets) {
        (void)Trace0(1, "MO check pdu: SCA field octs length is more than 12 ");
        return 0;
    }
    // First octet, MR, destination, PID, DCS, VP (none, one octet or seven by its format), UDL.
    if (at + 2 >= size) { return 0; }
    const UINT8 vpf = (pdu[at] >> 3) & 3u;
    const size_t pid = PastAddress(pdu, at + 2);
    const size_t udl = pid + 2u + (vpf == 0 ? 0u : vpf == 2 ? 1u : 7u);
    const size_t length = UserDataEnd(pdu, size, pid + 1, udl, kSubmitLimits);
    if (length == 0) { return 0; }
    if (length > size) {
        (void)Trace0(1, "MO check pdu: fields past the PDU's %u octets", size);
        return 0;
    }
    return static_cast<UINT16>(length);
}

}  // namespace

UINT16 sdk::sms::CheckPdu(const UINT8* pdu, UINT16 size)
{
    if (pdu == nullptr || size == 0) { return 0; }
    const size_t at = 1u + pdu[0];
    if (at >= size) { return 0; }
    return (pdu[at] & 3u) == kMtiSubmit ? CheckSubmit(pdu, size, at) : CheckDeliver(pdu, size, at);
}

bool sdk::sms::TracePdu(const UINT8* pdu, UINT16 size)
{
    UINT16 length = CheckPdu(pdu, size);
    auto* hex = length == 0 ? nullptr : static_cast<UINT8*>(OS_Malloc(2u * length + 1u));
    if (hex == nullptr || !SMS_PDUBCDToASCII(const_cast<UINT8*>(pdu), &length, hex)) {
        if (hex != nullptr) { (void)OS_Free(hex); }
        return false;
    }
    hex[length] = 0;
    (void)Trace0(1, "PDU content:%s", reinterpret_cast<char*>(hex));
    (void)OS_Free(hex);
    return true;
}

bool sdk::sms::TraceStoredPdu(const UINT8* pdu, UINT16 size)
{
    if (size == 0 || pdu[0] != 0) { return TracePdu(pdu, size); }
    // Stored without a centre: the one the parameters name goes in front, as it would be sent.
    CFW_SMS_PARAMETER p{};
    if (CFW_CfgGetSmsParam(&p, 0, kSim) != 0 || p.nNumber[0] == 0 || p.nNumber[0] >= sizeof p.nNumber) {
        return TracePdu(pdu, size);
    }
    const UINT16 whole = static_cast<UINT16>(size + p.nNumber[0]);
    auto* full = static_cast<UINT8*>(OS_Malloc(whole));
    if (full == nullptr) {
        (void)Trace0(1, "list sms: no room for the PDU with its centre");
        return false;
    }
    std::memcpy(full, p.nNumber, 1u + p.nNumber[0]);
    std::memcpy(full + 1 + p.nNumber[0], pdu + 1, size - 1u);
    const bool traced = TracePdu(full, whole);
    (void)OS_Free(full);
    return traced;
}
