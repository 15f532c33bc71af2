// The board's power description: which die output or pin feeds each consumer, the light levels,
// the GPADC channels and the battery's and charger's limits.
#pragma once

#include "pmd_m.h"

#ifdef __cplusplus
extern "C" {
#endif

const PMD_CONFIG_T* tgt_GetPmdConfig(void);

#ifdef __cplusplus
}
#endif
