// Chip identity, thermal calibration and the start of the BCPU.
#include "chip_cfg.h"
#include "hal_critical_section.h"
#include "hal_neighbours.h"
#include "hal_sys.h"
#include "sys_ctrl.h"

// Passes identity queries on to the boot code, reads the thermal calibration, and hands the BCPU
// its stack and entry point before starting it.
extern "C" UINT32 hal_SysGetMetalId(void) { return boot_SysGetMetalId(); }
extern "C" UINT32 hal_SysGetChipId(HAL_SYS_CHIP_ID_T part) { return boot_SysGetChipId(part); }

extern "C" UINT8 hal_SysGetThermal_cal(void)
{
    const UINT32 value = hwp_chipCfg->thermalCal;
    // 255 tells the caller that no valid calibration is stored.
    return (value & CHIP_CFG_THERMAL_VALID) ? static_cast<UINT8>(value & CHIP_CFG_THERMAL_MASK) : 255;
}

extern "C" void hal_SysStartBcpu(VOID* bcpuMain, VOID* stackStartAddr)
{
    CriticalSection cs;
    // Stack and entry are stored before the start bits are written, so a core that runs at once
    // finds both in place.
    HX_FIXED_WORD(HX_BCPU_STACK_WORD_ADDR) = static_cast<UINT32>(reinterpret_cast<uintptr_t>(stackStartAddr));
    HX_FIXED_WORD(HX_BCPU_ENTRY_WORD_ADDR) = static_cast<UINT32>(reinterpret_cast<uintptr_t>(bcpuMain));
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->bcpuStart = 1;
    hwp_sysCtrl->resetClr = SYS_CTRL_BCPU_RUN;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}
