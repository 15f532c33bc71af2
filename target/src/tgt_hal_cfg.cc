// This board's HAL configuration.
#include "tgt_hal_cfg.h"

namespace {
// The type is what says there is no pin; the id of 0 carries no meaning here.
constexpr HAL_APO_ID_T kNoPin {0, HAL_GPIO_TYPE_NONE};

HAL_CFG_CONFIG_T MakeBoardConfig()
{
    // Zeroed first, so a field that gets no value below reads as 0.
    HAL_CFG_CONFIG_T c {};
    c.chipVersion = 1;
    c.rfClkFreq = 26000000;
    c.useLpsCo1 = FALSE;
    // 0x1F sets bits 0 to 4: five lines in, and the next mask gives five out.
    c.keyInMask = 0x1F;
    c.keyOutMask = 0x1F;
    c.pwmCfg.pwlGlowPosition = 1;
    c.pwmCfg.pwl0Used = 1;
    c.useUsbBackup = FALSE;
    c.useClk32k = TRUE;
    c.i2cCfg = {FALSE, HAL_I2C_BPS_100K, FALSE, HAL_I2C_BPS_100K, FALSE, HAL_I2C_BPS_100K};
    c.i2c2UseCamPins = 1;
    c.i2sCfg.doUsed = 1;            // the byte 0x31: DO, and bits 4 and 5
    c.i2sCfg.reserved = 3;
    c.uartCfg[0] = HAL_UART_CONFIG_DATA;
    c.uartCfg[1] = HAL_UART_CONFIG_FLOWCONTROL;
    c.spi2UseCamPins = FALSE;
    c.useSdmmc = TRUE;
    c.useSdmmc2 = 0;
    c.camCfg.camUsed = 1;
    c.camCfg.camPdnActiveH = TRUE;
    c.camCfg.camRstActiveH = FALSE;
    c.camCfg.camPdnRemap = kNoPin;
    c.camCfg.camRstRemap = kNoPin;
    c.camCfg.cam1Used = 0;
    c.camCfg.cam1PdnRemap = kNoPin;
    c.camCfg.cam1RstRemap = kNoPin;
    c.goudaCfg.cs0Used = 1;         // the byte 0x09: chip select 0, reset active low
    c.goudaCfg.lcdResetActiveLow = 1;
    c.goudaCfg.lcdResetPin = kNoPin;
    c.noConnectGpio = 0;
    // 0x0C sets bits 2 and 3.
    c.usedGpio = 0x0C;
    c.noConnectGpioH = 0;
    c.usedGpioH = 0;
    c.usedGpo = 0;
    c.usedTco = 0;
    c.ioDrive = 0x0001FA00;
    return c;
}

// MakeBoardConfig is not constexpr, so this may be filled during static initialisation; read it
// through tgt_GetHalConfig only after that.
const HAL_CFG_CONFIG_T g_tgtHalCfg = MakeBoardConfig();
}  // namespace

extern "C" const HAL_CFG_CONFIG_T* tgt_GetHalConfig(void) { return &g_tgtHalCfg; }
