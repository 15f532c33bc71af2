// The boot sector at the firmware entry: checks the chip and the ROM, carries out the command
// the previous run left, checks the download keys, sets up the memories and enters the loader.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "boot_rom.h"
#include "boot_sector.h"
#include "boot_sector_drv.h"
#include "boot_sys.h"
#include "chip_cfg.h"
#include "debug_host.h"
#include "hal_cpu.h"
#include "hal_map_engine.h"
#include "sys_ctrl.h"
#include "tgt_drivers.h"
#include "tgt_modules.h"
#include "timer.h"

namespace {
constexpr UINT32 kMonitorEvent = 0x56;
constexpr UINT32 kMinMetalId = 2;
// Earlier generations of the family that could be flashed with this firmware by mistake: where
// each keeps its chip id and its debug-host event register.
constexpr UINT32 kFirstGenIds[] = {0x8210, 0x8211, 0x8212, 0x8220, 0x8221};   // upper half of the chip id
constexpr UINT32 kSecondGenIds[] = {0x8310, 0x8311, 0x8312};
constexpr UINT32 kSecondGenChipIdAddr = 0xA1A09000u;
constexpr UINT32 kSecondGenEventAddr = 0xA1A1F008u;
constexpr UINT32 kWrongRomPolls = 1000;
constexpr UINT32 kWrongRomEvent = 0x54;
constexpr UINT32 kFirstGenBootModeBit = 1u << 17;

Reg32& RegAt(UINT32 address) { return *reinterpret_cast<Reg32*>(static_cast<uintptr_t>(address)); }

template <size_t N>
bool Known(const UINT32 (&ids)[N], UINT32 id) { return std::find(std::begin(ids), std::end(ids), id) != std::end(ids); }

// Tells the other chip's debug host, which waits on its own event register.
void TellDebugHost(Reg32& event)
{
    UINT32 polls = 0;
    while (polls < kWrongRomPolls && (event & 1u) == 0) { ++polls; }
    event = kWrongRomEvent;
    for (polls = 0; polls < kWrongRomPolls; ++polls) { (void)static_cast<UINT32>(event); }
}

// This firmware is on another chip of the family: let that chip's debug host know, then reset
// and keep resetting, so that nothing of this firmware runs there.
[[noreturn]] void WrongRom()
{
    if (Known(kFirstGenIds, hwp_chipCfg->chipId >> 16)) {
        TellDebugHost(hwp_debugHost->event);
        hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
        hwp_sysCtrl->resetCause = kFirstGenBootModeBit;
    } else if (Known(kSecondGenIds, RegAt(kSecondGenChipIdAddr) >> 16)) {
        TellDebugHost(RegAt(kSecondGenEventAddr));
    }
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->softReset = SYS_CTRL_SOFT_RESET;
    for (;;) { (void)static_cast<UINT32>(hwp_sysCtrl->regLock); }
}

// Takes the command the previous run left, once. NONE when the structure is not valid.
UINT32 TakeCommand()
{
    const UINT32 ptr = g_bootSectorStructPtr;
    if ((g_bootBootMode & BOOT_MODE_SECTOR_STRUCT_OK) == 0 || !boot_IsSramWordAddress(ptr)) { return BOOT_SECTOR_CMD_NONE; }
    auto* s = reinterpret_cast<BOOT_SECTOR_STRUCT_T*>(static_cast<uintptr_t>(ptr));
    const UINT32 command = s->command;
    s->command = BOOT_SECTOR_CMD_NONE;
    return command;
}

// RAM images the host debugger left for this start: they are put in place and its call runs.
void ReloadIfAsked()
{
    const UINT32 ptr = g_bootSectorReloadStructPtr;
    if (!boot_IsSramWordAddress(ptr)) { return; }
    auto* reload = reinterpret_cast<BOOT_SECTOR_RELOAD_STRUCT_T*>(static_cast<uintptr_t>(ptr));
    if (reload->validTag != BOOT_SECTOR_RELOAD_VALID_TAG || reload->checkSum != BOOT_SECTOR_RELOAD_CHECKSUM) { return; }
    reload->validTag = 0;
    reload->checkSum = 0;
    hwp_timer->wdCtrl = WD_STOP;
    for (const BOOT_SECTOR_RELOAD_CTX_T& ctx : reload->ctx) {
        std::memmove(reinterpret_cast<void*>(static_cast<uintptr_t>(ctx.mapAddress | HX_MEMORY_SEGMENT)),
                     reinterpret_cast<const void*>(static_cast<uintptr_t>(ctx.storeAddress | HX_MEMORY_SEGMENT)), ctx.size * 4);
    }
    boot_FlushDCache(TRUE);
    boot_InvalidCache();
    boot_HstMonitorX();
}
}  // namespace

extern "C" void boot_SectorFixRom(void) {}

extern "C" void boot_SectorEnterBootMonitor(void)
{
    g_bootBootMode = g_bootBootMode | BOOT_MODE_FORCE_MONITOR;
    boot_Monitor();
}

extern "C" BOOL boot_FlashProgrammed(void)
{
    return HX_FIXED_WORD(HX_FLASH_BASE) == BOOT_FLASH_TAG ? TRUE : FALSE;
}

extern "C" void boot_Sector(UINT32 param)
{
    // The board's drivers register before anything uses them (the memory set-up uses the power
    // driver's core voltage and opens the flash driver).
    tgt_RegisterDrivers();
    const UINT32 metal = boot_SysGetMetalId();
    hwp_debugHost->event = (hwp_chipCfg->chipId & 0xFFFF0000u) | metal;
    if (metal < kMinMetalId) { hal_CpuBreakpoint("boot: unsupported chip revision"); }
    if (HX_FIXED_WORD(HX_BOOT_ROM_VERSION_ADDR) != BOOT_ROM_VERSION_HX41) { WrongRom(); }

    const UINT32 command = TakeCommand();
    boot_SectorFixRom();
    if (command == BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR) {
        hal_MapEngineOpen();
        tgt_RegisterMonitorModules();
        hwp_debugHost->status = BOOT_MONITOR_STATUS;
        mon_Event(kMonitorEvent);
        boot_SectorEnterBootMonitor();
    } else if (command == BOOT_SECTOR_CMD_ENTER_CALIB) {
        param = BOOT_PARAM_CALIB;
    }
    hwp_debugHost->status = 0;
    if (param != BOOT_PARAM_CALIB) {
        boot_ForceMonitorKeyCheck();
        boot_ForceUsbMonitorKeyCheck();
    }
    boot_MemInit();
    ReloadIfAsked();
    boot_LoaderEnter(param);
}
