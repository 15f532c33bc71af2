// The camera sensor interface's driver.
#include "hal_camera.h"

#include "camera.h"
#include "hal_assert.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_config.h"
#include "hal_critical_section.h"
#include "hal_gpio.h"
#include "hal_timers.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT8 kNoChannel = 0xFF;
constexpr UINT32 kSensorClockRequest = 208000000;
constexpr UINT32 kCamPllRate = 156000000;
constexpr UINT32 kPowerSettleTicks = 16;
constexpr HAL_APO_ID_T kNoPin {0, HAL_GPIO_TYPE_NONE};
}  // namespace

// A copy of the caller's settings, taken at open. Reset and power-down read the sensor number and
// pin polarities from it, so they depend on an earlier hal_CameraOpen.
HAL_CAMERA_CFG_T g_halCameraConfig {};
// Open and close both assert unless this is kNoChannel.
UINT8 g_halCameraIfcChan = kNoChannel;
struct clk* gCamClk = nullptr;
// Remembers that the clocks are held, so repeated power-up or power-down calls request and release
// them only once.
BOOL g_halCameraClkOn = FALSE;
HAL_CAMERA_IRQ_HANDLER_T g_halCameraIrqHandler = nullptr;

namespace {
struct SensorPins {
    BOOL used;
    BOOL pdnActiveH, rstActiveH;
    HAL_APO_ID_T pdn, rst;
};

// Any id other than 0 means the second sensor. Without a board configuration no pin is reported,
// and the callers fall back to the controller's own lines.
SensorPins PinsOf(UINT8 camId)
{
    if (g_halCfg == nullptr) { return {FALSE, FALSE, FALSE, kNoPin, kNoPin}; }
    const HAL_CFG_CAM_T& c = g_halCfg->camCfg;
    if (camId == 0) { return {c.camUsed, c.camPdnActiveH, c.camRstActiveH, c.camPdnRemap, c.camRstRemap}; }
    return {c.cam1Used, c.cam1PdnActiveH, c.cam1RstActiveH, c.cam1PdnRemap, c.cam1RstRemap};
}

bool HasPin(HAL_APO_ID_T pin) { return pin.type != HAL_GPIO_TYPE_NONE; }

void DrivePin(HAL_APO_ID_T pin, bool high)
{
    if (high) { hal_GpioSet(pin); } else { hal_GpioClr(pin); }
}

// The unlock, the write and the lock must not be split: another caller in between would lock the
// registers again, and this write would come too late.
void SysCtrlWrite(Reg32& reg, UINT32 value)
{
    CriticalSection cs;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    reg = value;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

// A sensor's power-down line, through its pin or the controller's own line.
void DrivePowerDown(HAL_APO_ID_T pin, bool down)
{
    if (HasPin(pin)) {
        // The pin goes high when the wanted state matches the polarity: an active-low sensor gets
        // low for down and high for up. The controller's own line needs no such step, as
        // hal_CameraOpen puts its polarity into ctrl.
        DrivePin(pin, down == (g_halCameraConfig.pdnActiveH != FALSE));
    } else if (down) {
        hwp_camera->lineSet = CAMERA_LINE_PDN;
    } else {
        hwp_camera->lineClr = CAMERA_LINE_PDN;
    }
}

// A sensor without a pin passes. An IO pin is switched to output here, so this has to run before
// the pin is driven.
void CheckPin(HAL_APO_ID_T pin, const CHAR* message)
{
    if (!HasPin(pin)) { return; }
    if (pin.type == HAL_GPIO_TYPE_IO) {
        hal_GpioSetOut(pin);
    } else if (pin.type != HAL_GPIO_TYPE_O) {
        hal_DbgAssert("%s", message);
    }
}

void ProgramSpiSensor(const HAL_CAMERA_CFG_T& cfg)
{
    // The line length is stored halved and cut to 10 bits, so 640 pixels are written as 320.
    UINT32 spi = static_cast<UINT32>(cfg.spi_pixels_per_column) << 22 | ((cfg.spi_pixels_per_line >> 1) & 0x3FFu) << 12
               | (cfg.spi_yuv_out & 7u) << 2 | (cfg.spi_href_inv ? 0x400u : 0u) | (cfg.spi_little_endian_en ? 0x100u : 0u);
    UINT32 spi2 = cfg.spi_ctrl_clk_div;
    if (cfg.spi_mode == SPI_MODE_MASTER1) {
        spi |= 1u << 1;
        if (cfg.spi_ssn_high_en) { spi2 |= 1u << 17; }
    }
    hwp_camera->spiCfg = spi;
    hwp_camera->spiCfg2 = spi2;
    if (cfg.spi_mode >= SPI_MODE_MASTER2_1 && cfg.spi_mode <= SPI_MODE_MASTER2_4) {
        constexpr UINT32 kMaster2[] = {0x39, 0x3B, 0x3D};
        // The halved line length starts at bit 6: 640 pixels give 320 << 6 = 0x5000, added to the
        // mode's value.
        hwp_camera->spiMaster2 = kMaster2[cfg.spi_mode - SPI_MODE_MASTER2_1] | (((cfg.spi_pixels_per_line >> 1) << 6) & 0xFFFFu);
    }
    SysCtrlWrite(hwp_sysCtrl->padCfg20, hwp_sysCtrl->padCfg20 | CAMERA_SPI_PINS);
}
}  // namespace

extern "C" void clkInitCAM(void)
{
    gCamClk = hal_ClkGet(HAL_FourCC("CAMA"));
    if (gCamClk == nullptr) { hal_DbgAssert("Clk CAMA not found!"); }
}

// The division rounds down, so the clock can come out faster than asked: 24 MHz gives divider 6,
// not 6.5. Capping at 0xFF keeps the cast from wrapping for very low rates;
// hal_CameraSetupClockDivider then narrows the range further.
extern "C" int cam_set_rate(struct clk*, UINT32 rate)
{
    if (rate == 0) { return -1; }
    hal_CameraSetupClockDivider(static_cast<UINT8>(kCamPllRate / rate > 0xFF ? 0xFF : kCamPllRate / rate));
    return 0;
}

// Checks the settings, programs the controller, then releases the sensor's reset and powers it up.
// Capture does not start here: the enable bit stays clear until hal_CameraControllerEnable sets
// it.
extern "C" void hal_CameraOpen(HAL_CAMERA_CFG_T* cfg)
{
    if (g_halCameraIfcChan != kNoChannel) { hal_DbgAssert("hal_CameraOpen: Camera already open"); }
    switch (cfg->spi_mode) {
    case SPI_MODE_NO: case SPI_MODE_MASTER1: case SPI_MODE_MASTER2_1: case SPI_MODE_MASTER2_2: case SPI_MODE_MASTER2_4: break;
    default: hal_DbgAssert("hal_CameraOpen: unsupported spi mode");
    }
    // The unsigned cast lets one comparison catch negative values as well.
    if (static_cast<UINT32>(cfg->rowRatio) > ROW_RATIO_1_4) { hal_DbgAssert("Camera: Wrong row ratio: %d", cfg->rowRatio); }
    if (static_cast<UINT32>(cfg->colRatio) > COL_RATIO_1_4) { hal_DbgAssert("Camera: Wrong column ratio: %d", cfg->colRatio); }
    // The copy must be in place before hal_CameraReset and hal_CameraPowerDown below, which read
    // it.
    g_halCameraConfig = *cfg;

    UINT32 ctrl = CAMERA_CTRL_BIT4 | static_cast<UINT32>(cfg->rowRatio) << CAMERA_CTRL_ROW_RATIO_SHIFT
                | static_cast<UINT32>(cfg->colRatio) << CAMERA_CTRL_COL_RATIO_SHIFT;
    if (cfg->cropEnable) {
        ctrl |= CAMERA_CTRL_CROP;
        // Each word holds the window's end in the upper half and its start in the lower, 12 bits
        // each.
        hwp_camera->cropColumns = (cfg->dstWinColEnd & 0xFFFu) << 16 | (cfg->dstWinColStart & 0xFFFu);
        hwp_camera->cropRows = (cfg->dstWinRowEnd & 0xFFFu) << 16 | (cfg->dstWinRowStart & 0xFFFu);
    }
    if (!cfg->rstActiveH) { ctrl |= CAMERA_CTRL_RST_ACTIVE_LOW; }
    if (!cfg->pdnActiveH) { ctrl |= CAMERA_CTRL_PDN_ACTIVE_LOW; }
    if (cfg->dropFrame) { ctrl |= CAMERA_CTRL_DROP_FRAME; }
    ctrl |= (cfg->reOrder & 7u) << CAMERA_CTRL_REORDER_SHIFT;
    hwp_camera->ctrl = 0;
    hwp_camera->ctrl = ctrl;

    hwp_camera->spiCfg = 0;
    hwp_camera->spiCfg2 = 0;
    hwp_camera->spiCfg34[0] = 0;
    hwp_camera->spiCfg34[1] = 0;
    hwp_camera->spiMaster2 = 0;
    hwp_camera->cfg40 = 0xFFFFFFu;
    hwp_camera->cfg44 = 0x1000240u;
    if (cfg->spi_mode != SPI_MODE_NO) { ProgramSpiSensor(*cfg); }

    hal_CameraSetupClockDivider(cfg->camClkDiv);
    // This changes single bits in ctrl and spiCfg, so it must follow the full writes to both
    // registers above.
    hal_CameraSetVsyncInvert(cfg->vsync_inv);

    const SensorPins pins = PinsOf(cfg->camId);
    // The polarities are given twice, by the caller and by the board configuration, and a mismatch
    // would drive the sensor's lines the wrong way round.
    if (pins.pdnActiveH != cfg->pdnActiveH || pins.rstActiveH != cfg->rstActiveH) {
        hal_DbgAssert("Camera sensor and HAL camera module configurations incompatibles !");
    }
    CheckPin(pins.rst, "Should Use GPIO/GPO as CAM_RST");
    CheckPin(pins.pdn, "Should Use GPIO/GPO as CAM_PDN");
    hal_CameraReset(FALSE);
    hal_CameraPowerDown(FALSE);
}

// Shuts down with the sensor held in reset first and its clock removed last, through
// hal_CameraPowerDown.
extern "C" void hal_CameraClose(void)
{
    if (g_halCameraIfcChan != kNoChannel) { hal_DbgAssert("HAL Camera: %s called while a transfer was in progress.", "hal_CameraClose"); }
    hal_CameraReset(TRUE);
    hal_CameraControllerEnable(FALSE);
    hwp_camera->spiCfg = 0;
    hwp_camera->spiCfg2 = 0;
    hwp_camera->spiMaster2 = 0;
    SysCtrlWrite(hwp_sysCtrl->padCfg20, hwp_sysCtrl->padCfg20 & ~CAMERA_SPI_PINS);
    hal_CameraPowerDown(TRUE);
    g_halCameraIfcChan = kNoChannel;
}

extern "C" void hal_CameraPowerDown(BOOL PowerDown)
{
    if (PowerDown) {
        // Zero clears the divider along with the output enable, so the divider has to be set again
        // before the next power-up, as hal_CameraOpen does.
        SysCtrlWrite(hwp_sysCtrl->camClkOut, 0);
        if (g_halCameraClkOn) {
            if (gCamClk != nullptr) { hal_ClkDisable(gCamClk); }
            if (!hal_SwReleaseClk(HAL_FourCC("HCAM"))) { hal_DbgAssert("release clk sys err"); }
            g_halCameraClkOn = FALSE;
        }
    } else {
        if (!g_halCameraClkOn) {
            // The system clock request comes before the camera clock is enabled; power-down undoes
            // the two in reverse order.
            if (!hal_SwRequestClk(HAL_FourCC("HCAM"), kSensorClockRequest)) { hal_DbgAssert("set clk sys err"); }
            if (gCamClk != nullptr) { (void)hal_ClkEnable(gCamClk); }
            g_halCameraClkOn = TRUE;
        }
        SysCtrlWrite(hwp_sysCtrl->camClkOut, hwp_sysCtrl->camClkOut | CAMERA_CLK_OUT_ENABLE);
    }
    hal_TimDelay(kPowerSettleTicks);
    const UINT8 other = g_halCameraConfig.camId == 0 ? 1 : 0;
    // The other sensor is put to sleep before the chosen one wakes, so the two are not both
    // brought up on the one interface.
    if (!PowerDown && PinsOf(other).used) { DrivePowerDown(PinsOf(other).pdn, true); }
    DrivePowerDown(PinsOf(g_halCameraConfig.camId).pdn, PowerDown != FALSE);
    hwp_camera->irqClear = 0xFu;
}

extern "C" void hal_CameraReset(BOOL InReset)
{
    const HAL_APO_ID_T pin = PinsOf(g_halCameraConfig.camId).rst;
    if (HasPin(pin)) {
        DrivePin(pin, (InReset != FALSE) == (g_halCameraConfig.rstActiveH != FALSE));
    } else if (InReset) {
        hwp_camera->lineSet = CAMERA_LINE_RST;
    } else {
        hwp_camera->lineClr = CAMERA_LINE_RST;
    }
}

extern "C" void hal_CameraControllerEnable(BOOL enable)
{
    if (enable) {
        // The FIFO is reset before the enable bit is set, so a new capture does not start behind
        // old data.
        hwp_camera->lineSet = CAMERA_LINE_FIFO_RESET;
        hwp_camera->ctrl = hwp_camera->ctrl | CAMERA_CTRL_BIT4 | CAMERA_CTRL_ENABLE;
    } else {
        hwp_camera->ctrl = hwp_camera->ctrl & ~CAMERA_CTRL_ENABLE;
    }
}

// The divider is limited to 2-17 and kept as its low 4 bits: 16 and 17 read back as 0 and 1.
extern "C" void hal_CameraSetupClockDivider(UINT8 divider)
{
    const UINT32 d = divider < 2 ? 2u : divider > 17 ? 17u : divider;
    // The enable bit is carried over, so changing the divider neither starts nor stops the clock
    // output. A divider of 1 is raised to 2, and 20 is cut to 17 and stored as 1.
    const UINT32 out = (hwp_sysCtrl->camClkOut & CAMERA_CLK_OUT_ENABLE) | (d & 0xFu) << CAMERA_CLK_OUT_DIV_SHIFT;
    SysCtrlWrite(hwp_sysCtrl->camClkOut, out);
}

extern "C" void hal_CameraSetVsyncInvert(BOOL invert)
{
    if (invert) {
        hwp_camera->ctrl = hwp_camera->ctrl | CAMERA_CTRL_VSYNC_INV;
        hwp_camera->spiCfg = hwp_camera->spiCfg | CAMERA_SPI_VSYNC_INV;
    } else {
        hwp_camera->ctrl = hwp_camera->ctrl & ~CAMERA_CTRL_VSYNC_INV;
        hwp_camera->spiCfg = hwp_camera->spiCfg & ~CAMERA_SPI_VSYNC_INV;
    }
}

extern "C" void hal_CameraIrqHandler(UINT8)
{
    HAL_CAMERA_IRQ_CAUSE_T cause {};
    cause.reg = hwp_camera->irqCause & 0xFu;
    // Only the causes just read are cleared, and before the handler runs, so one that arrives
    // meanwhile stays pending. They are cleared even with no handler set.
    hwp_camera->irqClear = cause.reg;
    if (g_halCameraIrqHandler != nullptr) { g_halCameraIrqHandler(cause); }
}
