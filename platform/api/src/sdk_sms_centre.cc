// The service-centre address of SIM 0's SMS parameters: {BCD octets + 1, type, BCD digits}.
#include <algorithm>
#include <array>

#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_sms.h"
#include "sdk_core.h"
#include "sdk_sms.h"
#include "sul.h"

using namespace sdk::sms;

namespace {

// The parameter record holds the length octet, the type and at most 10 BCD octets.
constexpr size_t kMaxBcdOctets = kMaxDigits / 2;
// Both functions below rely on this size: the setter writes up to 10 packed octets from nNumber[2]
// on, and the getter clamps to the same count.
static_assert(sizeof(CFW_SMS_PARAMETER::nNumber) == 2 + kMaxBcdOctets);

// Gives the UTI back on the failure paths that follow its reservation, so a refused address does
// not keep it taken.
bool Fail(const char* why, UINT8 uti)
{
    (void)Trace0(1, "%s", why);
    (void)CFW_RelaseUsingUTI(CFW_APP_SRV_ID, uti);
    return false;
}

}  // namespace

extern "C" bool SMS_SetServerCenterInfo(SMS_Server_Center_Info_t* serverCenterInfo)
{
    if (serverCenterInfo == nullptr || serverCenterInfo->addr == nullptr) { return false; }
    UINT8 uti = 0;
    if (CFW_GetFreeUTI(CFW_APP_SRV_ID, &uti) != 0) {
        (void)Trace0(1, "get free uti fail");
        return false;
    }
    // The stored record is read first and only the number and the save flag are replaced, so the
    // other SMS parameters survive the write.
    CFW_SMS_PARAMETER param{};
    if (CFW_CfgGetSmsParam(&param, 0, kSim) != 0) { return Fail("CFW_CfgGetSmsParam faile", uti); }
    const char* addr = serverCenterInfo->addr;
    BOOL international = FALSE;
    if (!IsPhoneNumberValid(reinterpret_cast<uint8_t*>(const_cast<char*>(addr)), &international)) {
        return Fail("csca: check nuber invalid", uti);
    }
    const char* digits = international != FALSE ? addr + 1 : addr;
    // Counted without the plus, so "+" and 20 digits still fit, and the checked count is small
    // enough for the UINT8 cast below.
    const size_t count = std::strlen(digits);
    if (count > kMaxDigits) {
        return Fail(international != FALSE ? "csca: number len error 1" : "csca: number len error 2", uti);
    }
    const UINT8 given = serverCenterInfo->addrType;
    if (given != kTypeUnknown && given != kTypeInternational && given != kTypeNational) {
        return Fail("csca: sca number type error", uti);
    }
    // A leading plus outranks addrType: "+123" is stored as international whichever accepted type
    // was given. Without a plus only national is kept, so "123" given as international is stored
    // as unknown.
    UINT8 type = given == kTypeNational ? kTypeNational : kTypeUnknown;
    if (international != FALSE) { type = kTypeInternational; }
    const UINT16 octets =
        SUL_AsciiToGsmBcd(reinterpret_cast<const INT8*>(digits), static_cast<UINT8>(count), &param.nNumber[2]);
    // The length octet counts the type octet but not itself: 20 digits pack into 10 octets and
    // give 11.
    param.nNumber[0] = static_cast<UINT8>(octets + 1);
    param.nNumber[1] = type;
    param.nSaveToSimFlag = 1;
    if (CFW_CfgSetSmsParam(&param, uti, kSim) != 0) { return Fail("csca: check set para error", uti); }
    return true;
}

extern "C" bool SMS_GetServerCenterInfo(SMS_Server_Center_Info_t* serverCenterInfo)
{
    if (serverCenterInfo == nullptr || serverCenterInfo->addr == nullptr) { return false; }
    CFW_SMS_PARAMETER param{};
    if (CFW_CfgGetSmsParam(&param, 0, kSim) != 0) {
        (void)Trace0(1, "CFW_CfgGetSmsParam fail");
        return false;
    }
    const UINT8 length = param.nNumber[0];
    // No stored address is a success with empty text, and addrType stays as the caller left it.
    // Returning here also keeps length - 1 below from wrapping.
    if (length == 0) {
        serverCenterInfo->addr[0] = '\0';
        return true;
    }
    // The caller's buffer holds 22 characters: "+", 20 digits and the terminator. A stored length
    // beyond what the record can hold is not followed past it.
    const UINT8 octets = static_cast<UINT8>(std::min<size_t>(length - 1u, kMaxBcdOctets));
    const UINT8 type = param.nNumber[1];
    std::array<UINT8, kMaxDigits + 1> digits{};
    const UINT16 count = SUL_GsmBcdToAscii(&param.nNumber[2], octets, digits.data());
    char* out = serverCenterInfo->addr;
    size_t n = 0;
    if (type == kTypeInternational) { out[n++] = '+'; }
    std::memcpy(out + n, digits.data(), count);
    out[n + count] = '\0';
    serverCenterInfo->addrType = type;
    (void)Trace0(1, "+CSCA: \"%s\",%u", out, type);
    return true;
}
