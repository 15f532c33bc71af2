// The receive window: one queued command tunes the transceiver (filter, trim, channel, AFC,
// frequency offset, gain, DC offsets) before the window, and TCU events open and close the RF
// input around each run of active slots.
#include "hal_assert.h"
#include "hal_rfspi.h"
#include "hal_sys.h"
#include "hal_tcu.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"

namespace {

constexpr UINT32 kGainReg = 0x01;
constexpr UINT32 kFreqReg = 0x08;
constexpr UINT32 kFilterReg = 0x12;
constexpr UINT32 kFilter2Reg = 0x13;
constexpr UINT32 kLnaReg = 0x17;
constexpr UINT32 kTrimReg = 0x19;
constexpr UINT32 kAfcReg = 0x1F;
constexpr UINT32 kRxCtrlReg = 0x29;
constexpr UINT32 kFofReg = 0x35;
constexpr UINT32 kDcHighReg = 0x7A;
constexpr UINT32 kDcLowReg = 0x7B;

constexpr INT32 kCmdLead = 24;            // before the window's RX start lead (times[4])
constexpr UINT8 kDefaultGain = 255;       // the physical layer asks for the default level
constexpr INT32 kDefaultLevel = 75;
constexpr INT32 kLevelMin = 16;
constexpr INT32 kLevelMax = 110;
constexpr UINT8 kMonitorDigDbMax = 10;    // monitoring keeps its digital gain below 11 dB
constexpr UINT32 kMonitorDigCode = 23;
constexpr INT32 kDcMax = 1023;
constexpr INT32 kFofMax = 8000;

struct Filter { UINT32 f1, f2, ctrl; };
constexpr Filter kFilters[3] = {{0x1F0F0, 0x7241, 0x8C00}, {0x110F0, 0x1241, 0xA400}, {0x10F0, 0x1241, 0xBC00}};

// The channels that end each insertion-loss nibble's range (the last nibble takes the rest).
struct ILossRanges { UINT16 first[8]; UINT16 last[8]; UINT32 qty; };
constexpr ILossRanges kILoss[GSM_BAND_QTY] = {
    {{129, 141, 166, 191}, {140, 165, 190, 225}, 4},
    {{0, 42, 107, 975}, {41, 106, 124, 1005}, 4},
    {{0, 553, 583, 663, 693, 718, 735}, {552, 582, 662, 692, 717, 734, 847}, 7},
    {{0, 550, 587, 623, 660, 697, 734}, {549, 586, 622, 659, 696, 733, 770}, 7},
};

UINT32 ILossNibble(GSM_RFBAND_T band, UINT16 arfcn)
{
    const ILossRanges& r = kILoss[band];
    for (UINT32 k = 0; k < r.qty; ++k) {
        if (arfcn >= r.first[k] && arfcn <= r.last[k]) { return k; }
    }
    return r.qty;
}

INT32 InsertionLoss(GSM_RFBAND_T band, UINT16 arfcn)
{
    const UINT32 word = static_cast<UINT32>(rfd::XcvCalib().param[1 + band]);
    INT32 loss = static_cast<INT32>((word >> (4 * ILossNibble(band, arfcn))) & 0xFu);
    if (hal_SysDdrIsHighFreq()) { loss += PowerOffset(band, rfd::MeanTemperature(), 1); }
    return loss;
}

INT16 ClampDc(INT16 v) { return static_cast<INT16>(v < -kDcMax ? -kDcMax : v > kDcMax ? kDcMax : v); }

// Slot positions of a window: 1 + the highest set bit among bits 0-3 of its bitmap.
UINT32 SlotPositions(UINT8 bitmap)
{
    for (UINT32 n = 4; n > 0; --n) {
        if (bitmap & (1u << (n - 1))) { return n; }
    }
    return 1;
}

void SetEvent(UINT32 id, INT32 date)
{
    hal_TcuSetEvent(static_cast<HAL_TCU_EVENT_ID_T>(id), static_cast<UINT16>(date));
}

}  // namespace

namespace rfd {
UINT32 WindowSlotPositions(UINT8 bitmap) { return SlotPositions(bitmap); }
}  // namespace rfd

extern "C" UINT8 rfd_XcvRxOn(RFD_WIN_T* Win, INT16 start, INT16* I_Dcoffset, INT16* Q_Dcoffset, UINT8* xcvAnaLevel,
                             UINT8* xcvDigLevel)
{
    rfd::CheckWindow(Win, "rfd_XcvRxOn");
    if (I_Dcoffset == nullptr || Q_Dcoffset == nullptr || xcvAnaLevel == nullptr || xcvDigLevel == nullptr) {
        hal_DbgAssert("rfd_XcvRxOn: missing output");
    }
    const INT16* times = rfd::XcvCalib().times;
    HAL_RFSPI_CMD_T* cmd = hal_RfspiNewCmd(static_cast<UINT16>(start + times[4] - kCmdLead), Win->winIdx);
    if (gbw == 1) { Win->bw = 1; }

    const GSM_RFBAND_T band = Win->band;
    const INT32 loss = InsertionLoss(band, Win->arfcn);
    INT32 level = Win->gain[0] == kDefaultGain ? loss + kDefaultLevel : Win->gain[0] + loss;
    if (Win->gain[0] != kDefaultGain) { level = level < kLevelMin ? kLevelMin : level > kLevelMax ? kLevelMax : level; }
    const bool low = band == GSM_BAND_GSM850 || band == GSM_BAND_GSM900;
    // The default level is not limited: with nibbles of at most 15 dB it stays inside the table.
    if (level < 15 || level > kLevelMax) { hal_DbgAssert("rfd_XcvRxOn: level %d outside the gain table", static_cast<int>(level)); }
    const XCV_RX_GAIN_T& entry = (low ? AgcTab_EGSM : AgcTab_DCS)[static_cast<size_t>(level - 15)];
    g_xcvCmdCtx.gain = 0x20000u | (entry.analogGain & 7u) << 14 | entry.digGain;

    xcvSetArfcn(RFD_DIR_RX, band, Win->arfcn);
    g_xcvCmdCtx.digAfc = (g_afcDacVal & 0x3FFFu) | 0x14000u;

    const Filter& f = kFilters[Win->bw <= 2 ? Win->bw : 0];
    g_bandwideVal = Win->bw;
    rfd::PushWrite(cmd, kFilterReg, f.f1);
    rfd::PushWrite(cmd, kFilter2Reg, f.f2);
    rfd::PushWrite(cmd, kRxCtrlReg, g_dcoffsetflag << 16 | f.ctrl);
    rfd::PushWrite(cmd, kTrimReg, rfd::TrimWord());
    rfd::PushWrite(cmd, kLnaReg, 0x33A8);
    rfd::PushWrite(cmd, kFreqReg, g_xcvCmdCtx.freqCtrl);
    rfd::PushWrite(cmd, kAfcReg, g_xcvCmdCtx.digAfc);

    const INT32 fof = Win->fof < -kFofMax ? -kFofMax : Win->fof > kFofMax ? kFofMax : Win->fof;
    const INT32 fofWord = (low ? 1 : 2) * fof * 1000 / (g_XcvRxSdmMode ? 387 : 339);
    rfd::PushWrite(cmd, kFofReg, 0x30000u | (static_cast<UINT32>(fofWord) & 0xFFFFu));

    const UINT8 step = static_cast<UINT8>((g_xcvCmdCtx.gain >> 14) & 7u);
    *xcvAnaLevel = step;
    *xcvDigLevel = xcvGetDigGain(static_cast<UINT8>(g_xcvCmdCtx.gain & 0xFFu));
    if ((Win->type == GSM_WIN_TYPE_MONIT || Win->type == GSM_WIN_TYPE_MONIT_EXT) && *xcvDigLevel > kMonitorDigDbMax) {
        *xcvDigLevel = kMonitorDigDbMax;
        g_xcvCmdCtx.gain = (g_xcvCmdCtx.gain & ~0xFFu) | kMonitorDigCode;
    }
    rfd::PushWrite(cmd, kGainReg, g_xcvCmdCtx.gain);

    I_Dcoffset[step] = ClampDc(I_Dcoffset[step]);
    Q_Dcoffset[step] = ClampDc(Q_Dcoffset[step]);
    const UINT32 i = static_cast<UINT16>(I_Dcoffset[step]);
    const UINT32 q = static_cast<UINT16>(Q_Dcoffset[step]);
    rfd::PushWrite(cmd, kDcLowReg, 0x20000u | (i & 0x7Fu) << 10 | (q & 0x3FFu));
    rfd::PushWrite(cmd, kDcHighReg, 0x38u | ((i >> 7) & 7u));

    // Open the RF input at each run of active slots, close it between runs; the last closing is
    // rfd_XcvRxOff's. An FCCH window stays open from its first opening.
    const UINT32 n = SlotPositions(Win->bitmap);
    bool previous = false;
    for (UINT32 k = 0; k < n; ++k) {
        const bool active = (Win->bitmap >> k) & 1u;
        const INT32 p = start + 625 * static_cast<INT32>(k);
        if (active && !previous) {
            SetEvent(HAL_TCU_START_RFIN_RECORD, p + times[2]);
            SetEvent(rfd::PdnSetEvent(), p + times[2]);
            if (Win->type == GSM_WIN_TYPE_FCCH) { break; }
        } else if (!active && previous) {
            SetEvent(rfd::PdnClrEvent(), p + times[3]);
            SetEvent(HAL_TCU_STOP_RFIN_RECORD, p + times[3]);
        }
        previous = active;
    }

    Win->swapIQ = FALSE;
    const INT32 applied = entry.totGain - loss + *xcvDigLevel - xcvGetDigGain(entry.digGain);
    return static_cast<UINT8>(applied);
}

extern "C" void rfd_XcvRxOff(RFD_WIN_T* Win, INT16 stop)
{
    rfd::CheckWindow(Win, "rfd_XcvRxOff");
    const INT32 date = stop + rfd::XcvCalib().times[3];
    SetEvent(rfd::PdnClrEvent(), date);
    SetEvent(HAL_TCU_STOP_RFIN_RECORD, date);
}
