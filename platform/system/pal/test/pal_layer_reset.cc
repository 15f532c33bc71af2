/*
 * Puts the layer's global state back to fixed starting values, so that a test does not depend on
 * what ran before it, and hands out the address of the calibration record.
 */
#include "calib_m.h"
#include "pal_context.h"
#include "pal_layer_setup.h"

void ResetLayerState()
{
    // Has to come first: it clears the whole context and would wipe the start values set below.
    g_palCtx = PAL_CONTEXT_T {};
    g_palCtx.SetUpTime = PAL_SETUP_TIME;
    g_palCtx.palBcpuSysFreqNext = PAL_BCPU_FREQ_NONE;
    g_palCtx.palBcpuSysFreqCurr = PAL_BCPU_FREQ_NONE;
    for (PAL_TX_CONTEXT_T& c : g_palCtx.TxCtx) { c = {255, 0, 255}; }
    palWinInit();
    g_palFrame.lastStop = 0;
    g_palFrame.WrapValue = PAL_TCU_WRAP;
    g_palDebug.FrameStarted = FALSE;
    g_palDebug.InitPending = FALSE;
    g_palDebug.RfspiFlushFifo = FALSE;
    g_palDebug.calibProcessEnable = FALSE;
    g_palDC = PAL_DC_T {};
    g_fcch_detect_mode = 0;
    g_palAuxClkEnabled = FALSE;
    g_palAuxClkActionWithRf = FALSE;
}

void* SharedCalibrationRecord() { return &g_calibCalibration; }
