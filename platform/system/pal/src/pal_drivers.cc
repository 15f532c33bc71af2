// What the image handed the layer of the drivers beside it.
#include "pal_drivers.h"

#include "pal_drivers_internal.h"
#include "pal_mailbox_internal.h"
#include "sxs_io.h"

namespace {
// The pointers are kept without a copy, so what the image registers must stay in place until
// another registration replaces it.
const PAL_LPS_T* g_lps = nullptr;
PAL_SPEECH_FIFO_T g_speechFifo = nullptr;
const PAL_CALIB_T* g_calib = nullptr;
// Each missing driver is traced once per registration: the frame cycle asks on every frame.
bool g_lpsMissTraced = false;
bool g_speechMissTraced = false;
bool g_calibMissTraced = false;
}  // namespace

extern "C" void pal_RegisterLps(const PAL_LPS_T* lps)
{
    g_lps = lps;
    // Registering NULL withdraws the driver and lets its absence be traced once more.
    g_lpsMissTraced = false;
}

extern "C" void pal_RegisterSpeechFifo(PAL_SPEECH_FIFO_T fifo)
{
    g_speechFifo = fifo;
    g_speechMissTraced = false;
}

extern "C" void pal_RegisterCalib(const PAL_CALIB_T* calib)
{
    g_calib = calib;
    g_calibMissTraced = false;
}

const PAL_LPS_T* palLps()
{
    if (g_lps == nullptr && !g_lpsMissTraced) {
        g_lpsMissTraced = true;
        sxs_fprintf(kPalTrace, "PAL: no low-power synchroniser, no frame is skipped");
    }
    // NULL is a normal answer that the caller must test, as pal_FrameEnd does before
    // allowSkipFrame and calibrate.
    return g_lps;
}

PAL_SPEECH_FIFO_T palSpeechFifo()
{
    if (g_speechFifo == nullptr && !g_speechMissTraced) {
        // The flag stays set, so later calls answer NULL silently until the next registration.
        g_speechMissTraced = true;
        sxs_fprintf(kPalTrace, "PAL: no speech FIFO, speech frames stay in the mailbox");
    }
    return g_speechFifo;
}

const PAL_CALIB_T* palCalib()
{
    if (g_calib == nullptr && !g_calibMissTraced) {
        g_calibMissTraced = true;
        sxs_fprintf(kPalTrace, "PAL: no calibration daemon, its steps are left out");
    }
    return g_calib;
}
