// The external bus controller's chip selects: 0 the SPI flash window, 1 the PSRAM.
#pragma once

#include "cs_types.h"
#include "hal_sys.h"
#include "reg32.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_EBC_FLASH = 0,
    HAL_EBC_SRAM = 1,
    HAL_EBC_CS2 = 2,
    HAL_EBC_CS3 = 3,
    HAL_EBC_CS4 = 4,
} HAL_EBC_CS_T;

typedef struct {
    UINT32 time;            // timing word
    UINT32 mode;            // mode word
} HAL_EBC_CS_CFG_T;

// Called with the chip select's uncached base and its configuration-register-enable line: while
// the line is set, writes to the memory load its mode registers.
typedef void HAL_EBC_BURSTCALLBACK_T(volatile UINT16* csBase, Reg32* pCRE);

// NULL for every chip select but the PSRAM's (which opens through hal_EbcSramOpen); chip
// select 0, the flash, is refused with a debug break.
VOID* hal_EbcCsOpen(HAL_EBC_CS_T cs, const HAL_EBC_CS_CFG_T* csConfig);
// The uncached base of the PSRAM.
VOID* hal_EbcSramOpen(const HAL_EBC_CS_CFG_T* csConfig, HAL_EBC_BURSTCALLBACK_T* burstCallback);
// The uncached flash window.
VOID* hal_EbcFlashOpen(HAL_SYS_FREQ_T sysFreq, const HAL_EBC_CS_CFG_T* csConfig, HAL_EBC_BURSTCALLBACK_T* burstCallback);

#ifdef __cplusplus
}
#endif
