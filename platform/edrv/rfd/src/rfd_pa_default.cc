// The PA and switch records' built-in values: PCL-to-dBm tables, measurement points, profiles
// rising evenly between their end points, power limits and the ramp shapes.
#include <array>

#include "rfd_pa.h"

namespace {

// Fills one constant PA record and one constant switch record during compilation. BuildPaDefault
// starts from a zeroed record and lets Rows, Row and Rising work out the tables from a few end
// values, while BuildSwDefault sets its fields directly. Static assertions then pin some corner
// values, and the two C functions return const pointers to the finished objects, so no set-up call
// has to come first.
constexpr UINT16 kPointsLow[16] = {160, 165, 175, 182, 196, 205, 225, 240, 270, 300, 350, 380, 450, 510, 650, 900};
constexpr UINT16 kPointsHigh[16] = {160, 168, 175, 192, 201, 218, 230, 255, 280, 320, 350, 420, 480, 590, 680, 900};

// 2 dB steps down from `top`, each row's last-channel power 0.01 dB above its first.
template <size_t N>
constexpr void Rows(CALIB_ARFCN_T (&rows)[N], INT16 top, size_t count)
{
    // The loop ends at count, not N, so a caller can set later rows separately. A count above N
    // stops the build, as the record is a constant expression.
    for (size_t r = 0; r < count; ++r) {
        rows[r][0] = static_cast<INT16>(top - 200 * static_cast<INT32>(r));
        rows[r][1] = static_cast<INT16>(rows[r][0] + 1);
    }
}

constexpr void Row(CALIB_ARFCN_T& row, INT16 dbm)
{
    row[0] = dbm;
    row[1] = static_cast<INT16>(dbm + 1);
}

constexpr void Rising(UINT16 (&profile)[RFD_PA_PROFILE_QTY], UINT32 first, UINT32 last)
{
    for (UINT32 i = 0; i < RFD_PA_PROFILE_QTY; ++i) {
        // Multiplying before dividing keeps the slope, since 520 / 463 alone would truncate to 1.
        // From 130 to 650, step 231 gives 130 + 120120 / 463 = 389. The arithmetic is unsigned, so
        // last must not be below first.
        profile[i] = static_cast<UINT16>(first + (last - first) * i / (RFD_PA_PROFILE_QTY - 1));
    }
}

constexpr UINT8 kFirstRampRow[16] = {63, 62, 60, 57, 53, 48, 42, 37, 31, 26, 21, 18, 14, 14, 12, 12};

constexpr CALIB_PA_T BuildPaDefault()
{
    CALIB_PA_T pa {};
    const INT16 times[] = {4, 9, -12, 2};
    for (size_t i = 0; i < 4; ++i) { pa.times[i] = times[i]; }
    CALIB_PA_PALCUST_T& c = pa.palcust;
    c.name = DEFAULT_CALIB_PA_QOZPq37;
    Rows(c.pcl2dbmArfcnG850, 3300, 15);
    Rows(c.pcl2dbmArfcnG, 3300, 15);
    Rows(c.pcl2dbmArfcnD, 3000, 16);
    Row(c.pcl2dbmArfcnD[16], 3200);
    Rows(c.pcl2dbmArfcnP, 3000, 16);
    Row(c.pcl2dbmArfcnP[16], 3300);
    Row(c.pcl2dbmArfcnP[17], 3200);
    // The profile calibration measures at these DAC values in order and rejects a falling power,
    // so they must ascend.
    for (size_t i = 0; i < 16; ++i) {
        c.profileInterpG850[i] = kPointsLow[i];
        c.profileInterpG[i] = kPointsLow[i];
        c.profileInterpD[i] = kPointsHigh[i];
        c.profileInterpP[i] = kPointsHigh[i];
    }
    Rising(c.profileG850, 130, 650);
    Rising(c.profileG, 130, 650);
    Rising(c.profileD, 160, 900);
    Rising(c.profileP, 160, 900);
    // The 464 profile steps divide the range between these limits, here 3930 / 464 or about 8.5
    // hundredths of a dB each, so limits and profile must change together.
    c.profileDbmMinG850 = -600;
    c.profileDbmMinG = -600;
    c.profileDbmMinD = -900;
    c.profileDbmMinP = -900;
    c.profileDbmMaxG850 = 3330;
    c.profileDbmMaxG = 3330;
    c.profileDbmMaxD = 3000;
    c.profileDbmMaxP = 3000;
    // Row r falls (16 + r) / 16 times as far below 63 as the first row: steeper shapes for the
    // lower power levels that the later rows serve.
    for (UINT32 r = 0; r < CALIB_PA_RAMP_ROWS; ++r) {
        for (UINT32 col = 0; col < CALIB_PA_RAMP_COLUMNS; ++col) {
            // In the last column row 0 drops 51 and stores 12; at r = 5 the drop would be 66, and
            // the clamp stores 0 where the unsigned byte would wrap.
            const INT32 drop = (63 - kFirstRampRow[col]) * static_cast<INT32>(16 + r) / 16;
            c.rampCurve[r][col] = static_cast<UINT8>(drop > 63 ? 0 : 63 - drop);
        }
    }
    c.rampSwap[0] = 4000;
    c.rampSwap[1] = 4000;
    c.rampSwap[2] = 4001;
    c.rampSwap[3] = 4001;
    return pa;
}

constexpr CALIB_SW_T BuildSwDefault()
{
    CALIB_SW_T sw {};
    sw.times[0] = -16;
    sw.times[1] = 4;
    sw.times[2] = -100;
    sw.palcust.name = DEFAULT_CALIB_SW_QOZPq37;
    return sw;
}

constexpr CALIB_PA_T pa_default_calib = BuildPaDefault();
constexpr CALIB_SW_T sw_default_calib = BuildSwDefault();

static_assert(pa_default_calib.palcust.pcl2dbmArfcnG[14][0] == 500 && pa_default_calib.palcust.pcl2dbmArfcnD[15][0] == 0);
static_assert(pa_default_calib.palcust.profileG[0] == 130 && pa_default_calib.palcust.profileG[463] == 650);
static_assert(pa_default_calib.palcust.profileD[0] == 160 && pa_default_calib.palcust.profileD[463] == 900);
static_assert(pa_default_calib.palcust.rampCurve[0][15] == 12);

}  // namespace

extern "C" const CALIB_PA_T* rfd_PaCalibGetDefault(void) { return &pa_default_calib; }
extern "C" const CALIB_SW_T* rfd_SwCalibGetDefault(void) { return &sw_default_calib; }
