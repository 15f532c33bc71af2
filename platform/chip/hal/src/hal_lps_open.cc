// Opening the low-power synchroniser, and its interrupt (line 23), which preempts everything. The
// line's handler lives beside the opening that unmasks the line: whoever opens the LPS links its
// handler, while a program that only asks whether frames are skipped may stand in for it.
#include "hal_lps.h"
#include "hal_tcu.h"
#include "sys_irq.h"
#include "tcu.h"

namespace {
constexpr UINT32 kPuCtrlMask = 0x2FF37F00u;      // the configuration's bits the power-up keeps
constexpr UINT32 kPuStateOpen = 2;
}

extern "C" void hal_LpsOpen(const HAL_LPS_CONFIG_T* config)
{
    g_halLpsCtx = {};
    g_halLpsCtx.lpsPuCtrl = config->puCtrl & kPuCtrlMask;
    g_halLpsCtx.lpsAccuracy = config->lpsAccuracy;
    g_halLpsCtx.lpsWakeUpFrameNbr = config->lpsWakeUpFrameNbr;
    hwp_tcu->lpsPuTimings = config->puTimings;
    hwp_tcu->lpsPuState = kPuStateOpen;
    g_halSysLpsLock = FALSE;
    hwp_sysIrq->maskSet = 1u << SYS_IRQ_LINE_LPS;
}

extern "C" void hal_LpsIrqHandler(UINT8)
{
    const UINT32 cause = hwp_tcu->lpsCause;
    hwp_tcu->lpsCause = cause;
    // With no power-up lead the frame was cut short at the take-over: a full frame again.
    if (g_halLpsCtx.lpsWakeUpFrameNbr == 0 && g_halLpsCtx.lpsState == HAL_LPS_CALIBRATED && (cause & LPS_CAUSE_FRAME_BACK)) {
        hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    }
}
