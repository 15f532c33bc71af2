// Date and time texts: "YYYY?MM?DD" or "YY?MM?DD", "hh?mm" or "hh?mm?ss" (separators not read).
#include "tm.h"
#include "tm_internal.h"

namespace {

// TM_FormatDateTime insists on this bit, so a format whose one bit in group 4-6 is bit 4 or 5 is
// valid but refused there.
constexpr UINT16 kDateBit = 1u << 6;
// Both ends of a range are included; bits 11 to 15 belong to no group and are not looked at.
constexpr UINT16 kGroups[][2] = {{0, 1}, {2, 3}, {4, 6}, {7, 10}};   // bit ranges, one bit set in each

// Shifts the group down to bit 0 and masks it to its width. For 0x24B and bits 0-1 this gives 3,
// and 3 & 2 is not 0, so two bits are found and the format fails.
bool OneBitIn(UINT16 format, UINT16 first, UINT16 last)
{
    const UINT16 bits = static_cast<UINT16>((format >> first) & ((1u << (last - first + 1)) - 1));
    // Clearing the lowest set bit leaves 0 for a single bit, but also for no bit, hence the
    // separate test for 0.
    return bits != 0 && (bits & (bits - 1)) == 0;
}

// The decimal value of `count` digits at `text`; -1 when one is no digit.
INT32 Number(const UINT8* text, UINT32 count)
{
    // Callers ask for at most four digits, so the value stays within 9999.
    INT32 v = 0;
    for (UINT32 i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') { return -1; }
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

BOOL BadFormat()
{
    COS_SetLastError(ERR_TM_FORMAT);
    return FALSE;
}

UINT32 Length(const UINT8* s)
{
    UINT32 n = 0;
    while (s[n] != '\0') { ++n; }
    return n;
}

}  // namespace

extern "C" BOOL TM_IsValidFormat(UINT16 uFormat)
{
    for (const auto& g : kGroups) {
        if (!OneBitIn(uFormat, g[0], g[1])) { return FALSE; }
    }
    return TRUE;
}

// The sizes, not the format bits, choose the layout, and digits are taken from fixed offsets past
// the separators. nResFormatID is not used.
extern "C" BOOL TM_FormatDateTime(TM_FILETIME* pFileTime, UINT16 uFormat, UINT32 nResFormatID,
                                  const UINT8* pDateString, UINT8 uDateStringSize, const UINT8* pTimeString,
                                  UINT8 uTimeStringSize)
{
    if (pFileTime == nullptr || pDateString == nullptr || pTimeString == nullptr) {
        COS_SetLastError(ERR_TM_NULL_ARGUMENT);
        return FALSE;
    }
    if (!TM_IsValidFormat(uFormat) || (uFormat & kDateBit) == 0 || (uFormat & 3u) == 0) { return BadFormat(); }
    INT32 year, month, day;
    if (uDateStringSize == 10) {
        year = Number(pDateString, 4);
        month = Number(pDateString + 5, 2);
        day = Number(pDateString + 8, 2);
    } else if (uDateStringSize == 8) {
        year = Number(pDateString, 2);
        // A failed read must stay negative: -1 plus the first year would give 1999 and slip past
        // the digit check below.
        year = year < 0 ? year : year + TM_FIRST_YEAR;
        month = Number(pDateString + 3, 2);
        day = Number(pDateString + 6, 2);
    } else {
        return BadFormat();
    }
    if (uTimeStringSize != 5 && uTimeStringSize < 8) { return BadFormat(); }
    const INT32 hour = Number(pTimeString, 2);
    const INT32 minute = Number(pTimeString + 3, 2);
    const INT32 second = uTimeStringSize == 5 ? 0 : Number(pTimeString + 6, 2);
    // This has to come before the casts, which would turn a -1 into 255.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) { return BadFormat(); }
    const TM_SYSTEMTIME t = {static_cast<UINT16>(year), static_cast<UINT8>(month), 0, static_cast<UINT8>(day),
                             static_cast<UINT8>(hour), static_cast<UINT8>(minute), static_cast<UINT8>(second), 0};
    return TM_SystemTimeToFileTime(&t, pFileTime);   // range checks, with their errors
}

// The length alone tells the layout: 14 is 8+1+5, 16 is 10+1+5, 17 is 8+1+8 and 19 is 10+1+8.
extern "C" BOOL TM_FormatDateTimeEx(TM_FILETIME* pFileTime, const UINT8* pString)
{
    if (pString == nullptr) { return BadFormat(); }
    const UINT32 len = Length(pString);
    UINT8 timeLen;
    switch (len) {
    case 14: case 16: timeLen = 5; break;
    case 17: case 19: timeLen = 8; break;
    default: return FALSE;
    }
    // The 1 is the character between the texts: for 16 characters the date takes 16 - 1 - 5 = 10
    // and the time starts at offset 11.
    const UINT8 dateLen = static_cast<UINT8>(len - 1 - timeLen);
    return TM_FormatDateTime(pFileTime, TM_DEFAULT_FORMAT_EX, 0, pString, dateLen, pString + dateLen + 1, timeLen);
}
