// The boot ROM's reset: it records the boot mode and the reset causes for the firmware, takes
// the boot exception vectors and runs the monitor, which starts the flash program.
#include <cstdio>
#include <cstring>

#include "boot_flash_layout.h"
#include "boot_rom.h"
#include "boot_sector.h"
#include "hal_cpu.h"
#include "rom_internal.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT32 kMaxJumps = 4;   // a chain of jump records longer than this is a broken image
char g_romStopReason[64];

// Shortcut: the ROM is mask-programmed on the chip; here its constant words are placed in the
// simulated ROM region at reset.
void LoadRomWords()
{
    HX_FIXED_WORD(HX_BOOT_ROM_VERSION_ADDR) = BOOT_ROM_VERSION_HX41;
}

[[noreturn]] void NoProgram(UINT32 address)
{
    std::snprintf(g_romStopReason, sizeof g_romStopReason, "boot ROM: no program at 0x%08X", static_cast<unsigned>(address));
    hal_CpuBreakpoint(g_romStopReason);
}
}  // namespace

void boot_RomHalt(void)
{
    for (;;) { boot_RomWaitTick(); }
}

extern "C" void boot_RomReset(void)
{
    LoadRomWords();
    // The host build has no register file to save: the save area holds zeros.
    std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(BOOT_ROM_SAVE_AREA)), 0, BOOT_ROM_SAVE_WORDS * 4);
    const UINT32 cause = hwp_sysCtrl->resetCause;
    const UINT32 mode = cause >> SYS_CTRL_BOOT_MODE_SHIFT;
    if ((cause & SYS_CTRL_RESET_CAUSE_SPECIAL) && (mode & BOOT_MODE_CONTINUE_SPECIAL) == 0) { boot_RomHalt(); }
    g_bootBootMode = mode;
    g_bootResetCause = cause & BOOT_RESET_CAUSE_MASK;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->resetCause = cause & 0xFFFFu;      // ones clear the causes; the boot mode stays
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    sxr_IrqStack_pointer = HX_INT_SRAM_BASE + HX_INT_SRAM_SIZE - 4;
    hal_CpuSetIrqEntry(boot_IrqDispatch);
    hal_CpuSetStatus(BOOT_ROM_STATUS);
    boot_Monitor();
}

extern "C" void boot_RomCallFlash(UINT32 address, UINT32 param)
{
    for (UINT32 jumps = 0; jumps <= kMaxJumps; ++jumps) {
        const auto* record = reinterpret_cast<const BOOT_CODE_RECORD_T*>(static_cast<uintptr_t>(address));
        if (record->magic != BOOT_CODE_RECORD_MAGIC) { NoProgram(address); }
        if (record->kind == BOOT_CODE_JUMP) {
            address = record->value;
            param = record->param;
            continue;
        }
        const BOOT_HOST_ENTRY_T entry = record->kind == BOOT_CODE_HOST ? boot_HostCode(record->value) : nullptr;
        if (entry == nullptr) { NoProgram(address); }
        entry(param);
        NoProgram(address);        // the firmware's entry never returns
    }
    NoProgram(address);
}

// The ROM serves only the USB line, for its own USB monitor; the host build has no USB
// controller, so any interrupt reaching the boot vectors halts the ROM as an unexpected one does.
extern "C" void boot_IrqDispatch(void)
{
    boot_RomHalt();
}

extern "C" void boot_DbgExlTrigFunction0(void) {}

extern "C" void boot_UsbInitVar(void)
{
    std::memset(&g_BootUsbVar, 0, sizeof g_BootUsbVar);
    g_BootUsbVar.epState[0] = 0xFF;     // control endpoint: no transfer
}
