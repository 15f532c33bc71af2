// Bring-up: the services above the kernel start here, in this order.
#include <cstddef>
#include <cstring>

#include "aud_m.h"
#include "bal_internal.h"
#include "cfw_cfg.h"
#include "cfw_nv.h"
#include "cos_flash_cache.h"
#include "csw_clock.h"
#include "drv_flash.h"
#include "factory.h"
#include "fatfs_vfs.h"
#include "hal_lps.h"
#include "memd_m.h"
#include "ml.h"
#include "pm.h"
#include "sms_dm.h"
#include "sxr_tls.h"
#include "tm.h"
#include "ts.h"
#include "vds.h"
#include "vds_cache.h"
#include "vfs.h"
#include "vfs_start.h"

volatile BOOL g_BalFlashInitProgramDone;

namespace {

const BAL_PlatformStart_t* g_platformStart;   // set once, before bring-up runs

constexpr UINT8 kServicesTraceModule = 25;
constexpr u16 kServicesLevel1 = 1u << 1;

void StartTraces()
{
    csw_RegisterYourself();
    hal_LpsForceOsTimAlignEnable(TRUE);
    BAL_DevHandlerInit();
    (void)TS_Open(TRUE);
    sxs_SetTraceLevel(kServicesTraceModule, sxs_IoCtx.TraceBitMap[kServicesTraceModule] | kServicesLevel1);
}

// The audio driver's tone votes for the fast clock as the framework's audio player.
void VoteAudioPlayer(BOOL fast) { csw_SetResourceActivity(CSW_LP_RESOURCE_AUDIO_PLAYER, fast ? CSW_SYS_FREQ_104M : CSW_SYS_FREQ_32K); }

void StartHeaps()
{
    if (!csw_MemIint()) { sxs_fprintf(bal::kErrorTrace, "BAL: framework and OS-layer heaps not created"); }
}

void StartFlashDrivers()
{
    (void)PM_CheckValidPowerOnVoltage(3000);
    (void)DRV_FlashPowerUp();
    (void)DRV_FlashInit();
    (void)ML_Init();
    ML_SetCodePage("ISO8859_1");
    COS_RegisterFlashCache();
    memd_Init();
}

// The random source starts from what differs from one start of the module to the next: the
// starts counted in the NV record, and what differs from one unit to the next: its IMEISV. The
// up-time at the kernel's seeding is the same at every start.
void SeedRandomSource()
{
    UINT8 seed[sizeof g_CfwNv.dbs_seed.data];
    UINT32 len = sizeof seed;
    if (NV_CountStartSeed(seed, &len) == NV_OK) {
        sxr_RandomStir(seed, len);
    } else {
        sxs_fprintf(bal::kErrorTrace, "BAL: no start count for the random source");
    }
    UINT8 imeiSv[sizeof FACTORY_BLOCK_T::imeiSv[0]];
    if (FACTORY_ReadField(offsetof(FACTORY_BLOCK_T, imeiSv), sizeof imeiSv, imeiSv) == 0) {
        sxr_RandomStir(imeiSv, sizeof imeiSv);
    }
}

void StartStores()
{
    if (INT32 r = VDS_Init(); r != 0) { sxs_fprintf(bal::kErrorTrace, "BAL: VDS_Init failed, %d", static_cast<int>(r)); }
    (void)DSM_DevInit();
    vfs_StartAfresh();
    fatfs_vfs_start_afresh();
    if (INT32 r = FACTORY_Init(); r != 0) { sxs_fprintf(bal::kErrorTrace, "BAL: FACTORY_Init failed, %d", static_cast<int>(r)); }
    bal::MountFlashFileSystem();
    vfs_async_init();
    (void)NV_Init();
    SeedRandomSource();
    if (INT32 r = SMS_DM_Init(); r != 0) { sxs_fprintf(bal::kErrorTrace, "BAL: SMS_DM_Init failed, %d", static_cast<int>(r)); }
    (void)CFW_CfgInit();
    bal::MountFatRoot();
}

// The SDK's steps as handed down; one that was not is traced and skipped.
void StartPlatform(void (*BAL_PlatformStart_t::*step)(void), const char* name)
{
    void (*run)(void) = g_platformStart != nullptr ? g_platformStart->*step : nullptr;
    if (run == nullptr) {
        sxs_fprintf(bal::kErrorTrace, "BAL: %s skipped, not handed to bring-up", name);
        return;
    }
    run();
}

}  // namespace

extern "C" void BAL_SetPlatformStart(const BAL_PlatformStart_t* start)
{
    g_platformStart = start;
}

extern "C" BOOL BAL_TaskInit(void)
{
    g_BalFlashInitProgramDone = FALSE;
    StartTraces();
    StartHeaps();
    aud_RegisterClockVote(VoteAudioPlayer);
    StartFlashDrivers();
    StartStores();
    g_BalFlashInitProgramDone = TRUE;
    (void)VDS_CacheInit();
    (void)TM_PowerOnPatch();
    StartPlatform(&BAL_PlatformStart_t::ApiMainTaskCreate, "Platform_ApiMainTaskCreate");
    bal::StartSystemTasks();
    StartPlatform(&BAL_PlatformStart_t::PlatformInit, "Platfrom_Init");
    return TRUE;
}

extern "C" void BAL_DecompressCode(void)
{
    constexpr UINT32 kPollMs = 5;
    while (!g_BalFlashInitProgramDone) { (void)COS_Sleep(kPollMs); }
}
