// Destination numbers: the caller's ASCII digits to a TON/NPI octet and BCD digits.
#include "cfw_sms_pdu.h"
#include "sul.h"

namespace {

constexpr UINT8 kMaxDialCharacters = 21;
constexpr UINT8 kMaxStackNumber = 24;
constexpr UINT8 kInternational = 145;
constexpr UINT8 kNational = 161;
constexpr UINT8 kUnknown = 129;

bool IsDialCharacter(UINT8 c)
{
    return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == 'p' || c == 'w';
}

}  // namespace

// A leading "+" selects the international type and is not a digit: the count written to *pSDNLen
// (TON/NPI plus BCD octets) leaves it out. A national number keeps its type; any other is unknown. Characters outside the dial set are refused rather than
// coded as garbage nibbles.
extern "C" UINT32 SUL_UserDialNum2StackDialNum(CFW_DIALNUMBER* pNumber, UINT8* pSDN, UINT8* pSDNLen)
{
    if (pNumber == nullptr || pSDN == nullptr || pSDNLen == nullptr || pNumber->pDialNumber == nullptr ||
        pNumber->nDialNumberSize > kMaxDialCharacters || *pSDNLen >= kMaxStackNumber) {
        return SMS_ERR_PDU_INVALID;
    }
    const UINT8* digits = pNumber->pDialNumber;
    UINT8 count = pNumber->nDialNumberSize;
    const bool plus = count > 0 && digits[0] == '+';
    if (plus) {
        ++digits;
        --count;
    }
    for (UINT8 i = 0; i < count; ++i) {
        if (!IsDialCharacter(digits[i])) { return SMS_ERR_PDU_INVALID; }
    }
    pSDN[0] = plus || pNumber->nType == kInternational ? kInternational
              : pNumber->nType == kNational                ? kNational
                                                           : kUnknown;
    const UINT16 octets = SUL_AsciiToGsmBcd(reinterpret_cast<const INT8*>(digits), count, pSDN + 1);
    *pSDNLen = static_cast<UINT8>(octets + 1);
    return 0;
}
