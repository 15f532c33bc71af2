/*
 * Hands out one constant table of two storage devices, VDS0 on flash and MMC0 on T-flash.
 */
#include "tgt_dsm_cfg.h"

namespace {

constexpr DSM_CONFIG_T kDsmCfg {
    2,
    {
        {"VDS0", DSM_MEM_DEV_FLASH, DSM_CHECK_LEVEL_1, 3, 1, DSM_MODULE_FS_ROOT},
        {"MMC0", DSM_MEM_DEV_TFLASH, DSM_CHECK_LEVEL_3, 0, 0, DSM_MODULE_FS},
    },
};

}  // namespace

extern "C" const DSM_CONFIG_T* tgt_GetDsmCfg(void) { return &kDsmCfg; }
