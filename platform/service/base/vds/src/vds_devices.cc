// The board's store and device table: VDS over the board's partition list, and the table whose
// flash partitions use the VDS operation set and whose memory card uses the card's wrapper.
#include "drv_tflash.h"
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

}  // namespace

extern "C" INT32 VDS_Init(void) { return VDS_InitWith(tgt_GetDsmCfg()); }

extern "C" INT32 DSM_DevInit(void) { return DSM_DevInitWith(tgt_GetDsmCfg(), &kVdsOps, &g_tflashDevOps); }
