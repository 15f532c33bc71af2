// The HAL's start: every block of the chip support comes up in one fixed order, between the
// boot loader and main.
#include "comregs.h"
#include "hal_abb.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_dbg_pxts.h"
#include "hal_key.h"
#include "hal_drivers.h"
#include "hal_usb.h"
#include "hal_map_engine.h"
#include "hal_open.h"
#include "hal_speech.h"
#include "hal_voc.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "hx41_neighbours.h"
#include "sys_ctrl.h"
#include "sys_irq.h"

extern "C" {
CALIB_CALIBRATION_T* g_halCalibration = nullptr;
}

namespace {
constexpr UINT32 kStartSystemClock = HAL_SYS_FREQ_26M;   // raised to the 52 MHz floor
constexpr UINT32 kPmdPowerMode = 2;

// The calibration daemon loads the calibration area; its record is then the one in force.
void OpenCalibration()
{
    const HAL_CALIB_HOOKS_T* calib = hal_CalibHooks("loading at start");
    if (calib == nullptr) {
        g_halCalibration = nullptr;
        return;
    }
    calib->daemonInit();
    g_halCalibration = calib->getPointers();
}

// Chip clock and reset settings of the start, between the unlock and lock words.
void SetStartClocksAndResets()
{
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->clkEnable = 0x20420040u;
    hwp_sysCtrl->clkCfg2C = 0x00200860u;
    hwp_sysCtrl->clkCfg38 = 0;
    hwp_sysCtrl->clkOtherClr = 0x2000u;       // USB clock gated until the USB services need it
    hwp_sysCtrl->padCfg28 = 96;
    hwp_sysCtrl->padCfg20 = 96;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

// The TCU's events and frame interrupt and the BCPU's two cause slots are enabled and disabled in
// their own blocks (the pulse mask, the communication registers' mask), often from their own
// handlers: their lines stay open in the controller, whose mask the dispatcher saves and
// restores around every handler and would undo a change made there.
void OpenBlockGatedLines()
{
    // A pulse's bit in the pulse registers is its line's number.
    hwp_sysIrq->maskSet = SYS_IRQ_PULSE_TCU0 | SYS_IRQ_PULSE_TCU1 | SYS_IRQ_PULSE_FINT |
                          1u << COMREGS_SLOT0_LINE | 1u << COMREGS_SLOT1_LINE;
}

}  // namespace

namespace {
// Each declared sensor is opened and closed at once, which leaves it in reset and powered down.
void ParkCameras(const HAL_CFG_CAM_T& cam)
{
    const struct {
        bool used;
        BOOL rstActiveH, pdnActiveH;
    } sensors[2] = {{cam.camUsed != 0, cam.camRstActiveH, cam.camPdnActiveH}, {cam.cam1Used != 0, cam.cam1RstActiveH, cam.cam1PdnActiveH}};
    for (UINT8 id = 0; id < 2; ++id) {
        if (!sensors[id].used) { continue; }
        HAL_CAMERA_CFG_T cfg {};
        cfg.rstActiveH = sensors[id].rstActiveH;
        cfg.pdnActiveH = sensors[id].pdnActiveH;
        cfg.dropFrame = FALSE;
        cfg.camClkDiv = 0xFF;
        cfg.camId = id;
        hal_CameraOpen(&cfg);
        hal_CameraClose();
    }
}
}  // namespace

extern "C" void hal_Open(const HAL_CFG_CONFIG_T* halCfg)
{
    hal_TraceDualOpen();
    hal_MapEngineOpen();
    boot_UsbInitVar();
    hal_UsbResetState();
    hal_SysHostMonitorReset();
    hal_SysResetState();
    hal_KeyResetState();
    hal_DbgPxtsOpen();
    hal_IfcOpen();
    SetStartClocksAndResets();
    hal_BoardSetup(halCfg);
    hal_SysSetupSystemClock(kStartSystemClock);
    hal_ClkInit();
    OpenCalibration();
    if (HAL_XCV_READ_CHIP_ID_T read = hal_XcvReadChipIdHook("transceiver identity"); read != nullptr) { (void)read(); }
    hal_IspiOpen(nullptr);
    hal_AudResetState();
    hal_AbbOpen();
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("opening"); pmd != nullptr) { pmd->open(kPmdPowerMode); }
    hal_SysClkInit();
    hal_VocInit();
    hal_TimTickOpen();
    hal_SpeechFifoReset();
    OpenBlockGatedLines();
    tgt_RegisterAllModules();
    if (HAL_PAL_OPEN_T open = hal_PalOpenHook("opening"); open != nullptr) { open(); }
    ParkCameras(halCfg->camCfg);
}
