// The synthesiser word of a channel: channel number, band, direction and the mode bits that keep
// the synthesiser clear of the spurs of a few channels, which moved between metal revisions.
#include "rfd_xcv_state.h"

namespace {

constexpr UINT32 kBandBits[GSM_BAND_QTY] = {0x0000, 0x1000, 0x2000, 0x3000};
constexpr UINT32 kRxBit = 0x800;
constexpr UINT32 kTxBit = 0x400;
constexpr UINT32 kModeNormal = 0x10000;
constexpr UINT32 kModeSdm = 0x14000;       // receive PCS channel 611, and the spur channels below
constexpr UINT32 kModeAlt = 0x18000;
constexpr UINT32 kModeAlt2 = 0x1C000;
constexpr UINT16 kRxSdmChannel = 611;

struct Range { UINT16 first, last; UINT32 mode; };
struct TxModes { Range ranges[2]; UINT32 otherwise; };

// Metal ids 0 and 1.
constexpr TxModes kTxModesEarly[GSM_BAND_QTY] = {
    {{{212, 220, kModeSdm}, {1, 0, 0}}, kModeNormal},
    {{{1006, 1014, kModeSdm}, {96, 104, kModeAlt}}, kModeNormal},
    {{{602, 610, kModeSdm}, {1, 0, 0}}, kModeNormal},
    {{{1, 0, 0}, {1, 0, 0}}, kModeNormal},
};
// Metal id 2 and above.
constexpr TxModes kTxModesLate[GSM_BAND_QTY] = {
    {{{245, 251, kModeSdm}, {1, 0, 0}}, kModeAlt},
    {{{80, 88, kModeSdm}, {996, 996, kModeSdm}}, kModeAlt},
    {{{732, 747, kModeSdm}, {1, 0, 0}}, kModeAlt},
    {{{605, 630, kModeAlt2}, {1, 0, 0}}, kModeAlt},
};

UINT32 TxMode(GSM_RFBAND_T band, UINT16 arfcn)
{
    const TxModes& m = (g_xcvChipId < 2 ? kTxModesEarly : kTxModesLate)[band];
    for (const Range& r : m.ranges) {
        if (arfcn >= r.first && arfcn <= r.last) { return r.mode; }
    }
    return m.otherwise;
}

}  // namespace

extern "C" void xcvSetArfcn(RFD_RFDIR_T dir, GSM_RFBAND_T band, UINT16 arfcn)
{
    rfd::CheckBand(band, "xcvSetArfcn");
    UINT32 word = (arfcn & 0x3FFu) | kBandBits[band];
    if (dir == RFD_DIR_RX) {
        g_XcvRxSdmMode = band == GSM_BAND_PCS1900 && arfcn == kRxSdmChannel;
        word |= kRxBit | (g_XcvRxSdmMode ? kModeSdm : kModeNormal);
    } else {
        word |= kTxBit | TxMode(band, arfcn);
    }
    g_xcvCmdCtx.freqCtrl = word;
}
