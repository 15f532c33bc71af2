// The card's answers as the framework reports them: status words to error codes, and the PIN
// state derived from a GSM STATUS answer.
#include <array>

#include "sim_core_internal.h"

namespace {

// One row: SW1, the SW2 range, and the code; the codes after a VERIFY, an UNBLOCK and a SEEK
// where the card function decides (0: the plain code).
struct SwRow {
    // Both ends of the SW2 range are inclusive: 0xC0 to 0xCF takes in every counter word 63 Cx,
    // while a single word has the same value twice.
    UINT8 sw1, sw2From, sw2To;
    UINT32 code;
    // The zero defaults let a row leave these out, and they make 0 unusable as a code of its own
    // here.
    UINT32 afterVerify = 0, afterUnblock = 0, afterSeek = 0;
};

// No two rows overlap, so their order does not affect the result; a new row that overlaps another
// would make it matter, as the first match wins. Several words share a code (62 00 and 64 00 both
// give 52), so a code cannot be turned back into its status word.
constexpr std::array kSwTable = {
    SwRow{0x92, 0x40, 0x40, 0x10080018u},
    SwRow{0x93, 0x00, 0x00, 49},
    SwRow{0x94, 0x00, 0x00, 42},
    SwRow{0x94, 0x02, 0x02, 0x10080016u},
    SwRow{0x94, 0x04, 0x04, 48, 0, 0, 47},
    SwRow{0x94, 0x08, 0x08, 43},
    SwRow{0x98, 0x02, 0x02, 0x10080014u},
    SwRow{0x98, 0x04, 0x04, 34, 32, 33},
    SwRow{0x98, 0x08, 0x08, 44},
    SwRow{0x98, 0x10, 0x10, 45},
    SwRow{0x98, 0x40, 0x40, 41, 36, 35},
    SwRow{0x98, 0x50, 0x50, 46},
    SwRow{0x98, 0x62, 0x62, 81},
    SwRow{0x98, 0x63, 0x63, 82},
    SwRow{0x62, 0x00, 0x00, 52},
    SwRow{0x62, 0x81, 0x81, 53},
    SwRow{0x62, 0x82, 0x82, 54},
    SwRow{0x62, 0x83, 0x83, 55},
    SwRow{0x62, 0x85, 0x85, 55},
    SwRow{0x62, 0xF1, 0xF1, 57},
    SwRow{0x62, 0xF2, 0xF2, 58},
    SwRow{0x62, 0xF3, 0xF3, 59},
    SwRow{0x63, 0xF1, 0xF1, 60},
    SwRow{0x63, 0xF2, 0xF2, 61},
    SwRow{0x63, 0xC0, 0xCF, 62},
    SwRow{0x64, 0x00, 0x00, 52},
    SwRow{0x65, 0x00, 0x00, 52},
    SwRow{0x65, 0x81, 0x81, 63},
    SwRow{0x67, 0x00, 0xFF, 37},
    SwRow{0x68, 0x00, 0x00, 52},
    SwRow{0x68, 0x81, 0x81, 64},
    SwRow{0x68, 0x82, 0x82, 65},
    SwRow{0x69, 0x00, 0x00, 52},
    SwRow{0x69, 0x81, 0x81, 66},
    SwRow{0x69, 0x82, 0x82, 67},
    SwRow{0x69, 0x83, 0x83, 64},
    SwRow{0x69, 0x84, 0x84, 69},
    SwRow{0x69, 0x85, 0x85, 70},
    SwRow{0x69, 0x86, 0x86, 71},
    SwRow{0x69, 0x89, 0x89, 72},
    SwRow{0x6A, 0x80, 0x80, 52},
    SwRow{0x6A, 0x81, 0x81, 66},
    SwRow{0x6A, 0x82, 0x82, 67},
    SwRow{0x6A, 0x83, 0x83, 64},
    SwRow{0x6A, 0x84, 0x84, 69},
    SwRow{0x6A, 0x86, 0x86, 70},
    SwRow{0x6A, 0x87, 0x87, 71},
    SwRow{0x6A, 0x88, 0x88, 72},
    SwRow{0x6B, 0x00, 0xFF, 37},
    SwRow{0x6D, 0x00, 0xFF, 38},
    SwRow{0x6E, 0x00, 0xFF, 39},
    SwRow{0x6F, 0x00, 0xFF, 40},
};

UINT8 Nibble(UINT8 octet) { return octet & 0x0F; }
bool Bit7(UINT8 octet) { return (octet & 0x80) != 0; }

}  // namespace

// 91 xx counts as success with any SW2, because there SW2 is the length of a proactive command
// waiting to be fetched.
extern "C" BOOL CFW_SimGoodSW(UINT8 SW1, UINT8 SW2)
{
    return (SW1 == 0x90 && SW2 == 0x00) || SW1 == 0x91;
}

// Success words have no row, so 90 00 would come back as CFW_SIM_SW_UNKNOWN; callers test
// CFW_SimGoodSW first. With 98 04 the result is 32 after a VERIFY, 33 after an UNBLOCK and 34
// after anything else.
extern "C" UINT32 Sim_ParseSW1SW2(UINT8 SW1, UINT8 SW2, CFW_SIM_ID nSimID)
{
    // The range check comes before the PIN record is touched; a bad SIM number still gets the
    // plain code.
    const UINT8 fun = nSimID < CFW_SIM_COUNT ? CFW_SimChv(nSimID)->nFunID : CFW_SIM_FUN_UNKNOWN;
    for (const SwRow& row : kSwTable) {
        if (row.sw1 != SW1 || SW2 < row.sw2From || SW2 > row.sw2To) { continue; }
        if (fun == CFW_SIM_FUN_VERIFY_CHV && row.afterVerify != 0) { return row.afterVerify; }
        if (fun == CFW_SIM_FUN_UNBLOCK_CHV && row.afterUnblock != 0) { return row.afterUnblock; }
        if (fun == CFW_SIM_FUN_SEEK && row.afterSeek != 0) { return row.afterSeek; }
        return row.code;
    }
    return CFW_SIM_SW_UNKNOWN;
}

// Four bits per counter, PIN1 lowest, then PUK1, PIN2 and PUK2. Attempts of 3, 10, 3 and 10 give
// 0xA3A3.
extern "C" UINT32 CFW_SimRemainWord(const SIM_CHV_PARAM* chv)
{
    return (chv->nPin1Remain & 0xFu) | (chv->nPuk1Remain & 0xFu) << 4 | (chv->nPin2Remain & 0xFu) << 8 |
           (chv->nPuk2Remain & 0xFu) << 12;
}

// Only reads the record and returns the state; the caller stores it. The statuses and counters
// must therefore be up to date before the call.
extern "C" UINT16 CFW_SimAuthenFromPin1(const SIM_CHV_PARAM* chv)
{
    const bool pin1Left = chv->nPin1Remain != 0;
    const bool puk1Left = chv->nPuk1Remain != 0;
    switch (chv->nPin1Status) {
    case CFW_SIM_PIN_NOT_INITIALISED:
        return CFW_SIM_AUTH_PIN1DISABLE;
    case CFW_SIM_PIN_ENABLED:
        // With PUK1 present, a spent PIN1 can still be unblocked: 0 and 10 attempts give PUK1REQ,
        // while no PUK1 attempts left means blocked even if PIN1 has some. Without a PUK1, its
        // counter says nothing and a spent PIN1 is final.
        if (chv->nPuk1Status != CFW_SIM_PUK_NOT_INITIALISED) {
            return pin1Left && puk1Left ? CFW_SIM_AUTH_PIN1REQ : puk1Left ? CFW_SIM_AUTH_PUK1REQ : CFW_SIM_AUTH_PIN1BLOCK;
        }
        return pin1Left ? CFW_SIM_AUTH_PIN1REQ : CFW_SIM_AUTH_PIN1BLOCK;
    case CFW_SIM_PIN_VERIFIED:
        return !puk1Left ? CFW_SIM_AUTH_PIN1BLOCK : pin1Left ? CFW_SIM_AUTH_PIN1READY : CFW_SIM_AUTH_PUK1REQ;
    case CFW_SIM_PIN_DISABLED:
        return !puk1Left ? CFW_SIM_AUTH_PIN1BLOCK : pin1Left ? CFW_SIM_AUTH_PIN1DISABLE : CFW_SIM_AUTH_PUK1REQ;
    default:
        // A status not handled above, such as unknown, leaves the earlier authentication state
        // standing.
        return chv->nCHVAuthen;
    }
}

// Updates the whole PIN record from one STATUS answer and returns its counter word, or 0 with
// nothing changed on bad arguments. The data must hold at least 22 octets, as index 21 is read and
// no length is passed.
extern "C" UINT32 SimParseDedicatedStatus(const UINT8* pDedicatedData, CFW_SIM_ID nSimID)
{
    if (pDedicatedData == nullptr || nSimID >= CFW_SIM_COUNT) { return 0; }
    SIM_CHV_PARAM& chv = *CFW_SimChv(nSimID);
    const UINT8 characteristics = pDedicatedData[13];
    const UINT8 chv1 = pDedicatedData[18], unblock1 = pDedicatedData[19];
    const UINT8 chv2 = pDedicatedData[20], unblock2 = pDedicatedData[21];

    // The low four bits of each octet are the attempts left and the top bit says the code is
    // initialised: 0x83 is an initialised code with 3 attempts.
    chv.nPin1Remain = Nibble(chv1);
    chv.nPuk1Remain = Nibble(unblock1);
    chv.nPin2Remain = Nibble(chv2);
    chv.nPuk2Remain = Nibble(unblock2);

    // The top bit of the characteristics octet means PIN1 is disabled, which only counts if PIN1
    // exists at all. Otherwise just an unknown status is changed, so a PIN1 recorded as verified
    // stays verified when the card is read again.
    if (!Bit7(chv1)) {
        chv.nPin1Status = CFW_SIM_PIN_NOT_INITIALISED;
    } else if (Bit7(characteristics)) {
        chv.nPin1Status = CFW_SIM_PIN_DISABLED;
    } else if (chv.nPin1Status == CFW_SIM_PIN_UNKNOWN) {
        chv.nPin1Status = CFW_SIM_PIN_ENABLED;
    }
    // The current status is kept when the code exists, except that 7 gives way to whenUnknown.
    auto initialised = [](UINT8 octet, UINT16 current, UINT16 whenUnknown, UINT16 whenAbsent) -> UINT16 {
        if (!Bit7(octet)) { return whenAbsent; }
        return current == 7 ? whenUnknown : current;
    };
    chv.nPuk1Status = initialised(unblock1, chv.nPuk1Status, CFW_SIM_PUK_INITIALISED, CFW_SIM_PUK_NOT_INITIALISED);
    chv.nPin2Status = initialised(chv2, chv.nPin2Status, CFW_SIM_PIN_ENABLED, CFW_SIM_PIN_NOT_INITIALISED);
    chv.nPuk2Status = initialised(unblock2, chv.nPuk2Status, CFW_SIM_PUK_INITIALISED, CFW_SIM_PUK_NOT_INITIALISED);

    // Must follow the status updates above, since the derivation reads the new PIN1 and PUK1
    // statuses and counters.
    chv.nCHVAuthen = CFW_SimAuthenFromPin1(&chv);
    const UINT16 pin1 = chv.nPin1Status;
    const bool pin1Settled = pin1 == CFW_SIM_PIN_NOT_INITIALISED || pin1 == CFW_SIM_PIN_VERIFIED || pin1 == CFW_SIM_PIN_DISABLED;
    // A wanted PIN2 replaces the PIN1 result only once PIN1 itself needs no entry; until then the
    // caller has to be asked for PIN1 first.
    if (pin1Settled && chv.bCHV2VerifyReq) {
        if (chv.nPuk2Status != CFW_SIM_PUK_NOT_INITIALISED) {
            chv.nCHVAuthen = chv.nPuk2Remain == 0 ? CFW_SIM_AUTH_PIN2BLOCK
                             : chv.nPin2Remain == 0 ? CFW_SIM_AUTH_PUK2REQ
                                                    : CFW_SIM_AUTH_PIN2REQ;
        } else {
            chv.nCHVAuthen = chv.nPin2Remain == 0 ? CFW_SIM_AUTH_PIN2BLOCK : CFW_SIM_AUTH_PIN2REQ;
        }
    }
    return CFW_SimRemainWord(&chv);
}
