// The LCD controller's driver: opens a parallel or serial panel, sends single commands, data and
// register reads, composes up to three overlay layers over a background colour in a region of
// interest, and blits the result to the panel or into RAM.
#pragma once

#include "cs_types.h"
#include "hal_error.h"
#include "hal_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : UINT32 {
    HAL_GOUDA_LCD_CS_0 = 0,
    HAL_GOUDA_LCD_CS_1 = 1,
    HAL_GOUDA_LCD_MEMORY_IF = 2,
    HAL_GOUDA_LCD_IN_RAM = 3,
} HAL_GOUDA_LCD_CS_T;

typedef enum : UINT32 {
    HAL_GOUDA_LCD_OUTPUT_FORMAT_8_BIT_RGB332 = 0,
    HAL_GOUDA_LCD_OUTPUT_FORMAT_8_bit_RGB444 = 1,
    HAL_GOUDA_LCD_OUTPUT_FORMAT_8_bit_RGB565 = 2,
    HAL_GOUDA_LCD_OUTPUT_FORMAT_16_bit_RGB332 = 4,
    HAL_GOUDA_LCD_OUTPUT_FORMAT_16_bit_RGB444 = 5,
    HAL_GOUDA_LCD_OUTPUT_FORMAT_16_bit_RGB565 = 6,
} HAL_GOUDA_LCD_OUTPUT_FORMAT_T;

// The LCD control register's image.
typedef union {
    struct {
        UINT32 cs : 2;
        UINT32 : 2;
        UINT32 outputFormat : 3;
        UINT32 highByte : 1;
        UINT32 cs0Polarity : 1;
        UINT32 cs1Polarity : 1;
        UINT32 rsPolarity : 1;
        UINT32 wrPolarity : 1;
        UINT32 rdPolarity : 1;
        UINT32 : 3;
        UINT32 nbCmd : 5;
        UINT32 : 3;
        UINT32 startCmdOnly : 1;
        UINT32 resetb : 1;
        UINT32 : 6;
    };
    UINT32 reg;
} HAL_GOUDA_LCD_CONFIG_T;

typedef enum : UINT32 {
    HAL_GOUDA_SPI_LINE_4 = 0,
    HAL_GOUDA_SPI_LINE_3 = 1,
    HAL_GOUDA_SPI_LINE_4_START_BYTE = 2,
    HAL_GOUDA_SPI_LINE_3_2_LANE = 3,
} HAL_GOUDA_SPI_LINE_T;

// The serial LCD register's image.
typedef union {
    struct {
        UINT32 isSlcd : 1;
        UINT32 deviceId : 6;
        UINT32 clkDivider : 8;
        UINT32 dummyCycle : 3;
        UINT32 lineType : 2;
        UINT32 rxByte : 3;
        UINT32 isRead : 1;
        UINT32 : 8;
    };
    UINT32 reg;
} HAL_GOUDA_SERIAL_LCD_CONFIG_T;

typedef struct {
    UINT16 tlPX, tlPY, brPX, brPY;   // inclusive corners
} HAL_GOUDA_WINDOW_T;

typedef struct {
    BOOL isData;
    UINT16 value;
} HAL_GOUDA_LCD_CMD_T;

typedef enum : UINT32 {
    HAL_GOUDA_IMG_FORMAT_RGB565 = 0,
    HAL_GOUDA_IMG_FORMAT_RGBA = 1,
    HAL_GOUDA_IMG_FORMAT_UYVY = 2,
    HAL_GOUDA_IMG_FORMAT_YUYV = 3,
    HAL_GOUDA_IMG_FORMAT_IYUV = 4,
} HAL_GOUDA_IMG_FORMAT_T;

typedef enum : UINT32 {
    HAL_GOUDA_CKEY_MASK_OFF = 0,
    HAL_GOUDA_CKEY_MASK_1LSB = 1,
    HAL_GOUDA_CKEY_MASK_2LSB = 3,
    HAL_GOUDA_CKEY_MASK_3LSB = 7,
} HAL_GOUDA_CKEY_MASK_T;

typedef enum : UINT32 {
    HAL_GOUDA_OVL_LAYER_ID0 = 0,
    HAL_GOUDA_OVL_LAYER_ID1 = 1,
    HAL_GOUDA_OVL_LAYER_ID2 = 2,
} HAL_GOUDA_OVL_LAYER_ID_T;

typedef struct {
    UINT32* addr;
    HAL_GOUDA_IMG_FORMAT_T fmt;
    UINT16 stride;                  // 0: computed from the width
    HAL_GOUDA_WINDOW_T pos;
    UINT8 alpha;
    BOOL cKeyEn;
    UINT16 cKeyColor;
    HAL_GOUDA_CKEY_MASK_T cKeyMask;
} HAL_GOUDA_OVL_LAYER_DEF_T;

typedef void (*HAL_GOUDA_IRQ_HANDLER_T)(void);

HAL_ERR_T hal_GoudaSerialOpen(HAL_GOUDA_SPI_LINE_T spiLineType, UINT32 spiFreq, const HAL_GOUDA_LCD_CONFIG_T* config,
                              UINT32 ebcCsAddr);
HAL_ERR_T hal_GoudaCommonOpen(const HAL_GOUDA_LCD_CONFIG_T* config, UINT32 ebcCsAddr, HAL_GOUDA_IRQ_HANDLER_T handler);
HAL_ERR_T hal_GoudaClose(void);
HAL_ERR_T hal_GoudaWriteCmd(UINT16 addr);
HAL_ERR_T hal_GoudaWriteData(UINT16 data);
HAL_ERR_T hal_GoudaWriteReg(UINT16 addr, UINT16 data);
HAL_ERR_T hal_GoudaReadData(UINT16 addr, UINT8* pData, UINT32 len);
HAL_ERR_T hal_GoudaReadReg(UINT16 addr, UINT16* pData);
HAL_ERR_T hal_GoudaBlitRoi(const HAL_GOUDA_WINDOW_T* pRoi, UINT32 nbCmd, const HAL_GOUDA_LCD_CMD_T* pCmds,
                           HAL_GOUDA_IRQ_HANDLER_T handler);
HAL_ERR_T hal_GoudaBlitRoi2Ram(UINT32* pBuffer, UINT16 width, const HAL_GOUDA_WINDOW_T* pRoi,
                               HAL_GOUDA_IRQ_HANDLER_T handler);
HAL_ERR_T hal_GoudaOvlLayerOpen(HAL_GOUDA_OVL_LAYER_ID_T id, const HAL_GOUDA_OVL_LAYER_DEF_T* def);
void hal_GoudaOvlLayerClose(HAL_GOUDA_OVL_LAYER_ID_T id);
void hal_GoudaSetBgColor(UINT16 color);
UINT16 hal_GoudaGetBgColor(void);
BOOL hal_GoudaIsActive(void);
// FALSE makes only the next panel blit return at once; the one after it waits again.
void hal_GoudaSetBlock(UINT32 block);
UINT32 hal_GoudaGetTiming(void);
void hal_GoudaSetTiming(UINT32 timing);
void hal_GoudaInitResetPin(void);
void hal_GoudaIrqHandler(UINT8 interruptId);
// The rate callback of the clock "GODA": the serial LCD divider follows the system clock.
UINT32 hal_GoudaUpdateSerialTiming(UINT32 sysFreq);
void clkInitLCD(void);

#ifdef __cplusplus
}
#endif
