// The calibration tool's hooks: AFC gains and bounds, the crystal trim search, the insertion-loss
// measurement per channel range, a forced PA ramp, and the reset after the tool loads defaults.
// Each value found goes into the working record (used at once) and the host record (which the
// tool reads and burns).
#include "hal_assert.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"

namespace {

// Runs the calibration steps as short calls between which the tool measures. The crystal search
// and the insertion-loss measurement keep their progress in file variables and answer TRUE while
// they want another measurement; the AFC hooks finish in one call. Trim changes go through g_CDAC
// and g_CdacDelta, which frequency tuning also uses. rfd_XcvCalibResetValues takes the trim from
// the working record again and puts both stepwise measurements back to their start.
constexpr UINT32 kTrimReg = 0x19;
constexpr UINT32 kAfcReg = 0x1F;
constexpr INT32 kTrimMin = 8;
constexpr INT32 kTrimMax = 63;
constexpr INT32 kHzPerTrimStep = 1900;
constexpr UINT8 kSearchFailed = 255;

struct AfcBound { UINT16 afc; UINT32 reg; };
// The outer bounds lie 2560 either side of the centre 7168, so they span 5120 DAC steps, the
// divisor of the gain hooks. Each register word is its DAC value plus 81920.
constexpr AfcBound kAfcBounds[3] = {{7168, 89088}, {4608, 86528}, {9728, 91648}};

// The channels the insertion-loss measurement visits, one per nibble, ended by 0.
constexpr UINT16 kILossArfcn850[] = {128, 158, 188, 218, 251, 0};
constexpr UINT16 kILossArfcnGsm[] = {35, 65, 116, 999, 1010, 0};
// Eight channels fill the 32-bit parameter word at 4 bits each, so a list can't grow beyond that.
constexpr UINT16 kILossArfcnDcs[] = {545, 575, 627, 677, 702, 722, 800, 860, 0};
constexpr UINT16 kILossArfcnPcs[] = {512, 558, 604, 650, 696, 743, 788, 810, 0};
constexpr const UINT16* kILossArfcn[GSM_BAND_QTY] = {kILossArfcn850, kILossArfcnGsm, kILossArfcnDcs, kILossArfcnPcs};

enum : UINT8 { kSearchStart = 0, kSearching = 1, kSearchDone = 2 };
UINT8 g_xtalState = kSearchStart;
INT32 g_xtalTrim = 0;
INT32 g_xtalPrevTrim = 0;
INT32 g_xtalPrevOffset = 0;

bool g_iLossInitialised = false;   // a band's measurement is under way
GSM_RFBAND_T g_iLossBand = GSM_BAND_GSM850;
UINT32 g_iLossIdx = 0;
UINT32 g_iLossWord = 0;

CALIB_XCV_T* Record(bool host)
{
    if (g_xcvCalibPtr == nullptr || g_xcvCalibPtr->xcv == nullptr || g_xcvCalibPtr->hstXcv == nullptr) {
        hal_DbgAssert("rfd_XcvCalib: no calibration record");
    }
    return host ? g_xcvCalibPtr->hstXcv : g_xcvCalibPtr->xcv;
}

// Word 0 holds the trim; the per-band groups start at words 1 (insertion loss), 5 (AFC gain), 9
// and 13 (gain and frequency with the trim changed).
void SetParam(UINT32 word, INT32 value)
{
    Record(false)->param[word] = value;
    Record(true)->param[word] = value;
}

void SetTrim(INT32 trim)
{
    g_CDAC = trim;
    // The new trim is the whole trim: a delta left here would be added to it by the next on-site
    // tuning.
    g_CdacDelta = 0;
    rfd_XcvRegForceWriteSingle(kTrimReg, static_cast<UINT32>(trim) << 10 | 0x11u);
    SetParam(0, trim);
}

INT32 Magnitude(INT32 v) { return v < 0 ? -v : v; }

}  // namespace

extern "C" {

void rfd_XcvCalibCalcAfcGain(INT32 FreqOffset, GSM_RFBAND_T band)
{
    rfd::CheckBand(band, "rfd_XcvCalibCalcAfcGain");
    // The gain is thousandths of a Hz per DAC step: 30720 Hz over the 5120 steps gives 6000.
    // Tuning divides by it and leaves the AFC alone when it is 0.
    SetParam(5 + band, FreqOffset * 1000 / 5120);
}

void rfd_XcvCalibCalcAfcGainChangeDAC(INT32 FreqOffset, GSM_RFBAND_T band)
{
    rfd::CheckBand(band, "rfd_XcvCalibCalcAfcGainChangeDAC");
    SetParam(9 + band, FreqOffset * 1000 / 5120);
    g_CdacDelta = 0;
}

void rfd_XcvCalibCalcAfcFreqChangeDAC(INT32 FreqOffset, GSM_RFBAND_T band)
{
    rfd::CheckBand(band, "rfd_XcvCalibCalcAfcFreqChangeDAC");
    // For GSM900 this is the word in which the crystal search also leaves its remaining offset, so
    // the later of the two wins.
    SetParam(13 + band, FreqOffset);
}

void rfd_XcvCalibSetAfcBound(RFD_AFC_BOUND_T bound)
{
    if (static_cast<UINT32>(bound) > RFD_AFC_BOUND_POS) { hal_DbgAssert("rfd_XcvCalibSetAfcBound: bad bound %d", bound); }
    g_afcDacVal = kAfcBounds[bound].afc;
    rfd_XcvRegForceWriteSingle(kAfcReg, kAfcBounds[bound].reg);
    g_CdacDelta = 0;
}

void rfd_XcvCalibSetAfcBoundChangeDAC(RFD_AFC_BOUND_T bound)
{
    // The trim word is formed before the next call clears g_CdacDelta; swapped, it would be formed
    // with a zero delta.
    rfd_XcvRegForceWriteSingle(kTrimReg, rfd::TrimWord());
    rfd_XcvCalibSetAfcBound(bound);
}

void rfd_XcvCalibSetChangeDAC(void)
{
    rfd_XcvRegForceWriteSingle(kTrimReg, static_cast<UINT32>(g_CDAC << 10) | 0x11u);
    g_CdacDelta = 0;
}

// The crystal search: a first jump of -FOf / 1900 steps, then one step at a time against the
// measured offset until it changes sign; the trim with the smaller offset is kept.
UINT8 rfd_XcvCalibXtalFreqOffset(INT32 FOf)
{
    switch (g_xtalState) {
    case kSearchStart: {
        // With a trim of 32 and an offset of 5700 Hz the jump goes to 29. A jump outside 8 to 63
        // fails with nothing changed.
        const INT32 trim = g_CDAC - FOf / kHzPerTrimStep;
        if (trim < kTrimMin || trim > kTrimMax) { return kSearchFailed; }
        g_xtalPrevTrim = g_CDAC;
        g_xtalTrim = trim;
        g_xtalPrevOffset = 0;
        g_xtalState = kSearching;
        SetTrim(trim);
        return TRUE;
    }
    case kSearching: {
        // A previous offset of 0 means none was measured yet, so the first measurement after the
        // jump can't count as a sign change.
        const bool signChanged = g_xtalPrevOffset != 0 && ((FOf <= 0) != (g_xtalPrevOffset <= 0));
        if (FOf == 0 || signChanged) {
            // With 1000 Hz at trim 29 and then -900 Hz at 28, trim 28 stays; with -1100 Hz the
            // search goes back to 29. A tie keeps the current trim.
            const bool keepPrevious = signChanged && Magnitude(g_xtalPrevOffset) < Magnitude(FOf);
            const INT32 offset = keepPrevious ? g_xtalPrevOffset : FOf;
            SetTrim(keepPrevious ? g_xtalPrevTrim : g_xtalTrim);
            SetParam(13 + GSM_BAND_GSM900, offset);
            g_xtalState = kSearchDone;
            return FALSE;
        }
        const INT32 next = g_xtalTrim + (FOf > 0 ? -1 : 1);
        if (next < kTrimMin || next > kTrimMax) {
            // The next call starts afresh, but from the last trim tried, which SetTrim has already
            // written to g_CDAC and both records.
            g_xtalState = kSearchStart;
            return kSearchFailed;
        }
        g_xtalPrevTrim = g_xtalTrim;
        g_xtalPrevOffset = FOf;
        g_xtalTrim = next;
        SetTrim(next);
        return TRUE;
    }
    default:
        // A finished search changes nothing more until rfd_XcvCalibResetValues rearms it.
        return FALSE;
    }
}

UINT8 rfd_XcvCalibSetILoss(INT8 offset, GSM_RFBAND_T band, UINT16* nextArfcn)
{
    rfd::CheckBand(band, "rfd_XcvCalibSetILoss");
    if (nextArfcn == nullptr) { hal_DbgAssert("rfd_XcvCalibSetILoss: no channel output"); }
    const UINT16* channels = kILossArfcn[band];
    // The opening call only names the first channel and ignores offset; each later offset belongs
    // to the channel named before it. Changing the band midway drops the nibbles collected so far.
    if (!g_iLossInitialised || band != g_iLossBand) {
        g_iLossInitialised = true;
        g_iLossBand = band;
        g_iLossIdx = 0;
        g_iLossWord = 0;
        *nextArfcn = channels[0];
        return TRUE;
    }
    // The measured offset moves this channel's nibble, kept within its 4 bits.
    const UINT32 shift = 4 * g_iLossIdx;
    const INT32 current = static_cast<INT32>((static_cast<UINT32>(Record(false)->param[1 + band]) >> shift) & 0xFu);
    INT32 nibble = current + offset;
    nibble = nibble < 0 ? 0 : nibble > 15 ? 15 : nibble;
    // The word is built from 0, so nibbles without a channel end as 0. A stored nibble of 4 with
    // offset -2 at index 1 adds 0x20.
    g_iLossWord |= static_cast<UINT32>(nibble) << shift;
    *nextArfcn = channels[++g_iLossIdx];
    if (*nextArfcn != 0) { return TRUE; }
    // Storing only at the end leaves the record as it was if the measurement is broken off.
    SetParam(1 + band, static_cast<INT32>(g_iLossWord));
    g_iLossInitialised = false;
    return FALSE;
}

void rfd_XcvCalibSetPaRamp(UINT16* dacValue)
{
    if (dacValue == nullptr) { hal_DbgAssert("rfd_XcvCalibSetPaRamp: no values"); }
    for (UINT32 k = 0; k < 4; ++k) { g_xcvCalibPaRampValue[k] = dacValue[k]; }
    g_xcvCalibSetPaRamp = TRUE;
}

void rfd_XcvCalibResetValues(void)
{
    const INT32 trim = Record(false)->param[0];
    if (trim != g_CDAC) {
        g_CDAC = trim;
        rfd_XcvRegForceWriteSingle(kTrimReg, rfd::TrimWord());
    }
    rfd::WriteRampTable();
    // While this flag is set, frequency tuning skips the calibration version check.
    g_xcvCalibPaOffset = TRUE;
    g_iLossInitialised = false;
    g_xtalState = kSearchStart;
}

void rfd_XcvCalibUpdateValues(void) {}

}
