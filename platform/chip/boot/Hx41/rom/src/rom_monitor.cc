// The boot ROM's download monitor on the debug host: entered when the flash holds no program or
// the boot mode asks for it, left on the host's end command or after 30 s without activity.
#include "boot_flash_layout.h"
#include "boot_rom.h"
#include "boot_sector.h"
#include "debug_host.h"
#include "rom_internal.h"
#include "sys_ctrl.h"
#include "reg_wait.h"
#include "timer.h"

namespace {
constexpr UINT32 kRomCfg68 = 0x3801;
constexpr UINT32 kEventWaitTicks = 5;
}

void boot_RomWaitTick(void)
{
    const UINT32 start = hwp_timer->upTime;
    while (hwp_timer->upTime == start) {}
}

BOOL boot_RomFlashTagPresent(void)
{
    return HX_FIXED_WORD(BOOT_FLASH_TAG_ADDR) == BOOT_FLASH_TAG ? TRUE : FALSE;
}

extern "C" void boot_Monitor(void)
{
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->romCfg68 = kRomCfg68;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    hwp_debugHost->cfg = 1;
    boot_IspiOpen();
    boot_MonitorDoMonitoring();
    boot_RomCallFlash(BOOT_FLASH_AREA_ENTRY, 0);
}

// The UART and USB download monitors are not built: the debug-host monitor serves alone.
extern "C" void boot_MonitorDoMonitoring(void)
{
    const UINT32 mode = g_bootBootMode;
    if ((mode & BOOT_MODE_FORCE_MONITOR) == 0 && boot_RomFlashTagPresent()) { return; }
    if (hwp_debugHost->status == 0) { hwp_debugHost->status = BOOT_MONITOR_STATUS; }
    UINT32 lastActivity = hwp_timer->upTime;
    for (;;) {
        const UINT32 result = boot_HstCmdBasicHandler();
        if (result & BOOT_HST_LEAVE) { return; }
        if (result & BOOT_HST_ACTIVITY) {
            lastActivity = hwp_timer->upTime;
        } else if (result == 0 && boot_RomFlashTagPresent() && hwp_timer->upTime - lastActivity >= BOOT_MONITOR_IDLE_TICKS) {
            hwp_debugHost->status = 0;
            return;
        }
        boot_RomWaitTick();
    }
}

extern "C" UINT32 boot_HstCmdBasicHandler(void)
{
    const UINT32 cmd = hwp_debugHost->cmd & DEBUG_HOST_CMD_MASK;
    if (cmd == BOOT_HST_NO_COMMAND) { return 0; }
    hwp_debugHost->cmd = DEBUG_HOST_CMD_ACK;
    switch (cmd) {
    case BOOT_HST_MONITOR_X_CMD:
        mon_Event(DEBUG_HOST_EVENT_EXEC_START);
        boot_HstMonitorX();
        mon_Event(DEBUG_HOST_EVENT_EXEC_END);
        return BOOT_HST_ACTIVITY;
    case BOOT_HST_MONITOR_END_CMD:
        return BOOT_HST_LEAVE;
    default:
        return BOOT_HST_ACTIVITY;
    }
}

// Runs the call the host prepared: the function with its parameter (on the current stack in the
// host build), or the extended handler when the command is not a call.
extern "C" void boot_HstMonitorX(void)
{
    boot_InvalidDCache();
    volatile BOOT_HST_MONITOR_X_CTX_T& ctx = g_bootHstExecutor.hstMonitorXCtx;
    if (ctx.command == BOOT_HST_MONITOR_X_CMD && ctx.function != 0) {
        auto* fn = reinterpret_cast<UINT32 (*)(UINT32)>(static_cast<uintptr_t>(ctx.function));
        ctx.result = fn(ctx.param);
        ctx.command = BOOT_HST_NO_COMMAND;
        return;
    }
    if (g_bootHstExecutor.hstMonitorExtendedHandler != 0) {
        reinterpret_cast<void (*)(void)>(static_cast<uintptr_t>(g_bootHstExecutor.hstMonitorExtendedHandler))();
    }
}

// The host takes event words one at a time: wait until the register is free. A host that does
// not read within 5 ticks is not there, and the word is dropped, as the HAL's events are.
extern "C" void mon_Event(UINT32 ch)
{
    if (!hx_WaitTicks(kEventWaitTicks, [] { return static_cast<UINT32>(hwp_debugHost->event) != 0; })) { return; }
    hwp_debugHost->event = ch;
}
