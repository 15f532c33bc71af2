// This board's memory-card slot: no card-detect switch is wired, and DAT3 has no pull-down.
#include "tgt_mcd_cfg.h"

namespace {
constexpr TGT_MCD_CONFIG_T g_tgtMcdCfg {{0, HAL_GPIO_TYPE_NONE}, FALSE, FALSE};
static_assert(g_tgtMcdCfg.cardDetectGpio.type == HAL_GPIO_TYPE_NONE);
}  // namespace

extern "C" const TGT_MCD_CONFIG_T* tgt_GetMcdConfig(void) { return &g_tgtMcdCfg; }
