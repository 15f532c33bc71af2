// The board's HAL configuration: which pads, buses and pins the board uses. The target supplies
// one constant record; hal_BoardSetup applies it.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HAL_I2C_BPS_100K = 0, HAL_I2C_BPS_400K = 1 } HAL_I2C_BPS_T;

typedef enum {
    HAL_UART_CONFIG_NONE = 0,
    HAL_UART_CONFIG_DATA = 1,          // RX and TX
    HAL_UART_CONFIG_FLOWCONTROL = 2,   // RX, TX, CTS and RTS
    HAL_UART_CONFIG_MODEM = 3,
} HAL_UART_CONFIG_T;

// A pin: its kind and its number. As a 32-bit word the type is the upper half, so GPIO 5 is
// 0x20005; 0 is no valid pin at all.
typedef enum {
    HAL_GPIO_TYPE_INVALID = 0,
    HAL_GPIO_TYPE_NONE = 1,   // no pin: calls on it do nothing
    HAL_GPIO_TYPE_IO = 2,     // a GPIO
    HAL_GPIO_TYPE_O = 3,      // a GPO
    HAL_GPIO_TYPE_TCO = 4,
} HAL_GPIO_TYPE_T;
typedef struct {
    UINT16 id;
    UINT16 type;              // HAL_GPIO_TYPE_T
} HAL_APO_ID_T;

typedef struct {
    UINT8 pwlGlowPosition;
    UINT8 pwl0Used : 1;
    UINT8 pwl1Used : 1;
    UINT8 pwtUsed : 1;
    UINT8 lpgUsed : 1;
} HAL_CFG_PWM_T;

typedef struct {
    BOOL i2cUsed;
    UINT8 i2cBps;             // HAL_I2C_BPS_T
    BOOL i2c2Used;
    UINT8 i2c2Bps;
    BOOL i2c3Used;
    UINT8 i2c3Bps;
} HAL_CFG_I2C_T;

typedef struct {
    UINT8 doUsed : 1;
    UINT8 di0Used : 1;
    UINT8 di1Used : 1;
    UINT8 di2Used : 1;
    UINT8 reserved : 4;
} HAL_CFG_I2S_T;

typedef struct {
    UINT8 cs2Used : 1;
    UINT8 cs3Used : 1;
    UINT8 cs4Used : 1;
} HAL_CFG_EBC_T;

typedef struct {
    UINT16 cs0Used : 1;
    UINT16 cs1Used : 1;
    UINT16 cs2Used : 1;
    UINT16 cs3Used : 1;
    UINT16 cs0ActiveLow : 1;
    UINT16 cs1ActiveLow : 1;
    UINT16 cs2ActiveLow : 1;
    UINT16 cs3ActiveLow : 1;
    UINT16 di0Used : 1;
    UINT16 di1Used : 1;
} HAL_CFG_SPI_T;

typedef struct {
    UINT8 uart1UseTco : 1;
    UINT8 uart2UseTco : 1;
    UINT8 keyin0GpioEn : 1;
    UINT8 keyin4GpioEn : 1;
    UINT8 keyout1GpioEn : 1;
    UINT8 keyout2GpioEn : 1;
    UINT8 keyout3GpioEn : 1;
    UINT8 keyout4GpioEn : 1;
} HAL_CFG_UART_KEYINOUT_SEL_T;

typedef struct {
    UINT8 camUsed : 1;
    BOOL camPdnActiveH;
    BOOL camRstActiveH;
    HAL_APO_ID_T camPdnRemap;
    HAL_APO_ID_T camRstRemap;
    UINT8 cam1Used : 1;
    BOOL cam1PdnActiveH;
    BOOL cam1RstActiveH;
    HAL_APO_ID_T cam1PdnRemap;
    HAL_APO_ID_T cam1RstRemap;
    UINT8 camSerialIfMode : 1;
    UINT8 camGpio1En : 1;
    UINT8 camGpio2En : 1;
    UINT8 camGpio3En : 1;
} HAL_CFG_CAM_T;

typedef struct {
    UINT8 cs0Used : 1;
    UINT8 cs1Used : 1;
    UINT8 lcdData16Bit : 1;
    UINT8 lcdResetActiveLow : 1;
    UINT8 lcdByteSwap : 1;
    HAL_APO_ID_T lcdResetPin;
} HAL_CFG_GOUDA_T;

typedef UINT32 HAL_CFG_IO_DRIVE_T;   // pad drive strengths

typedef struct {
    UINT32 chipVersion;
    UINT32 rfClkFreq;
    BOOL useLpsCo1;
    UINT8 keyInMask;
    UINT8 keyOutMask;
    HAL_CFG_PWM_T pwmCfg;
    BOOL useUsbBackup;
    BOOL useClk32k;
    HAL_CFG_I2C_T i2cCfg;
    UINT8 i2c2UseCamPins : 1;
    HAL_CFG_I2S_T i2sCfg;
    HAL_CFG_EBC_T ebcCfg;
    HAL_UART_CONFIG_T uartCfg[2];
    HAL_CFG_SPI_T spiCfg[2];
    BOOL spi2UseCamPins;
    BOOL useSdmmc;
    UINT8 useSdmmc2;
    HAL_CFG_UART_KEYINOUT_SEL_T uartKeyinoutSel;
    HAL_CFG_CAM_T camCfg;
    HAL_CFG_GOUDA_T goudaCfg;
    UINT32 noConnectGpio;
    UINT32 usedGpio;
    UINT32 noConnectGpioH;
    UINT32 usedGpioH;
    UINT32 usedGpo;
    UINT32 usedTco;
    HAL_CFG_IO_DRIVE_T ioDrive;
} HAL_CFG_CONFIG_T;

#ifdef __cplusplus
static_assert(sizeof(HAL_CFG_I2S_T) == 1 && sizeof(HAL_CFG_EBC_T) == 1 && sizeof(HAL_CFG_SPI_T) == 2);
static_assert(sizeof(HAL_CFG_UART_KEYINOUT_SEL_T) == 1);
static_assert(sizeof(HAL_APO_ID_T) == 4, "a pin is one 32-bit word");
#endif

#ifdef __cplusplus
}
#endif
