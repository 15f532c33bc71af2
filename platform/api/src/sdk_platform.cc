// The platform's start parameters and its last start step, which enters the application.
#include "csw_clock.h"
#include "mmc.h"
#include "sdk_core.h"
#include "vds_cache.h"

namespace {

// 350 KiB (350 * 1024), fixed here, whereas the OS heap's 1200 KiB (1200 * 1024) passes through
// the power-on parameters.
constexpr UINT32 kFrameworkHeapBytes = 358400;
constexpr UINT16 kMinVoltageMv = 3200;
constexpr UINT32 kOsHeapBytes = 1228800;
constexpr UINT16 kVdsFlushStackWords = 1024;
constexpr UINT8 kVdsFlushPriority = 230;   // below the protocol and application tasks

Platform_AppMain_t g_appMain;   // set once, before bring-up runs

}  // namespace

extern "C" void OnPlatform_SetDefaultValue(Platform_PowerOn_Parameters_t* para)
{
    *para = Platform_PowerOn_Parameters_t{.minVoltageLimit = kMinVoltageMv, .heapSize = kOsHeapBytes};
}

extern "C" void Platform_GetHeapSize(CSW_CONFIG_T* heapConfig)
{
    Platform_PowerOn_Parameters_t para{};
    // The OS heap size is taken from the defaults, so a change there also reaches the heap set-up.
    OnPlatform_SetDefaultValue(&para);
    *heapConfig = CSW_CONFIG_T{.cswHeapSize = kFrameworkHeapBytes, .cosHeapSize = para.heapSize};
}

extern "C" void Platfrom_Init(void)
{
    csw_SetResourceActivity(CSW_LP_RESOURCE_LCDBACKLIGHT, CSW_SYS_FREQ_32K);
    csw_SetResourceActivity(CSW_LP_RESOURCE_KEYBACKLIGHT, CSW_SYS_FREQ_32K);
    // PM_SleepMode and PM_SetSysMinFreq set this same resource, so the 312M request stands until
    // one of them replaces it.
    csw_SetResourceActivity(CSW_LP_RESOURCE_UNUSED_1, CSW_SYS_FREQ_312M);
    (void)FS_TCardInit();
    // Created before flushing is allowed below. The priority goes straight to the OS layer,
    // without OS_CreateTask's offset.
    g_htstVdsTask = COS_CreateTask(VDS_CacheTaskEntry, nullptr, nullptr, kVdsFlushStackWords, kVdsFlushPriority, 0, 0,
                                   "VDS Flush Task");
    VDS_CacheFlushAllowed();
    (void)MCI_TaskInit();
    if (g_appMain == nullptr) {
        (void)Trace0(1, "Platfrom_Init: no application start stub handed down, none entered");
        // The steps above have already run, so the platform stays up without an application.
        return;
    }
    // The application receives the address of this local, which is valid only until g_appMain
    // returns.
    HANDLE main = sdk::MainTask();
    g_appMain(&main);
}

extern "C" void Platform_SetAppMain(Platform_AppMain_t appMain)
{
    g_appMain = appMain;
}

extern "C" BOOL _GetACLBStatus(void) { return FALSE; }
extern "C" void MMIDisplayWaitingAnimation(void) {}
