// The PA profile calibration: the tool measures the output power at the band's 16 DAC points,
// one per frame; the driver then fits a curve through them and stores, for each of 464 power
// steps between the lowest and the highest measured power, the DAC value that gives it.
#include "hal_assert.h"
#include "rfd_pa.h"
#include "rfd_pa_state.h"
#include "sxr_mem.h"

namespace {

constexpr UINT32 kPoints = RFD_PA_PROFILE_POINTS;
constexpr UINT32 kSteps = RFD_PA_PROFILE_QTY;
constexpr INT64 kOne = INT64{1} << 21;   // fixed point, 21 fractional bits

enum : UINT8 { kIdle = 0, kMeasuring = 1, kComputing = 2 };

PA_POINT_T* g_paProfileTmpArray = nullptr;
PA_INSERT_T* g_paProfileInsertArray = nullptr;
PA_POINT_T* g_paProfileCurveArray = nullptr;
PA_POINT_T g_paPoints[kPoints];
UINT32 g_paPointIdx = 0;

struct BandProfile {
    UINT16* interp;
    UINT16* profile;
    INT16* dbmMin;
    INT16* dbmMax;
};

BandProfile ProfileOf(CALIB_PA_T& pa, GSM_RFBAND_T band)
{
    CALIB_PA_PALCUST_T& c = pa.palcust;
    switch (band) {
    case GSM_BAND_GSM850:  return {c.profileInterpG850, c.profileG850, &c.profileDbmMinG850, &c.profileDbmMaxG850};
    case GSM_BAND_GSM900:  return {c.profileInterpG, c.profileG, &c.profileDbmMinG, &c.profileDbmMaxG};
    case GSM_BAND_DCS1800: return {c.profileInterpD, c.profileD, &c.profileDbmMinD, &c.profileDbmMaxD};
    default:               return {c.profileInterpP, c.profileP, &c.profileDbmMinP, &c.profileDbmMaxP};
    }
}

CALIB_PA_T& WorkingPa()
{
    if (g_paCalibPtr == nullptr || g_paCalibPtr->pa == nullptr) { hal_DbgAssert("Pa Calib: no calibration record"); }
    return *g_paCalibPtr->pa;
}

void CheckBand(GSM_RFBAND_T band)
{
    if (static_cast<UINT32>(band) >= GSM_BAND_QTY) { hal_DbgAssert("Pa Calib: bad band %d", static_cast<int>(band)); }
}

// Builds the band's profile from g_paPoints (x: measured power, y: DAC) into the working and
// host records.
UINT8 ComputeProfile(GSM_RFBAND_T band)
{
    if (g_paProfileTmpArray == nullptr) { hal_DbgAssert("Pa Calib: profile work arrays not allocated"); }
    const INT32 min = g_paPoints[0].x;
    const INT32 max = g_paPoints[kPoints - 1].x;
    if (min == max) { return RFD_PA_PROF_FLAT; }
    for (UINT32 i = 1; i < kPoints; ++i) {
        if (g_paPoints[i].x < g_paPoints[i - 1].x) { return RFD_PA_PROF_NOT_RISING; }
    }
    for (UINT32 i = 0; i < kPoints; ++i) {
        g_paProfileTmpArray[i] = {static_cast<INT32>(static_cast<INT64>(g_paPoints[i].x - min) * kSteps / (max - min)),
                                  g_paPoints[i].y, 1};
    }
    interpolate(g_paProfileTmpArray, kPoints, g_paProfileCurveArray, kSteps);
    for (UINT32 i = 0; i < kSteps; ++i) {
        if (g_paProfileCurveArray[i].y == 0) { return RFD_PA_PROF_HOLE; }
    }
    CALIB_PA_T* records[2] = {g_paCalibPtr->pa, g_paCalibPtr->hstPa};
    for (CALIB_PA_T* pa : records) {
        if (pa == nullptr) { continue; }
        const BandProfile p = ProfileOf(*pa, band);
        *p.dbmMin = static_cast<INT16>(min);
        *p.dbmMax = static_cast<INT16>(max);
        for (UINT32 i = 0; i < kSteps; ++i) { p.profile[i] = static_cast<UINT16>(g_paProfileCurveArray[i].y); }
    }
    return RFD_PA_PROF_DONE;
}

// Catmull-Rom weights at u (fixed point) for the points i - 1, i, i + 1, i + 2.
void Weights(INT64 u, INT64 w[4])
{
    const INT64 u2 = u * u / kOne;
    const INT64 u3 = u2 * u / kOne;
    w[0] = -u / 2 + u2 - u3 / 2;
    w[1] = kOne - 5 * u2 / 2 + 3 * u3 / 2;
    w[2] = u / 2 + 2 * u2 - 3 * u3 / 2;
    w[3] = -u2 / 2 + u3 / 2;
}

}  // namespace

extern "C" void interpolate(const PA_POINT_T* CtrlArr, UINT32 CtrlNum, PA_POINT_T* RetArr, UINT32 RetNum)
{
    PA_INSERT_T* inserted = g_paProfileInsertArray;
    for (UINT32 x = 0; x < RetNum; ++x) { inserted[x] = {0, 0}; }
    const auto enter = [&](INT64 x, INT64 y, INT32 isCtrl) {
        // The highest power rescales to RetNum, one past the table: it only shapes the curve.
        if (x < 0 || x >= static_cast<INT64>(RetNum)) { return; }
        if (inserted[x].IsCtrl && !isCtrl) { return; }
        inserted[x] = {static_cast<INT32>(y), isCtrl};
    };
    for (UINT32 i = 0; i < CtrlNum; ++i) { enter(CtrlArr[i].x, CtrlArr[i].y, 1); }
    for (UINT32 i = 0; i + 1 < CtrlNum; ++i) {
        const INT32 gap = CtrlArr[i + 1].x - CtrlArr[i].x;
        if (gap < 2) { continue; }
        for (INT32 k = 1; k < gap; ++k) {
            INT64 w[4];
            Weights(k * kOne / gap, w);
            // The end segments lack an outer point: its weight goes to its neighbour.
            if (i == 0) { w[1] += w[0]; w[0] = 0; }
            if (i + 2 >= CtrlNum) { w[2] += w[3]; w[3] = 0; }
            const PA_POINT_T* pts[4] = {i > 0 ? &CtrlArr[i - 1] : &CtrlArr[i], &CtrlArr[i], &CtrlArr[i + 1],
                                        i + 2 < CtrlNum ? &CtrlArr[i + 2] : &CtrlArr[i + 1]};
            INT64 x = 0;
            INT64 y = 0;
            for (UINT32 j = 0; j < 4; ++j) {
                x += w[j] * pts[j]->x;
                y += w[j] * pts[j]->y;
            }
            enter(x / kOne, y / kOne, 0);
        }
    }
    // Straight lines across the steps the spline left empty, between the filled ones around them.
    INT32 m = -1;
    for (UINT32 j = 0; j < RetNum; ++j) {
        RetArr[j] = {static_cast<INT32>(j), inserted[j].nVal, inserted[j].IsCtrl};
        if (inserted[j].nVal == 0 && !inserted[j].IsCtrl) { continue; }
        const INT32 k = static_cast<INT32>(j);
        if (m >= 0 && k - m > 1) {
            const INT64 l = inserted[m].nVal;
            const INT64 o = inserted[k].nVal;
            for (INT32 x = m + 1; x < k; ++x) { RetArr[x].y = static_cast<INT32>((k * l + (o - l) * x - m * o) / (k - m)); }
        }
        m = k;
    }
}

extern "C" void rfd_PaCalibInit(void)
{
    g_paProfileTmpArray = static_cast<PA_POINT_T*>(_sxr_HMalloc(kSteps * sizeof(PA_POINT_T), 0));
    g_paProfileInsertArray = static_cast<PA_INSERT_T*>(_sxr_HMalloc(kSteps * sizeof(PA_INSERT_T), 0));
    g_paProfileCurveArray = static_cast<PA_POINT_T*>(_sxr_HMalloc(kSteps * sizeof(PA_POINT_T), 0));
    if (g_paProfileTmpArray == nullptr || g_paProfileInsertArray == nullptr || g_paProfileCurveArray == nullptr) {
        hal_DbgAssert("Pa Calib: Memory allocation fails");
    }
}

extern "C" UINT8 rfd_PaCalibPaProfile(GSM_RFBAND_T band, INT32 PowerMeas, UINT16* NextDAC)
{
    CheckBand(band);
    if (NextDAC == nullptr) { hal_DbgAssert("Pa Calib: no NextDAC"); }
    const UINT16* dacs = ProfileOf(WorkingPa(), band).interp;
    switch (g_padac_state) {
    case kIdle:
        g_paPointIdx = 0;
        g_paPoints[0].y = dacs[0];
        *NextDAC = dacs[0];
        g_padac_state = kMeasuring;
        return RFD_PA_PROF_NEXT;
    case kMeasuring:
        g_paPoints[g_paPointIdx].x = PowerMeas;
        if (++g_paPointIdx == kPoints) {
            *NextDAC = 0;
            g_padac_state = kComputing;
            return RFD_PA_PROF_COMPUTE;
        }
        g_paPoints[g_paPointIdx].y = dacs[g_paPointIdx];
        *NextDAC = dacs[g_paPointIdx];
        return RFD_PA_PROF_NEXT;
    default: {
        const UINT8 result = ComputeProfile(band);
        g_padac_state = kIdle;
        return result;
    }
    }
}

extern "C" UINT8 rfd_PaCalibfastPaProfile(GSM_RFBAND_T band)
{
    CheckBand(band);
    if (g_paCalibPtr == nullptr || g_paCalibPtr->hstPa == nullptr || g_paCalibPtr->hstSw == nullptr) {
        hal_DbgAssert("Pa Calib: no host record");
    }
    const UINT16* dacs = ProfileOf(WorkingPa(), band).interp;
    // The tool leaves 15 powers in the PA record's param words and the 16th in the switch's.
    for (UINT32 i = 0; i < kPoints; ++i) {
        g_paPoints[i] = {i < kPoints - 1 ? g_paCalibPtr->hstPa->param[i] : g_paCalibPtr->hstSw->param[13], dacs[i], 1};
    }
    return ComputeProfile(band);
}
