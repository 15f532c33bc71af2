// The coding rules the composer and the decoders share: message statuses, time stamps, data
// coding schemes and address types.
#include "cfw_sms_pdu.h"
#include "sms_internal.h"

namespace {

// Swaps the two decimal digits, units into the high nibble, so 25 becomes 0x52. Hundreds are
// dropped.
constexpr UINT8 ToSemiOctets(UINT32 value) { return static_cast<UINT8>(((value % 10) << 4) | ((value / 10) % 10)); }
// The inverse: 0x52 gives 25. Nibbles above 9 are not refused, so 0xFF yields 165.
constexpr UINT8 FromSemiOctets(UINT8 octet) { return static_cast<UINT8>((octet & 0x0F) * 10 + (octet >> 4)); }

constexpr UINT8 kZoneNegative = 0x08;

}  // namespace

extern "C" UINT8 sms_tool_StatusToSim(UINT8 nStatus) { return cfw_sms::SimOfStatus(nStatus, 0); }

extern "C" UINT8 sms_tool_StatusFromSim(UINT8 nSimByte) { return cfw_sms::StatusOfSim(nSimByte & 0x1F, 0); }

// The zone is written in quarter hours with its sign in bit 3, as TS 23.040 codes it, so that a
// zone west of Greenwich reads back negative.
extern "C" void sms_tool_SMSTime_TO_SCTS(TM_SMS_TIME_STAMP SMSTime, UINT8* SCTS)
{
    // A year below 2000 is passed on whole and keeps its last two digits, so 2024 and 24 both give
    // 0x42.
    SCTS[0] = ToSemiOctets(SMSTime.uYear >= 2000 ? SMSTime.uYear - 2000u : SMSTime.uYear);
    SCTS[1] = ToSemiOctets(SMSTime.uMonth);
    SCTS[2] = ToSemiOctets(SMSTime.uDay);
    SCTS[3] = ToSemiOctets(SMSTime.uHour);
    SCTS[4] = ToSemiOctets(SMSTime.uMinute);
    SCTS[5] = ToSemiOctets(SMSTime.uSecond);
    SCTS[6] = cfw_sms::ZoneOctet(SMSTime.iZone * 4);
}

extern "C" void sms_mt_SerializeTime(TM_SMS_TIME_STAMP* pTimeStamp, const UINT8* pSrc)
{
    pTimeStamp->uYear = static_cast<UINT16>(2000 + FromSemiOctets(pSrc[0]));
    pTimeStamp->uMonth = FromSemiOctets(pSrc[1]);
    pTimeStamp->uDay = FromSemiOctets(pSrc[2]);
    pTimeStamp->uHour = FromSemiOctets(pSrc[3]);
    pTimeStamp->uMinute = FromSemiOctets(pSrc[4]);
    pTimeStamp->uSecond = FromSemiOctets(pSrc[5]);
    const int quarters = (pSrc[6] & 0x07) * 10 + (pSrc[6] >> 4);
    // Rounds up to whole hours before the sign is applied: 22 quarters give 6, and with the sign
    // bit set -6.
    const int hours = (quarters + 3) / 4;
    pTimeStamp->iZone = static_cast<INT8>((pSrc[6] & kZoneNegative) != 0 ? -hours : hours);
}

// Values from 0x40 to 0xEF write none of the outputs, and *pIsCompressed is set but never cleared,
// so the caller must initialise all three. Class 4 means that no class was given. 0x18 gives class
// 0 and alphabet 2.
extern "C" UINT32 sms_mt_SmsParseDCS(UINT8 nInputData, UINT8* pClassFlag, UINT8* pAlphabet, UINT8* pIsCompressed)
{
    if (nInputData == 0x00) {
        *pClassFlag = 4;
        *pAlphabet = 0;
    } else if (nInputData < 0x40) {
        *pClassFlag = (nInputData & 0x10) != 0 ? (nInputData & 0x03) : 4;
        *pAlphabet = (nInputData >> 2) & 0x03;
        if ((nInputData & 0x20) != 0) { *pIsCompressed = 1; }
    } else if (nInputData >= 0xF0) {
        *pClassFlag = nInputData & 0x03;
        *pAlphabet = (nInputData >> 2) & 0x01;
    }
    return 0;
}

// Reduces the scheme in place to its alphabet and compression bits, dropping the message class. A
// refused value is left as it was.
extern "C" UINT32 sms_tool_CheckDcs(UINT8* pDcs)
{
    const UINT8 dcs = *pDcs;
    switch (dcs >> 4) {
    case 0x0: case 0x1: case 0x2: case 0x3: {
        const bool compressed = (dcs & 0x20) != 0;
        const UINT8 alphabet = (dcs >> 2) & 0x03;
        if ((dcs & 0x10) == 0) {
            *pDcs = static_cast<UINT8>(dcs & (compressed ? 0x2C : 0x0C));
            return 0;
        }
        // With a class, alphabet 3 is refused; 0x19, for one, becomes 0x08.
        if (alphabet == 3) { return SMS_CODER_REFUSED; }
        *pDcs = static_cast<UINT8>((compressed ? 0x20 : 0x00) | (alphabet << 2));
        return 0;
    }
    case 0xC: case 0xD: *pDcs = 0x00; return 0;
    case 0xE: *pDcs = 0x08; return 0;
    case 0xF: *pDcs = (dcs & 0x04) != 0 ? 0x04 : 0x00; return 0;
    default: return SMS_CODER_REFUSED;
    }
}

// The high nibble alone decides, so 0x91 and 0x98 both give 145.
extern "C" UINT8 _GetRealTOOA(UINT8 nTOOA)
{
    switch (nTOOA >> 4) {
    case 0x9: return 145;
    case 0xA: return 161;
    case 0xD: return 208;
    default: return 129;
    }
}
