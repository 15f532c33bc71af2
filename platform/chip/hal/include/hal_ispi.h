// The internal SPI: 16-bit register accesses to the power-management die, the analog baseband
// and the FM block, one 32-bit frame each.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_ISPI_CS_PMU = 0,
    HAL_ISPI_CS_ABB = 1,
    HAL_ISPI_CS_FM = 2,
    HAL_ISPI_CS_QTY = 3,
    HAL_ISPI_CS_ALL = 255,
} HAL_ISPI_CS_T;

typedef struct HAL_ISPI_CFG_T {
    BOOL csFmActiveLow;
    BOOL csAbbActiveLow;
    BOOL csPmuActiveLow;
    BOOL clkFallEdge;
    UINT8 clkDelay;
    UINT8 doDelay;
    UINT8 diDelay;
    UINT8 csDelay;
    UINT8 csPulse;
    UINT8 frameSize;
    UINT8 oeRatio;
    UINT32 spiFreq;        // Hz
} HAL_ISPI_CFG_T;

typedef struct {
    UINT8 activatedCs;     // 255: none
    UINT32 spiFreq;        // 0: not open
} HAL_ISPI_PROPERTIES_T;

extern HAL_ISPI_PROPERTIES_T g_halIspiProperties;

// Opens the block (the boot ROM's default configuration when cfg is NULL) and sets the clock
// divider for the current system clock.
void hal_IspiOpen(const HAL_ISPI_CFG_T* cfg);
// Divider for a new system clock; returns the serial clock obtained (0 before open).
UINT32 hal_IspiUpdateDivider(UINT32 sysFreq);
// One register write, returned once the frame has left; a chip select other than PMU, ABB or FM
// is refused and sends nothing.
void hal_IspiRegWrite(HAL_ISPI_CS_T cs, UINT32 regIdx, UINT32 data);
// One register read; 0 for a refused chip select.
UINT16 hal_IspiRegRead(HAL_ISPI_CS_T cs, UINT32 regIdx);
// Pushes one frame without waiting: 1 when pushed, 0 when the transmit FIFO is full or the chip
// select is refused. data: register in bits 16-24, value in bits 0-15.
UINT32 hal_IspiSendData(HAL_ISPI_CS_T cs, UINT32 data, BOOL read);
UINT32 hal_IspiTxFifoAvail(void);
BOOL hal_IspiTxFinished(void);

#ifdef __cplusplus
}
#endif
