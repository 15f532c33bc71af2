// What the image hands the board (tgt_image.h): its drivers' registration with the chip support,
// the modules whose version records the host tools read, and the factory store. The image's
// start-up names them here, at the top, so that the chip support and the board name none.
#include "ars_m.h"
#include "aud_m.h"
#include "calib_m.h"
#include "calib_stub.h"
#include "factory.h"
#include "hal_drivers.h"
#include "hal_lps.h"
#include "hal_map_engine.h"
#include "hal_speech.h"
#include "memd_m.h"
#include "pal_drivers.h"
#include "pal_imei.h"
#include "pal_init.h"
#include "pmd_m.h"
#include "rfd_xcv.h"
#include "sap_map.h"
#include "sxs_idle.h"
#include "tgt_board.h"
#include "tgt_image.h"
#include "tgt_memd_cfg.h"
#include "tgt_modules.h"
#include "tgt_pmd_cfg.h"
#include "vois_m.h"
#include "vpp_speech.h"

namespace {
PMD_BOARD_T g_pmdBoard;

void OpenFlash() { memd_FlashOpen(tgt_GetMemdFlashConfig()); }

// The low-power synchroniser, which the physical layer drives, and what its deep sleep asks of
// the transceiver and power drivers.
constexpr PAL_LPS_T kLps{
    .open = hal_LpsOpen,
    .invalidateCalib = hal_LpsInvalidateCalib,
    .allowSkipFrame = hal_LpsAllowSkipFrame,
    .calibrate = hal_LpsCalibrate,
    .skipFrame = hal_LpsSkipFrame,
    .resumeFrame = hal_LpsResumeFrame,
    .getElapsedFrames = hal_LpsGetElapsedFrames,
    .sleep = hal_LpsSleep,
};
constexpr HAL_LPS_SLEEP_HOOKS_T kLpsSleepHooks{
    .xcvSleep = [](UINT8 mode) { rfd_XcvSleep(static_cast<RFD_LP_MODE_T>(mode)); },
    .xcvWakeUp = rfd_XcvWakeUp,
    .enterDeepSleepStep1 = pmd_EnterDeepSleepStep1,
    .enterDeepSleepStep2 = pmd_EnterDeepSleepStep2,
    .exitDeepSleepStep1 = pmd_ExitDeepSleepStep1,
    .exitDeepSleepStep2 = pmd_ExitDeepSleepStep2,
};

void RegisterDrivers()
{
    g_pmdBoard = {tgt_GetPmdConfig(), tgt_GetPmdBattCapCurve, tgt_GetUsbDownloadByMicDet, memd_FlashSleep, memd_FlashWakeup};
    pmd_Register(&g_pmdBoard);
    calib_Register();
    hal_RegisterXcvReadChipId(rfd_XcvReadChipId);
    hal_RegisterFlashOpen(OpenFlash);
    hal_RegisterCalibStub(calib_StubMain);
    hal_RegisterPalOpen(pal_Open);
    pal_RegisterLps(&kLps);
    pal_RegisterSpeechFifo(hal_SpeechPushRxPopTx);
    hal_RegisterLpsSleepHooks(&kLpsSleepHooks);
    sxs_RegisterIdleSleep(pal_Sleep);
}

// In the map engine's order. Not built yet, so not registered; each takes its place in the order
// (hal, calib, sx, std, rfd, memd, pmd, bcpu, pal, stack, vpp, aud, ars, vois): rfd_RegisterYourself
// (the RF drivers' record) and bcpu_RegisterYourself (the BCPU program's three records).
constexpr TGT_REGISTER_T kModules[] = {
    hal_RegisterYourself, calib_RegisterYourself, sx_RegisterYourself, std_RegisterYourself,
    memd_RegisterYourself, pmd_RegisterYourself, pal_RegisterYourself, stack_RegisterYourself, vpp_RegisterYourself, aud_RegisterYourself,
    ars_RegisterYourself, vois_RegisterYourself,
};
constexpr TGT_REGISTER_T kMonitorModules[] = {memd_RegisterYourself, calib_RegisterYourself, mmi_RegisterYourself};
}  // namespace

constinit const TGT_IMAGE_T g_tgtImage{
    .registerDrivers = RegisterDrivers,
    .modules = kModules,
    .monitorModules = kMonitorModules,
    .factoryRead = FACTORY_ReadField,
    .factorySyncRead = FACTORY_SyncReadField,
    .factorySyncWrite = FACTORY_SyncWriteField,
};
