// The board's store and device table: VDS over the board's partition list, and the table whose
// flash partitions use the VDS operation set and whose memory card uses the card's wrapper.
#include "drv_tflash.h"
#include "dsm.h"
#include "tflash_device.h"
#include "umss_m.h"
#include "tgt_dsm_cfg.h"
#include "vds_cache.h"
#include "vds_store.h"

namespace {

// Through the write cache, which goes straight to the store until bring-up initialises it.
INT32 vdsRead(UINT32 h, UINT32 block, UINT8* buf) { return VDS_CacheReadBlock(h, block, buf); }
INT32 vdsWrite(UINT32 h, UINT32 block, UINT8* buf) { return VDS_CacheWriteBlock(h, block, buf); }
INT32 vdsRevert(UINT32 h, UINT32 block) { return VDS_CacheRevertBlock(h, block); }
INT32 vdsNothing(UINT32) { return 0; }
INT32 vdsNothingSized(UINT32, UINT32) { return 0; }

const DSM_DEV_OPS kVdsOps {VDS_Open, VDS_Close, vdsRead, vdsWrite, vdsRevert, VDS_GetPartitionInfo,
                           vdsNothingSized, vdsNothing, vdsNothingSized, vdsNothing, vdsNothing, vdsNothing, vdsNothing};

// USB mass storage exports the first flash partition through the same cached block access.
void InstallUsbFlashHooks()
{
    for (UINT32 dev = 1; const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(dev); ++dev) {
        UINT32 blocks = 0, blockSize = 0;
        if (d->dev_type != DSM_MEM_DEV_FLASH || d->dev_handle < 0 ||
            VDS_GetPartitionInfo(UINT32(d->dev_handle), &blocks, &blockSize) != 0) {
            continue;
        }
        init_uFlash_Func(vdsWrite, vdsRead);
        init_uFlash_Param(UINT32(d->dev_handle), blocks, blockSize);
        return;
    }
}

}  // namespace

extern "C" INT32 VDS_Init(void) { return VDS_InitWith(tgt_GetDsmCfg()); }

extern "C" INT32 DSM_DevInit(void)
{
    DRV_TFlashStartAfresh();
    tflash_device_start_afresh();
    const INT32 result = DSM_DevInitWith(tgt_GetDsmCfg(), &kVdsOps, &g_tflashDevOps);
    InstallUsbFlashHooks();
    return result;
}
