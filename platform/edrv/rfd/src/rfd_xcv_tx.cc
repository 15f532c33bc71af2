// The transmit window: one maskable queued command tunes the transmitter and loads the PA ramp
// value of each slot; TCU events start and stop the modulator, drive the power-down line and
// strobe each burst's ramp up and down.
#include "hal_assert.h"
#include "hal_rfspi.h"
#include "hal_sys.h"
#include "hal_tcu.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"

namespace {

constexpr UINT32 kFreqReg = 0x08;
constexpr UINT32 kTxBiasReg = 0x10;
constexpr UINT32 kTrimReg = 0x19;
constexpr UINT32 kAfcReg = 0x1F;
constexpr UINT32 kTxCtrlReg = 0x24;
constexpr UINT32 kRxCtrlReg = 0x29;
constexpr UINT32 kFofReg = 0x35;
constexpr UINT32 kTxBias2Reg = 0x56;
constexpr UINT32 kRampCurveReg = 0x92;
constexpr UINT32 kRampReg[4] = {0x03, 0x2A, 0x2C, 0x34};   // slots 0-3
constexpr UINT32 kTxOn = 0x2074A;
constexpr UINT32 kTxOff = 0x20748;

constexpr INT32 kCmdLead = 22;
// Times are in quarter bits: a slot is 156.25 bits, a normal burst 148 bits and an access burst 88
// bits.
constexpr INT32 kSlotQb = 625;
constexpr INT32 kAccessSlotQb = 384;
constexpr INT32 kBurstQb = 592;
constexpr INT32 kAccessBurstQb = 352;
constexpr INT32 kAccessStopDelay = 16;
constexpr UINT16 kWarmChip = 27;           // mean temperature reading from which the bias changes
constexpr UINT32 kDacMax = 1023;

// Ramp strobe corrections (quarter bits) by PCL index: 0-15 ramp up, 16-31 ramp down.
constexpr INT8 kStrobe[GSM_BAND_QTY][32] = {
    {0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, -1, -1, -1, -3, -1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 3, 0},
    {0, 0, 0, -1, -1, -1, 1, 0, 0, 1, 0, 0, -1, -1, -2, -2, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, -1},
    {1, 0, -1, -2, -1, -1, -1, 1, 1, 1, 0, -1, -1, -2, -2, -2, 2, 2, 2, 2, 0, 0, 0, 0, -1, 0, 0, 0, 1, 1, 1, 1},
    {0, -1, -1, -2, 0, -1, -1, 1, 1, 1, 1, 0, -1, -1, -2, -2, 2, 2, 2, 2, 0, 0, 1, -1, -1, 0, -1, 2, 1, 2, 2, 2},
};
// Multislot corrections by slot position, for windows of 2, 3 and 4 positions.
constexpr INT8 kMultiUp[3][4] = {{0, -4, 0, 0}, {0, -4, -6, 0}, {0, -6, -6, -6}};
// The row is the number of positions minus 2, the column the slot's position in the window.
constexpr INT8 kMultiDown[3][4] = {{0, -1, 0, 0}, {0, -1, -3, 0}, {0, -2, -3, -2}};
// Lowest PCL (highest power) a multislot window may use, for 2, 3 and 4 positions.
constexpr UINT8 kMultiPclLow[3] = {6, 7, 8};
// Same distance from the top PCL as in the low bands, whose top is 5 instead of 0.
constexpr UINT8 kMultiPclHigh[3] = {1, 2, 3};

bool LowBand(GSM_RFBAND_T band) { return band == GSM_BAND_GSM850 || band == GSM_BAND_GSM900; }

// The top PCL of a band: 5 for 850 and 900, 0 for 1800 and 1900.
UINT8 TopPcl(GSM_RFBAND_T band) { return LowBand(band) ? 5 : 0; }

// PCL index into the strobe table, kept inside it for PCLs the table does not cover.
UINT32 StrobeIndex(GSM_RFBAND_T band, UINT8 pcl)
{
    // The low bands' table starts at PCL 5: PCL 19 gives index 14, PCL 3 is held at 0.
    const INT32 i = LowBand(band) ? pcl - 5 : pcl;
    return static_cast<UINT32>(i < 0 ? 0 : i > 15 ? 15 : i);
}

// `dac` points into the calibration record and is not a copy; `min` and `max` are in hundredths of
// dBm.
struct Profile { const UINT16* dac; INT32 min; INT32 max; };

Profile BandProfile(GSM_RFBAND_T band)
{
    const CALIB_PA_PALCUST_T& pa = rfd::PaCalib().palcust;
    switch (band) {
    case GSM_BAND_GSM850:  return {pa.profileG850, pa.profileDbmMinG850, pa.profileDbmMaxG850};
    case GSM_BAND_GSM900:  return {pa.profileG, pa.profileDbmMinG, pa.profileDbmMaxG};
    case GSM_BAND_DCS1800: return {pa.profileD, pa.profileDbmMinD, pa.profileDbmMaxD};
    default:               return {pa.profileP, pa.profileDbmMinP, pa.profileDbmMaxP};
    }
}

// The profile's DAC value for a power (hundredths of dBm), limited to the DAC's range.
INT32 ProfileDac(const Profile& p, INT32 power)
{
    // Powers below the profile, and a profile with no width, use the first entry; the width test
    // also prevents a division by zero.
    INT32 index = 0;
    if (power >= p.min && p.max > p.min) {
        index = ((power < p.max ? power : p.max) - p.min) * (RFD_PA_PROFILE_QTY - 1) / (p.max - p.min);
    }
    const INT32 dac = p.dac[index];
    return dac > static_cast<INT32>(kDacMax) ? kDacMax : dac;
}

// Low bands use curves 0-5 and high bands 6-11, so a curve number fits the 4 bits it gets per slot
// in kRampCurveReg.
UINT32 RampCurve(GSM_RFBAND_T band, UINT8 pcl)
{
    if (LowBand(band)) {
        if (pcl <= 5) { return 0; }
        if (pcl <= 7) { return 1; }
        if (pcl <= 10) { return 2; }
        if (pcl <= 13) { return 3; }
        return pcl <= 16 ? 4u : 5u;
    }
    if (pcl == 0) { return 6; }
    if (pcl <= 3) { return 7; }
    if (pcl <= 6) { return 8; }
    if (pcl <= 9) { return 9; }
    return pcl <= 12 ? 10u : 11u;
}

struct SlotRamp { UINT32 dac; UINT32 curve; };

SlotRamp SlotRampValue(const RFD_WIN_T& win, UINT32 positions, UINT8 pcl)
{
    const GSM_RFBAND_T band = win.band;
    // Positions count the gaps as well: a GSM 900 window with slots 0 and 2 has 3 positions, so
    // PCL 5 is raised to 7, which lowers the power.
    if (positions >= 2) {
        const UINT8 least = (LowBand(band) ? kMultiPclLow : kMultiPclHigh)[positions - 2];
        if (pcl < least) { pcl = least; }
    }
    const bool warmCorrection = hal_SysDdrIsHighFreq();
    const UINT16 temperature = rfd::MeanTemperature();
    INT32 power = Pcl2dBm(band, win.arfcn, pcl);
    // Tested after the multislot limit, which stays above the top PCL, so only single-position
    // windows can be at full power.
    const bool top = pcl <= TopPcl(band);
    // Below full power the correction shifts the power before the profile is looked up. At full
    // power ProfileDac would cut off anything beyond the profile's end, so the DAC value itself is
    // corrected further down.
    if (warmCorrection && !top) { power += PowerOffset(band, temperature, 0); }
    const Profile profile = BandProfile(band);
    INT32 dac = ProfileDac(profile, power);
    if (top && warmCorrection && !g_xcvCalibPaOffset) {
        // At full power the profile's end is extrapolated from the next level's slope.
        const INT32 next = ProfileDac(profile, Pcl2dBm(band, win.arfcn, static_cast<UINT8>(pcl + 1)));
        // 200 is the nominal 2 dB between two power levels, in hundredths. With a DAC value of
        // 800, a next level of 740 and an offset of 50, the result is 800 + 60 * 50 / 200 = 815.
        dac += (dac - next) * PowerOffset(band, temperature, 0) / 200;
        // The extrapolation can leave the DAC's range in either direction, and a larger value
        // would spill into the higher bits of the ramp word.
        dac = dac < 0 ? 0 : dac > static_cast<INT32>(kDacMax) ? kDacMax : dac;
    }
    return {static_cast<UINT32>(dac), RampCurve(band, pcl)};
}

void SetEvent(UINT32 id, INT32 date)
{
    hal_TcuSetEvent(static_cast<HAL_TCU_EVENT_ID_T>(id), static_cast<UINT16>(date));
}

}  // namespace

extern "C" void rfd_XcvTxOn(RFD_WIN_T* Win, INT16 start)
{
    rfd::CheckWindow(Win, "rfd_XcvTxOn");
    if ((Win->bitmap & 0xFu) == 0) { hal_DbgAssert("rfd_XcvTxOn: no slot in window %d", Win->winIdx); }
    // Latched here because the flag is cleared further down, while both the strobes and the ramp
    // values depend on it.
    const bool forced = g_xcvCalibSetPaRamp;
    const bool access = Win->type == GSM_WIN_TYPE_TXABURST;
    if (access) {
        g_xcvCalibPaOffset = FALSE;   // temperature corrections apply from the first access on
        // rfd_XcvRxOn puts this flag into bit 16 of its receive control word.
        g_dcoffsetflag = 1;
    }
    const INT16* times = rfd::XcvCalib().times;
    HAL_RFSPI_CMD_T* cmd = hal_RfspiNewCmd(static_cast<UINT16>(start + times[4] - kCmdLead), Win->winIdx);
    cmd->maskable = TRUE;
    SetEvent(HAL_TCU_START_GMSK, start + times[5]);
    SetEvent(rfd::PdnSetEvent(), start + times[0]);

    // Ramp strobes around each active burst.
    const GSM_RFBAND_T band = Win->band;
    const UINT32 n = rfd::WindowSlotPositions(Win->bitmap);
    // The postamble is in bits, the event dates in quarter bits: 4 bits become 16.
    const INT32 postamble = 4 * rfd_XcvGetParameters()->txBstMap.postamble;
    const INT32 spacing = access ? kAccessSlotQb : kSlotQb;
    INT32 end = start;
    for (UINT32 k = 0; k < n; ++k) {
        if (((Win->bitmap >> k) & 1u) == 0) { continue; }
        const INT32 p = start + spacing * static_cast<INT32>(k);
        // With that postamble a normal burst ends 608 quarter bits after its start, an access
        // burst 368.
        const INT32 e = p + (access ? kAccessBurstQb : kBurstQb) + postamble;
        INT32 up = 0;
        INT32 down = 0;
        if (forced) {
            // Forced ramps have no PCL to look up, so they take the corrections of index 0.
            up = kStrobe[band][0];
            down = kStrobe[band][16];
        } else if (n == 1) {
            // GSM 900 at PCL 10 has index 5: ramp up one quarter bit early, ramp down one late.
            const UINT32 i = StrobeIndex(band, Win->gain[0]);
            up = kStrobe[band][i];
            down = kStrobe[band][16 + i];
        } else {
            up = kMultiUp[n - 2][k];
            down = kMultiDown[n - 2][k];
        }
        SetEvent(HAL_TCU_DIGRF_STB, p + times[7] + up);
        SetEvent(HAL_TCU_DIGRF_STB, e + times[8] + down);
        // Slots are visited in ascending order, so `end` is left at the last active burst. The
        // modulator and the power-down line stop once, after it, and stay on through gaps.
        end = e;
    }
    SetEvent(HAL_TCU_STOP_GMSK, end + times[6]);
    SetEvent(rfd::PdnClrEvent(), end + times[1]);

    const bool warm = rfd::MeanTemperature() >= kWarmChip;
    rfd::PushWrite(cmd, kTxBiasReg, warm ? 0x88FC : 0x88D8);
    rfd::PushWrite(cmd, kTxBias2Reg, warm ? 0x0880 : 0x2200);
    rfd::PushWrite(cmd, kTrimReg, rfd::TrimWord());
    g_xcvCmdCtx.digAfc = (g_afcDacVal & 0x3FFFu) | 0x14000u;
    // Must come before the frequency write, since it fills g_xcvCmdCtx.freqCtrl.
    xcvSetArfcn(RFD_DIR_TX, band, Win->arfcn);
    rfd::PushWrite(cmd, kFreqReg, g_xcvCmdCtx.freqCtrl);
    rfd::PushWrite(cmd, kAfcReg, g_xcvCmdCtx.digAfc);
    // A receive window leaves its own frequency offset in this register; transmit sets it back to
    // zero offset.
    rfd::PushWrite(cmd, kFofReg, 0x30000);
    rfd::PushWrite(cmd, kTxCtrlReg, kTxOn);
    rfd::PushWrite(cmd, kRxCtrlReg, 0x1A400);

    UINT32 ramp[4] = {};
    UINT32 lastActive = 0;
    for (UINT32 k = 0; k < 4; ++k) {
        if ((Win->bitmap >> k) & 1u) { lastActive = k; }
    }
    if (forced) {
        // A forced ramp serves one window only. The temperature corrections stay off after it
        // until an access burst.
        g_xcvCalibSetPaRamp = FALSE;
        g_xcvCalibPaOffset = TRUE;
        for (UINT32 k = 0; k <= lastActive; ++k) {
            if ((Win->bitmap >> k) & 1u) { ramp[k] = g_xcvCalibPaRampValue[k] & kDacMax; }
        }
    } else {
        UINT32 curves = 0;
        for (UINT32 k = 0; k <= lastActive; ++k) {
            if (((Win->bitmap >> k) & 1u) == 0) { continue; }
            const SlotRamp r = SlotRampValue(*Win, n, Win->gain[k]);
            ramp[k] = r.dac;
            // One nibble per slot: GSM 900 slots 0 and 1 at PCL 6 and 12 use curves 1 and 3, which
            // gives 0x31.
            curves |= r.curve << (4 * k);
        }
        rfd::PushWrite(cmd, kRampCurveReg, curves);
    }
    // Slot 0's word also carries the index of the last active slot, above the 10 DAC bits, so it
    // is written even when slot 0 is idle.
    ramp[0] |= lastActive << 13;
    // Counts down to slot 0, so the word with the last slot's index goes out after the other ramp
    // values. Idle slots in between are written as 0.
    for (UINT32 k = lastActive + 1; k-- > 0;) { rfd::PushWrite(cmd, kRampReg[k], ramp[k]); }
    Win->swapIQ = FALSE;
}

extern "C" void rfd_XcvTxOff(RFD_WIN_T* Win, INT16 stop)
{
    rfd::CheckWindow(Win, "rfd_XcvTxOff");
    // Same lag, times[1], as the power-down event of rfd_XcvTxOn, but counted from `stop`; an
    // access burst adds 16 quarter bits.
    const INT32 date = stop + (Win->type == GSM_WIN_TYPE_TXABURST ? kAccessStopDelay : 0) + rfd::XcvCalib().times[1];
    HAL_RFSPI_CMD_T* cmd = hal_RfspiNewCmd(static_cast<UINT16>(date), Win->winIdx);
    rfd::PushWrite(cmd, kTxCtrlReg, kTxOff);
}
