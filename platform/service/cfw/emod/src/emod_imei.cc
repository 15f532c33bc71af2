// The IMEI of each SIM's identity as the factory data holds it, in BCD and as digits.
#include <cstring>

#include "cfw_emod.h"
#include "emod_internal.h"
#include "pal_imei.h"
#include "sxs_io.h"

namespace {
constexpr UINT8 kBcdSize = PAL_IMEISV_SIZE;
constexpr UINT8 kDigits = 15;
}  // namespace

// Takes the high half of octet 0, then the low and high halves of octets 1 to 7: 1 + 14 = 15
// digits. Octets 0x43 0x09 0x51 give 4, 9 0, 1 5. Octet 8 is not read, and no terminator is
// written.
UINT8 cfw_emod::ImeiDigits(const UINT8* bcd, UINT8* digits)
{
    UINT8 n = 0;
    digits[n++] = static_cast<UINT8>((bcd[0] >> 4) | 0x30);
    for (UINT8 i = 1; i <= 7; ++i) {
        digits[n++] = static_cast<UINT8>((bcd[i] & 0x0F) | 0x30);
        digits[n++] = static_cast<UINT8>((bcd[i] >> 4) | 0x30);
    }
    return n;
}

extern "C" void CFW_EmodGetIMEIBCD(UINT8* pImei, UINT8* pImeiLen, CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT || pImei == nullptr || pImeiLen == nullptr) {
        sxs_fprintf(SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(1), "EMOD: no IMEI for SIM %u", nSimID);
        return;
    }
    if (!pal_GetFactoryImei(nSimID, pImei)) { std::memset(pImei, 0, kBcdSize); }
    *pImeiLen = kBcdSize;
}

// The checks come first because CFW_EmodGetIMEIBCD returns without a result for a bad SIM index,
// and the cleared octets would then pass as fifteen zeros.
extern "C" void CFW_EmodGetIMEI(UINT8* pImei, UINT8* pImeiLen, CFW_SIM_ID nSimID)
{
    if (pImei == nullptr || pImeiLen == nullptr || nSimID >= CFW_SIM_COUNT) { return; }
    UINT8 bcd[kBcdSize] = {};
    UINT8 len = 0;
    CFW_EmodGetIMEIBCD(bcd, &len, nSimID);
    *pImeiLen = cfw_emod::ImeiDigits(bcd, pImei);
    static_assert(kDigits == 15);
}
