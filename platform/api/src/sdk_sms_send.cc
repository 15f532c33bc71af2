// The SMS family's format, parameters and sending: the text is turned into default-alphabet
// codes, one a byte, for a 7-bit message and handed over unchanged for 8-bit and UCS-2 ones.
#include <array>

#include "cfw_cfg.h"
#include "cfw_sms.h"
#include "ml.h"
#include "sdk_core.h"
#include "sdk_sms.h"
#include "sdk_sms_alphabet.h"
#include "sul.h"

using namespace sdk::sms;

namespace {

constexpr UINT8 kDcs7Bit = 0;
constexpr UINT8 kDcs8Bit = 4;
constexpr UINT8 kDcsUcs2 = 8;
// Both limits describe the same space: 160 codes of 7 bits and 140 bytes of 8 bits are each 1120
// bits.
constexpr size_t kMax7Bit = 160;
constexpr size_t kMax8Bit = 140;

bool IsSim0(SIM_ID_t simID) { return sdk::Raw(simID) == SIM0; }

}  // namespace

// The first character must be a digit or a plus; later ones may also be '#' or '*'. So "12#"
// passes while "#12" and an empty string fail. The international flag is written even when the
// number is then refused.
extern "C" bool IsPhoneNumberValid(uint8_t* number, BOOL* isInternational)
{
    if (number == nullptr || isInternational == nullptr) { return false; }
    *isInternational = number[0] == '+' ? TRUE : FALSE;
    if (*isInternational == FALSE && (number[0] < '0' || number[0] > '9')) { return false; }
    for (const uint8_t* p = number + 1; *p != 0; ++p) {
        if ((*p < '0' || *p > '9') && *p != '#' && *p != '*') { return false; }
    }
    return true;
}

extern "C" bool SMS_SetFormat(SMS_Format_t format, SIM_ID_t simID)
{
    return IsSim0(simID) && CFW_CfgSetSmsFormat(static_cast<UINT8>(sdk::Raw(format)), kSim) == 0;
}

// Reads the stored record first, so that fields not set here, such as the service-centre address,
// are written back unchanged.
extern "C" bool SMS_SetParameter(SMS_Parameter_t* smsParameter, SIM_ID_t simID)
{
    if (smsParameter == nullptr || !IsSim0(simID)) { return false; }
    CFW_SMS_PARAMETER param{};
    if (CFW_CfgGetSmsParam(&param, 0, kSim) != 0) { return false; }
    // The first octet is split into its bit fields. For example 17 (binary 00010001) gives mti 1
    // and vpf 2, with rd, ssr, udhi and rp all 0.
    const uint8_t fo = smsParameter->fo;
    param.mti = fo & 3;
    param.rd = (fo >> 2) & 1;
    param.vpf = (fo >> 3) & 3;
    param.ssr = (fo >> 5) & 1;
    param.udhi = (fo >> 6) & 1;
    param.rp = (fo >> 7) & 1;
    param.vp = smsParameter->vp;
    param.pid = smsParameter->pid;
    param.dcs = smsParameter->dcs;
    // Kept in the module only: UTI 0 is no application transaction a card write could run under.
    param.nSaveToSimFlag = 0;
    const UINT32 r = CFW_CfgSetSmsParam(&param, 0, kSim);
    // Runs whether or not the parameters were stored, which is why the result is kept in r first.
    ML_SetCodePage("ISO8859_1");
    return r == 0;
}

// Sends in text format only, with the coding taken from the stored parameters, not from the
// caller. True means the request was accepted; the application gets the sent event later.
extern "C" bool SMS_SendMessage(const char* phoneNumber, const uint8_t* message, uint8_t length, SIM_ID_t simID)
{
    if (!IsSim0(simID) || phoneNumber == nullptr || message == nullptr) { return false; }
    const size_t numberLength = std::strlen(phoneNumber);
    // The plus counts here, so "+" with 20 digits is 21 characters and is refused. This limit also
    // keeps the packed number within the 10 octets of bcd.
    if (numberLength > kMaxDigits) {
        (void)Trace0(1, "SMS_SendMessage: number too long %u", static_cast<unsigned>(numberLength));
        return false;
    }
    UINT8 format = 0;
    if (CFW_CfgGetSmsFormat(&format, kSim) != 0 || format != kTextFormat) {
        (void)Trace0(1, "SMS_SendMessage: not in text format");
        return false;
    }
    BOOL international = FALSE;
    if (!IsPhoneNumberValid(reinterpret_cast<uint8_t*>(const_cast<char*>(phoneNumber)), &international)) {
        (void)Trace0(1, "SMS_SendMessage: number invalid");
        return false;
    }
    // The plus is not packed with the digits; it survives as the number type.
    const char* digits = international != FALSE ? phoneNumber + 1 : phoneNumber;
    std::array<UINT8, kMaxDigits / 2> bcd{};
    const UINT16 bcdLength =
        SUL_AsciiToGsmBcd(reinterpret_cast<const INT8*>(digits), static_cast<UINT8>(std::strlen(digits)), bcd.data());
    CFW_DIALNUMBER number{.pDialNumber = bcd.data(), .nDialNumberSize = static_cast<UINT8>(bcdLength),
                          .nType = international != FALSE ? kTypeInternational : kTypeNational, .nClir = 0};

    CFW_SMS_PARAMETER param{};
    if (CFW_CfgGetSmsParam(&param, 0, kSim) != 0) {
        (void)Trace0(1, "SMS_SendMessage: CFW_CfgGetSmsParam fail");
        return false;
    }
    std::array<UINT8, kMax7Bit> codes{};
    const UINT8* data = message;
    size_t size = length;
    switch (param.dcs) {
    case kDcs7Bit:
        // Escaped characters take two codes: the converted text is what must fit.
        size = AsciiToDefault({message, length}, codes);
        if (size > kMax7Bit) {
            (void)Trace0(1, "SMS_SendMessage: 7-bit text of %u codes is too long", static_cast<unsigned>(size));
            return false;
        }
        data = codes.data();
        break;
    case kDcs8Bit:
        // The length argument can reach 255, so it has to be held to one message here.
        if (size > kMax8Bit) {
            (void)Trace0(1, "SMS_SendMessage: 8-bit text of %u bytes is too long", static_cast<unsigned>(size));
            return false;
        }
        break;
    case kDcsUcs2:
        break;
    default:
        (void)Trace0(1, "SMS_SendMessage: coding %u not supported", param.dcs);
        return false;
    }
    const UINT32 r = CFW_SmsSendMessage(&number, const_cast<UINT8*>(data), static_cast<UINT16>(size), 0, kSim);
    (void)Trace0(1, "CFW_SmsSendMessage result:%d", static_cast<int>(r));
    return r == 0;
}
