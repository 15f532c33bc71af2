// The board's memory-card slot, as the memory-card driver reads it at open: the card-detect pin
// (none: presence is what opening the card finds), the pin level that means a card is in, and
// whether the card's DAT3 line has a pull-down on the board.
#pragma once

#include "cs_types.h"
#include "hal_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    HAL_APO_ID_T cardDetectGpio;
    BOOL gpioCardDetectHigh;
    BOOL dat3HasPullDown;
} MCD_CONFIG_SDMMC_STRUCT_T;

typedef MCD_CONFIG_SDMMC_STRUCT_T TGT_MCD_CONFIG_T;

const TGT_MCD_CONFIG_T* tgt_GetMcdConfig(void);

#ifdef __cplusplus
}
#endif
