// The board's storage partitions: "VDS0" in the flash (the FS_ API's root volume) and the
// memory card "MMC0".
#pragma once

#include "dsm_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

const DSM_CONFIG_T* tgt_GetDsmCfg(void);

#ifdef __cplusplus
}
#endif
