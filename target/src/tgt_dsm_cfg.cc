// This board's storage: "VDS0", the flash partition that holds the root file system, and
// "MMC0", the memory card.
#include "tgt_dsm_cfg.h"

namespace {
constexpr DSM_CONFIG_T g_tgtDsmCfg {
    TGT_DSM_PART_QTY,
    {
        {{'V', 'D', 'S', '0'}, DSM_MEM_DEV_FLASH, DSM_CHECK_LEVEL_1, 3, 1, DSM_MODULE_FS_ROOT},
        {{'M', 'M', 'C', '0'}, DSM_MEM_DEV_TFLASH, DSM_CHECK_LEVEL_3, 0, 0, DSM_MODULE_FS},
    },
};
}  // namespace

extern "C" const DSM_CONFIG_T* tgt_GetDsmCfg(void) { return &g_tgtDsmCfg; }
