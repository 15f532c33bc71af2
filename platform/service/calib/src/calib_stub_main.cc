// The system of a calibration boot: the kernel with two tasks and none of the protocol stack. The
// stub task opens the memories, the USB link to the calibration tool and the physical layer in
// calibration mode, then only keeps the link and the charger status alive; the test work runs in
// the frame interrupt.
#include "calib_m.h"
#include "calib_stub.h"
#include "cos.h"
#include "hal_critical_section.h"
#include "hal_dbg_pxts.h"
#include "hal_host_trace.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "memd_m.h"
#include "memd_ram.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "pmd_m.h"
#include "sap_memory_map.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"
#include "sxr_power_on.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "sxs_boot.h"
#include "sxs_idle.h"
#include "sxs_io.h"
#include "sxs_rmt.h"
#include "sys_irq.h"
#include "tgt_memd_cfg.h"
#include "uat_m.h"
#include "uctls_m.h"
#include "umss_m.h"

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(0) | SXS_TRC_LEVEL(0);
constexpr UINT16 kKeepAliveTicks = 500;
constexpr UINT16 kKeepAliveTimer = 66;
constexpr UINT16 kKeepAlivePulse = 0x3100;
constexpr UINT32 kUsbSettleTicks = 16384;           // 1 s for the host to enumerate the link
constexpr UINT8 kServiceListTraces = 0;
constexpr UINT8 kAllBands = 0x0F;

struct ClusterPool {
    u16 size;
    u8 count;
};
constexpr ClusterPool kClusterPools[] = {{60, 175}, {220, 255}, {640, 90}, {1600, 8}, {7000, 8}};

void* At(uint32_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

u8 g_stubMbx = 0xFF;

void SxsTimerDelivery(u32* ctx)
{
    sxs_fprintf(kTrace, "Timer not handled %x\n", static_cast<unsigned>(ctx != NULL ? ctx[0] : 0));
}

void SxsTaskIdle(void*)
{
    for (;;) {
        const BOOL hostPending = hal_HstTraceIdleCheck();
        const BOOL halPending = hal_SysProcessIdle();
        (void)hal_TimWatchDogKeepAlive();
        sxs_RmtIdleHook();
        if (!hostPending && !halPending) {
            // Halts until the next interrupt or the tool's next bytes on the debug UART.
            CriticalSection cs;
            hwp_sysIrq->wakeupMask = hwp_sysIrq->maskSet | (1u << SYS_IRQ_LINE_DEBUG_UART);
            hwp_sysIrq->cpuSleep = 1;
        }
        sxs_DebugIdleHook();
    }
}

constexpr sxr_TaskDesc_t kIdleTask {.TaskBody = SxsTaskIdle, .TaskExit = nullptr, .Name = "Calibration Idle Task.",
                                    .StackSize = 256, .Priority = 255};
constexpr sxr_TaskDesc_t kStubTask {.TaskBody = calib_StubTaskInit, .TaskExit = nullptr,
                                    .Name = "Calibration Calib. Task", .StackSize = 512, .Priority = 200};

}  // namespace

extern "C" {

void calib_SxsInit(void)
{
    sxr_PowerOnData();
    _sxr_NewHeap(At(SAP_HEAP0_BASE), SAP_HEAP0_SIZE, 0);
    _sxr_NewHeap(At(SAP_HEAP1_BASE), SAP_HEAP1_SIZE, 1);
    if (sxs_Boot->Pattern != SXS_BOOT_PATTERN) {
        *sxs_Boot = sxs_Boot_t {};
        sxs_Boot->Pattern = SXS_BOOT_PATTERN;
    }
    // Trace records carry the stub's frame number.
    _sxs_SetFnStamp(&g_calibStubGlobalCtx.fn, 0);
    sxr_InitTimer(SxsTimerDelivery, nullptr, nullptr, SXR_REGULAR_TIMER);
    sxr_TkSdInit();
    sxr_JbSdInit();
    sxr_SbxInit();
    sxr_MutexInit();
    sxr_InitQueue();
    sxs_IoInit();
    sxr_StartTask(sxr_NewTask(&kIdleTask), nullptr);
}

void calib_SapInitUsr(void)
{
    for (const ClusterPool& pool : kClusterPools) { sxr_NewCluster(pool.size, pool.count); }
    sxs_fprintf(kTrace, "creating test task ");
    g_stubMbx = sxr_NewMailBox();
    sxr_StartTask(sxr_NewTask(&kStubTask), nullptr);
}

void calib_StubMain(UINT32 unused0, UINT32 unused1)
{
    (void)unused0;
    (void)unused1;
    calib_SxsInit();
    calib_SapInitUsr();
    sxs_SetTraceLevel(0, 0xFF);
    sxs_fprintf(kTrace, "start schedule ");
    sxr_StartScheduling();
}

void calib_ChargerHandler(UINT32 status)
{
    if (status == PMD_CHARGER_UNKNOWN) { return; }
    uctls_ChargerStatus(status == PMD_CHARGER_UNPLUGGED ? UCTLS_CHARGER_STATUS_DISCONNECTED : UCTLS_CHARGER_STATUS_CONNECTED);
}

void calib_StubTaskInit(void* unused)
{
    (void)unused;
    (void)memd_FlashOpen(tgt_GetMemdFlashConfig());
    memd_RamOpen(tgt_GetMemdRamConfig());
    pmd_CutOffCharger();

    static UINT8 serial[] = "USB Calib";
    // A restart keeps host globals: the OS layer and the USB services start from nothing, as on
    // the chip.
    COS_Start();
    uctls_ResetState();
    umss_ResetState();
    uat_ResetState();
    uctls_Open(g_stubMbx, 0, 0, 0, serial);
    uctls_ChangeMode(static_cast<UCTLS_ID_T>(kServiceListTraces));
    uctls_ChargerStatus(UCTLS_CHARGER_STATUS_CONNECTED);
    sxr_Sleep(kUsbSettleTicks);

    calib_ChargerHandler(pmd_GetChargerStatus());
    pmd_SetChargerStatusHandler([](PMD_CHARGER_STATUS_T status) { calib_ChargerHandler(status); });

    pal_Initialisation(PAL_INIT_GLOBAL, kAllBands);
    pal_SetCalibProcess(TRUE);
    calib_StubOpen(TRUE);

    for (;;) {
        u32 evt[SXR_EVT_MBX_SIZE] = {kKeepAliveTimer, 0, 0, 0};
        sxr_StartMbxTimer(kKeepAliveTicks, evt, g_stubMbx, SXR_REGULAR_TIMER);
        u32 got[SXR_EVT_MBX_SIZE] = {};
        void* msg = sxr_Wait(got, g_stubMbx);
        if (msg != NULL) {
            _sxr_HFree(&msg);
            continue;
        }
        hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_SX, kKeepAlivePulse);
    }
}

}  // extern "C"
