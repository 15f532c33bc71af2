// Range strings ("0,1,4", "0-2", "1,2,4,8,16,32,64") and the blank-blind name compare.
#include "cfw_cfg.h"
#include "cfw_errors.h"

namespace {

// Checks small numbers against text ranges and compares names with spaces ignored. The range check
// moves one cursor through the string, with GetNumber consuming the digits and the loop handling
// the separators. Callers elsewhere treat a zero result as a pass.
constexpr UINT32 kMalformed = 22;

// One decimal item up to ",", "-" or the end; false when there is no digit.
bool GetNumber(const UINT8*& p, UINT32& value)
{
    if (*p < '0' || *p > '9') { return false; }
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) { value = value * 10 + (*p - '0'); }
    return true;
}

const char* SkipBlanks(const char* s)
{
    while (*s == ' ') { ++s; }
    return s;
}

}  // namespace

extern "C" UINT32 CFW_CfgNumRangeCheck(UINT32 nInput, const UINT8* pString)
{
    if (pString == nullptr) { return kMalformed; }
    const UINT8* p = pString;
    for (;;) {
        UINT32 low = 0, high = 0;
        if (!GetNumber(p, low)) { return kMalformed; }
        high = low;
        if (*p == '-') {
            ++p;
            if (!GetNumber(p, high)) { return kMalformed; }
        }
        // The value is tested before the separator, so a match ends parsing. With "0,1,4", a 4
        // passes on the third item, while a 3 reaches the end and gives ERR_CFW_INVALID_COMMAND.
        if (nInput >= low && nInput <= high) { return ERR_SUCCESS; }
        if (*p == '\0') { return ERR_CFW_INVALID_COMMAND; }
        if (*p != ',') { return kMalformed; }
        ++p;
    }
}

extern "C" INT32 CFW_Cfg_strcmp(const char* s1, const char* s2)
{
    if (s1 == nullptr || s2 == nullptr) { return 1; }
    for (;;) {
        s1 = SkipBlanks(s1);
        s2 = SkipBlanks(s2);
        // Blanks are skipped on both sides before each compare, so "T-Mobile US" equals
        // "T-MobileUS"; case still counts.
        if (*s1 != *s2 || *s1 == '\0') {
            return static_cast<INT32>(static_cast<UINT8>(*s1)) - static_cast<INT32>(static_cast<UINT8>(*s2));
        }
        ++s1;
        ++s2;
    }
}
