// The HAL's start: every block of the chip support comes up in one fixed order, between the
// boot loader and main.
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_dbg_pxts.h"
#include "hal_map_engine.h"
#include "hal_open.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "hx41_neighbours.h"
#include "sys_ctrl.h"

extern "C" {
CALIB_CALIBRATION_T* g_halCalibration = nullptr;
}

namespace {
constexpr UINT32 kStartSystemClock = HAL_SYS_FREQ_26M;   // raised to the 52 MHz floor
constexpr UINT32 kPmdPowerMode = 2;
constexpr UINT8 kCameraClockDividerNone = 0xFF;

// A step of a driver that is not in the build is left out.
template <typename... Args>
void IfBuilt(void (*step)(Args...), Args... args)
{
    if (step != nullptr) { step(args...); }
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

// Opening and closing a camera at once leaves its reset and power-down pads in their safe state.
void ParkCamera(BOOL rstActiveH, BOOL pdnActiveH, UINT8 camId)
{
    if (hal_CameraOpen == nullptr || hal_CameraClose == nullptr) { return; }
    HAL_CAMERA_CFG_T cfg {};
    cfg.rstActiveH = rstActiveH;
    cfg.pdnActiveH = pdnActiveH;
    cfg.dropFrame = FALSE;
    cfg.camClkDiv = kCameraClockDividerNone;
    cfg.camId = camId;
    hal_CameraOpen(&cfg);
    hal_CameraClose();
}
}  // namespace

extern "C" void hal_Open(const HAL_CFG_CONFIG_T* halCfg)
{
    hal_TraceDualOpen();
    hal_MapEngineOpen();
    boot_UsbInitVar();
    hal_DbgPxtsOpen();
    hal_IfcOpen();
    SetStartClocksAndResets();
    hal_BoardSetup(halCfg);
    hal_SysSetupSystemClock(kStartSystemClock);
    hal_ClkInit();
    IfBuilt(calib_DaemonInit);
    g_halCalibration = calib_GetPointers != nullptr ? calib_GetPointers() : nullptr;
    if (rfd_XcvReadChipId != nullptr) { (void)rfd_XcvReadChipId(); }
    hal_IspiOpen(nullptr);
    IfBuilt(hal_AbbOpen);
    pmd_Open(tgt_GetPmdConfig());
    pmd_SetPowerMode(kPmdPowerMode);
    hal_SysClkInit();
    IfBuilt(hal_VocInit);
    hal_TimTickOpen();
    IfBuilt(hal_SpeechFifoReset);
    tgt_RegisterAllModules();
    IfBuilt(pal_Open);
    const HAL_CFG_CAM_T& cam = halCfg->camCfg;
    if (cam.camUsed) { ParkCamera(cam.camRstActiveH, cam.camPdnActiveH, 0); }
    if (cam.cam1Used) { ParkCamera(cam.cam1RstActiveH, cam.cam1PdnActiveH, 1); }
}
