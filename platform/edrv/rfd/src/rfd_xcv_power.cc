// Transmit power: PCL to dBm on a channel from the PA record's tables, and the chip-temperature
// corrections of transmit power and receive insertion loss.
#include "rfd_xcv_state.h"

namespace {

struct BandSpan {
    INT32 first;      // channel at position 0
    INT32 span;       // positions between the table's two points
};

constexpr BandSpan kSpans[GSM_BAND_QTY] = {{128, 123}, {0, 124}, {512, 373}, {512, 298}};

// The PA table row of a PCL in each band.
UINT32 Pcl2dBmRow(GSM_RFBAND_T band, UINT8 pcl)
{
    switch (band) {
    case GSM_BAND_GSM850:
    case GSM_BAND_GSM900:
        if (pcl <= 4) { return 0; }
        return pcl <= 19 ? pcl - 5u : 14u;
    case GSM_BAND_DCS1800:
        if (pcl <= 15) { return pcl; }
        return pcl <= 28 ? 15u : 16u;
    default:
        if (pcl <= 15) { return pcl; }
        if (pcl <= 21) { return 15; }
        return pcl <= 30 ? 16u : 17u;
    }
}

const CALIB_ARFCN_T& Pcl2dBmEntry(GSM_RFBAND_T band, UINT32 row)
{
    const CALIB_PA_PALCUST_T& pa = rfd::PaCalib().palcust;
    switch (band) {
    case GSM_BAND_GSM850:  return pa.pcl2dbmArfcnG850[row];
    case GSM_BAND_GSM900:  return pa.pcl2dbmArfcnG[row];
    case GSM_BAND_DCS1800: return pa.pcl2dbmArfcnD[row];
    default:               return pa.pcl2dbmArfcnP[row];
    }
}

// Position of a channel in its band; E-GSM channels 975-1023 lie below channel 0.
INT32 ChannelPosition(GSM_RFBAND_T band, UINT16 arfcn)
{
    if (band == GSM_BAND_GSM900 && arfcn >= 975) { return INT32{arfcn} - 1024; }
    return INT32{arfcn} - kSpans[band].first;
}

struct TxCoefficients { INT32 a, b, c; };
constexpr TxCoefficients kTxCoefficients[GSM_BAND_QTY] = {{56, 1432, -120}, {56, 1432, -120}, {30, 1228, -60}, {30, 1228, -60}};

// Receive insertion-loss correction by temperature range.
constexpr UINT8 kRxRangeEnds[10] = {10, 18, 24, 32, 38, 44, 50, 54, 60, 63};
constexpr INT8 kRxOffsets[GSM_BAND_QTY][10] = {
    {0, 1, 0, 0, 0, 0, 0, 2, 2, 1},
    {0, 1, 0, 0, 0, 0, 0, 2, 2, 2},
    {0, -1, 0, 0, 0, 0, 0, 2, 1, 1},
    {1, 1, 0, 0, 0, 0, 0, 2, 1, 1},
};
constexpr UINT16 kTemperatureQty = 64;

}  // namespace

extern "C" INT16 Pcl2dBm(GSM_RFBAND_T band, UINT16 arfcn, UINT8 pcl)
{
    rfd::CheckBand(band, "Pcl2dBm");
    UINT32 row = Pcl2dBmRow(band, pcl);
    // A limited maximum keeps the transmitter off the top rows.
    if (g_XcvLimitMaxTxPower && row < 5) { row = 5; }
    const CALIB_ARFCN_T& entry = Pcl2dBmEntry(band, row);
    const INT32 low = entry[0];
    const INT32 high = entry[1];
    return static_cast<INT16>(low + ChannelPosition(band, arfcn) * (high - low) / kSpans[band].span);
}

extern "C" INT16 PowerOffset(GSM_RFBAND_T band, UINT16 dacvalue, UINT8 upordown)
{
    rfd::CheckBand(band, "PowerOffset");
    if (g_xcvCalibPaOffset || dacvalue >= kTemperatureQty) { return 0; }
    if (upordown == 0) {
        const TxCoefficients& k = kTxCoefficients[band];
        const INT32 t = dacvalue;
        return static_cast<INT16>((((t * k.a + k.b) * t) >> 10) + k.c);
    }
    UINT32 range = 0;
    while (dacvalue > kRxRangeEnds[range]) { ++range; }
    return kRxOffsets[band][range];
}

// This transceiver needs neither a power limit around SIM card exchanges nor a supply setting.
extern "C" void rfd_XcvLimitMaxTxPower(BOOL) {}
extern "C" void xcv_SetStableVolt(UINT16) {}
