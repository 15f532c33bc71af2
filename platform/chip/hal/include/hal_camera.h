// The camera sensor interface's driver: the sensor clock, its reset and power-down lines (board
// pins or the controller's own), decimation, cropping and the SPI sensor modes. Frame transfers
// are not part of this system; the HAL's start only parks each declared sensor.
// Enumerations have a fixed 32-bit type: a caller may pass any number, which the checks catch.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : UINT32 {
    HAL_CAMERA_NO_SWAP = 0,
    HAL_CAMERA_BYTE_SWAP = 1,
    HAL_CAMERA_HALF_WORD_SWAP = 2,
    HAL_CAMERA_BIT_SWAP = 3,
} HAL_CAMERA_ENDIANESS_T;

typedef enum : UINT32 { ROW_RATIO_1_1 = 0, ROW_RATIO_1_2 = 1, ROW_RATIO_1_3 = 2, ROW_RATIO_1_4 = 3 } HAL_CAMERA_ROW_RATIO_T;
typedef enum : UINT32 { COL_RATIO_1_1 = 0, COL_RATIO_1_2 = 1, COL_RATIO_1_3 = 2, COL_RATIO_1_4 = 3 } HAL_CAMERA_COL_RATIO_T;

typedef enum : UINT32 {
    SPI_MODE_NO = 0,
    SPI_MODE_SLAVE = 1,
    SPI_MODE_MASTER1 = 2,
    SPI_MODE_MASTER2_1 = 3,
    SPI_MODE_MASTER2_2 = 4,
    SPI_MODE_MASTER2_4 = 5,
    SPI_MODE_UNDEF = 6,
} HAL_CAMERA_SPI_MODE_E;

typedef UINT32 HAL_CAMERA_SPI_YUV_OUT_E;   // eight byte orders, 0 to 7

typedef struct {
    BOOL rstActiveH;
    BOOL pdnActiveH;
    BOOL dropFrame;
    BOOL cropEnable;
    UINT8 camClkDiv;
    UINT8 reOrder;
    BOOL vsync_inv;
    HAL_CAMERA_ENDIANESS_T endianess;
    UINT8 camId;                 // which of the board's two sensors
    HAL_CAMERA_ROW_RATIO_T rowRatio;
    HAL_CAMERA_COL_RATIO_T colRatio;
    UINT16 dstWinColStart, dstWinColEnd, dstWinRowStart, dstWinRowEnd;
    UINT16 spi_pixels_per_line, spi_pixels_per_column;
    BOOL spi_href_inv, spi_little_endian_en, spi_ssn_high_en;
    UINT16 spi_ctrl_clk_div;
    HAL_CAMERA_SPI_MODE_E spi_mode;
    HAL_CAMERA_SPI_YUV_OUT_E spi_yuv_out;
} HAL_CAMERA_CFG_T;

typedef union {
    struct {
        UINT32 overflow : 1;
        UINT32 fstart : 1;
        UINT32 fend : 1;
        UINT32 dma : 1;
        UINT32 : 28;
    };
    UINT32 reg;
} HAL_CAMERA_IRQ_CAUSE_T;

typedef void (*HAL_CAMERA_IRQ_HANDLER_T)(HAL_CAMERA_IRQ_CAUSE_T cause);

// The handler of the camera's interrupt, NULL for none.
extern HAL_CAMERA_IRQ_HANDLER_T g_halCameraIrqHandler;

void hal_CameraOpen(HAL_CAMERA_CFG_T* cfg);
void hal_CameraClose(void);
void hal_CameraReset(BOOL InReset);
void hal_CameraPowerDown(BOOL PowerDown);
void hal_CameraControllerEnable(BOOL enable);
void hal_CameraSetupClockDivider(UINT8 divider);
void hal_CameraSetVsyncInvert(BOOL invert);
void hal_CameraIrqHandler(UINT8 interruptId);
void clkInitCAM(void);
// The clock tree's rate setter of the clock "CAMA": the rate becomes the sensor clock divider.
struct clk;
int cam_set_rate(struct clk* c, UINT32 rate);

#ifdef __cplusplus
}
#endif
