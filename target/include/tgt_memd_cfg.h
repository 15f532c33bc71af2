// The board's memories: the flash and PSRAM chip-select settings and the PSRAM timing table.
#pragma once

#include "cs_types.h"
#include "hal_ebc.h"
#include "memd_m.h"
#include "memd_ram.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TGT_MEMD_RAM_CONFIG_QTY 5
#define TGT_DDR_CONFIG_QTY      4

const MEMD_FLASH_CONFIG_T* tgt_GetMemdFlashConfig(void);
// The PSRAM configuration the boot-sector structure's ramId selects; the first one for an id the
// board does not have.
const MEMD_RAM_CONFIG_T* tgt_GetMemdRamConfig(void);

#ifdef __cplusplus
}
#endif
