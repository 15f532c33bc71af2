// The physical layer's state at load, and the helpers every part of it uses.
#include "pal_context.h"

#include <cstring>

#include "hal_sys.h"
#include "pal_frame_internal.h"

// Both BCPU clock needs start at PAL_BCPU_FREQ_NONE, the value palSetBcpuClock takes for an idle
// frame.
PAL_CONTEXT_T g_palCtx = [] {
    PAL_CONTEXT_T ctx {};
    ctx.PcsH_DcsL = TRUE;
    ctx.palBcpuSysFreqNext = PAL_BCPU_FREQ_NONE;
    ctx.palBcpuSysFreqCurr = PAL_BCPU_FREQ_NONE;
    ctx.SetUpTime = PAL_SETUP_TIME;
    return ctx;
}();
// Zeroing alone would leave type 0 rather than the -1 of a free window, so each one goes through
// palFreeWin.
PAL_FRAME_T g_palFrame = [] {
    PAL_FRAME_T frame {};
    for (RFD_WIN_T& w : frame.Win) { palFreeWin(w); }
    for (UINT8& idx : frame.WinOrder) { idx = PAL_WIN_FREE; }
    frame.WrapValue = PAL_TCU_WRAP;
    return frame;
}();
// The calibration daemon runs every frame until the calibration layer says otherwise.
constexpr PAL_DEBUG_T kPalDebugAtLoad = {FALSE, TRUE, FALSE, FALSE, FALSE, TRUE, {nullptr, nullptr, nullptr, nullptr}};
PAL_DEBUG_T g_palDebug = kPalDebugAtLoad;
void palDebugAtLoad() { g_palDebug = kPalDebugAtLoad; }
PAL_DC_T g_palDC;
PAL_FCCH_WIN_T FcchWin;
BOOL g_palAuxClkEnabled = FALSE;
BOOL g_palAuxClkActionWithRf = FALSE;
UINT8 g_fcch_detect_mode = 0;
UINT8 g_TriBandSearchSuppor = 0;
UINT8 pal_low_rla_var = 103;
UINT8 pal_snr_factor_var = 30;
UINT16 pal_pll_lock_time = 308;
UINT8 pal_fch_sync_max_attempt = 9;

// Amplitudes 1 dB apart, each about 0.891 times the one before: from 8192, 6 steps give 4106,
// about half, and 24 steps give 517.
const UINT16 g_DigG2Amp[25] = {
    8192, 7301, 6507, 5799, 5169, 4607, 4106, 3659, 3261, 2907, 2591, 2309, 2058,
    1834, 1635, 1457, 1298, 1157, 1031, 919,  819,  730,  651,  580,  517,
};

extern "C" GSM_RFBAND_T palGetBand(UINT16 arfcn)
{
    // DCS 1800 and PCS 1900 share channel numbers here, so PcsH_DcsL, taken from the band map at
    // initialisation, decides: 600 is PCS 1900 when it is TRUE, DCS 1800 otherwise.
    if (arfcn >= 512 && arfcn <= 885) { return g_palCtx.PcsH_DcsL ? GSM_BAND_PCS1900 : GSM_BAND_DCS1800; }
    if (arfcn >= 128 && arfcn <= 251) { return GSM_BAND_GSM850; }
    return GSM_BAND_GSM900;
}

void palFreeWin(RFD_WIN_T& w)
{
    const INT32 none = -1;
    // The raw copies need fields exactly as wide as INT32; with a narrower enum they would
    // overwrite its neighbours, so the build stops instead.
    static_assert(sizeof w.type == sizeof none && sizeof w.band == sizeof none);
    std::memcpy(&w.type, &none, sizeof none);
    w.date = -1;
    w.arfcn = 0xFFFF;
    w.fof = static_cast<INT16>(0xFFFF);
    std::memcpy(&w.band, &none, sizeof none);
    for (UINT8& g : w.gain) { g = 255; }
    w.bitmap = 0;
    w.txModBitmap = 0;
    w.firstTcu = PAL_WIN_FREE;
    w.lastTcu = PAL_WIN_FREE;
    w.winIdx = PAL_WIN_FREE;
    w.swapIQ = FALSE;
    w.ModulMode = GSM_GMSK_MODULATION;
    w.bw = 0;
}

INT32 palWinType(const RFD_WIN_T& w)
{
    INT32 type = 0;
    std::memcpy(&type, &w.type, sizeof type);
    return type;
}

extern "C" void palWinInit(void)
{
    // WrapValue and lastStop are left alone: when pal_FrameStart calls this, palFrameLength has
    // just set them.
    for (RFD_WIN_T& w : g_palFrame.Win) { palFreeWin(w); }
    for (UINT8& idx : g_palFrame.WinOrder) { idx = PAL_WIN_FREE; }
    g_palFrame.WinNb = 0;
}

extern "C" void pal_AuxClkOff(void)
{
    hal_SysAuxClkOut(FALSE);
    // Clearing the flag keeps palSetBcpuClock from switching the output off again on each idle
    // frame.
    g_palAuxClkEnabled = FALSE;
}
