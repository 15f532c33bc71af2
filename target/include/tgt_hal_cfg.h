// The board's HAL configuration.
#pragma once

#include "hal_config.h"

#ifdef __cplusplus
extern "C" {
#endif

const HAL_CFG_CONFIG_T* tgt_GetHalConfig(void);

#ifdef __cplusplus
}
#endif
