// The boot-sector structure driver: how a running firmware leaves a command for the next start.
#include "boot_sector_drv.h"
#include "hal_critical_section.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT32 kStructValidBootModeBit = 1u << 22;   // boot-mode bit 6, kept across a soft reset
}

// Clearing the uncached bit first lets both aliases of a word pass the range check. The end of the
// range is exclusive, so base + size is already outside.
extern "C" BOOL boot_IsSramWordAddress(UINT32 address)
{
    const UINT32 cached = address & ~HX_UNCACHED_BIT;
    const bool sram = cached >= HX_INT_SRAM_BASE && cached < HX_INT_SRAM_BASE + HX_INT_SRAM_SIZE;
    return sram && (address & 3u) == 0 ? TRUE : FALSE;
}

extern "C" void boot_BootSectorValidateStruct(void)
{
    CriticalSection cs;
    // The pointer is stored before the valid bit is written, so the bit does not vouch for a stale
    // pointer.
    g_bootSectorStructPtr = HX_BOOT_SECTOR_STRUCT_ADDR;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->resetCause = kStructValidBootModeBit;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

extern "C" void boot_BootSectorSetCommand(UINT32 command)
{
    // Stored before the structure is marked valid, so the next start finds this command behind the
    // pointer.
    g_bootBootSectorStruct.command = command;
    boot_BootSectorValidateStruct();
}

extern "C" void boot_BootSectorSetEbcFreq(UINT32 freq)
{
    g_bootBootSectorStruct.ebcFreq = freq;
    // The tag is written after the frequency it vouches for.
    g_bootBootSectorStruct.ebcExtConfigValidTag = BOOT_SECTOR_EBC_EXT_VALID_TAG;
}

extern "C" UINT8 boot_BootSectorGetEbcRamId(void) { return g_bootBootSectorStruct.ramId; }
