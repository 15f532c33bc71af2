// The system clock, busy waits, chip identity and the internal-SPI read as the boot code uses
// them before the HAL runs.
#include "boot_rom.h"
#include "boot_sys.h"
#include "chip_cfg.h"
#include "hal_cpu.h"
#include "hal_critical_section.h"
#include "hal_sys.h"
#include "ispi.h"
#include "reg_wait.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT32 kSlowXtalDoubled = 1;     // pllCfg: the crystal runs at 52 MHz
constexpr UINT32 kPllSettleRounds = 10;
constexpr UINT32 kIspiUnitRate = 26000000;
// Bounds of the boot's waits, in up-time ticks: the PLL locks within 0.2 ms, and a frame leaves
// the internal SPI at the boot's 13 MHz within microseconds (2 ms holds a FIFO at 256 kHz).
constexpr UINT32 kPllLockTicks = 16;
constexpr UINT32 kIspiTicks = 32;

void Rounds(UINT32 n)
{
    // The empty asm statement keeps the compiler from removing a loop that has no other effect.
    for (UINT32 i = 0; i < n; ++i) { __asm__ volatile(""); }
}
}  // namespace

extern "C" UINT32 boot_SysGetFreq(void)
{
    const UINT32 sel = hwp_sysCtrl->selClock;
    if (sel & SYS_CTRL_SEL_SLOW) {
        if (sel & SYS_CTRL_SEL_32K) { return HAL_SYS_FREQ_32K; }
        return (hwp_sysCtrl->pllCfg & SYS_CTRL_PLL_CFG_MASK) == kSlowXtalDoubled ? HAL_SYS_FREQ_52M : HAL_SYS_FREQ_26M;
    }
    const UINT32 index = hwp_sysCtrl->cfgClkSys & 0xFu;
    // The field is 4 bits wide and can hold indexes the rate table lacks, so it is checked before
    // the look-up.
    if (index >= SYS_CTRL_CLK_INDEX_QTY) { hal_CpuBreakpoint("boot: unknown system clock index"); }
    return SYS_CTRL_CLK_RATES[index];
}

extern "C" void boot_SysWaitMicrosecond(UINT32 us)
{
    // Works out to one round per about 5 clock cycles, since 65536 * 76 is close to 5 million. At
    // 26 MHz, 1000 us gives 1000 * 396 / 76 = 5210 rounds. The product is taken in 64 bits because
    // a long wait would overflow 32.
    Rounds(static_cast<UINT32>(static_cast<UINT64>(us) * (boot_SysGetFreq() >> 16) / 76));
}

extern "C" void boot_UpdateIspiDivider(void)
{
    // Rounds up so that the divided clock does not exceed 26 MHz: 89142857 Hz gives n = 4, and the
    // field holds n - 1 = 3.
    const UINT32 n = (boot_SysGetFreq() + kIspiUnitRate - 1) / kIspiUnitRate;
    const UINT32 divider = (n == 0 ? 0 : n - 1) & ISPI_CFG_DIVIDER_MASK;
    const UINT32 cfg = hwp_ispi->cfg & ~(ISPI_CFG_DIVIDER_MASK << ISPI_CFG_DIVIDER_SHIFT) & ~ISPI_CFG_BIT28;
    hwp_ispi->cfg = cfg | (divider << ISPI_CFG_DIVIDER_SHIFT);
}

extern "C" void boot_SysSetupPLL(void)
{
    CriticalSection cs;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    // A PLL that is already locked is left running, and only the clock selection below is done.
    if ((hwp_sysCtrl->selClock & SYS_CTRL_PLL_LOCKED) == 0) {
        hwp_sysCtrl->pllCtrl = 0;
        hwp_sysCtrl->pllCtrl = SYS_CTRL_PLL_ENABLE;
        if (!hx_WaitTicks(kPllLockTicks, [] { return (hwp_sysCtrl->selClock & SYS_CTRL_PLL_LOCKED) != 0; })) {
            hal_CpuBreakpoint("boot: system control select clock: PLL not locked within 16 ticks");
        }
        // The output is switched on after the lock is seen, so an unsettled clock is not passed
        // on.
        hwp_sysCtrl->pllCtrl = hwp_sysCtrl->pllCtrl | SYS_CTRL_PLL_OUTPUT;
    }
    // With the slow-clock bits clear the system runs from the PLL, so this must come after the
    // lock.
    hwp_sysCtrl->selClock = 0;
    Rounds(kPllSettleRounds);
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

extern "C" void boot_SysShutdownPLL(void)
{
    CriticalSection cs;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    // The system moves to the crystal and settles there before the PLL that may be clocking it is
    // stopped.
    hwp_sysCtrl->selClock = SYS_CTRL_SEL_SLOW_XTAL;
    Rounds(kPllSettleRounds);
    hwp_sysCtrl->pllCtrl = 0;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

// Reduces the 12-bit metal field to two values: 1 when it is zero, 2 for anything else.
extern "C" UINT32 boot_SysGetMetalId(void) { return (hwp_chipCfg->chipId & 0xFFFu) != 0 ? 2 : 1; }

extern "C" UINT32 boot_SysGetChipId(UINT32 part)
{
    const UINT32 id = hwp_chipCfg->chipId;
    switch (part) {
    case HAL_SYS_CHIP_PROD_ID:  return id >> 20;
    case HAL_SYS_CHIP_BOND_ID:  return (id >> 12) & 0x7u;
    case HAL_SYS_CHIP_METAL_ID: return id & 0xFFFu;
    case HAL_SYS_CHIP_SUB_ID:   return (id >> 15) & 0x1Fu;
    // An unknown part selector returns the whole identity word.
    default:                    return id;
    }
}

// Waits for FIFO room, sends the register address, and waits until the frame has left before
// fetching the answer. Both waits are bounded and stop at a breakpoint that names the status.
extern "C" UINT16 boot_IspiRead(UINT32 cs, UINT32 reg)
{
    if (!hx_WaitTicks(kIspiTicks, [] { return boot_IspiTxFifoAvail() != 0; })) {
        hal_CpuBreakpoint("boot: ISPI status: no TX FIFO room within 32 ticks");
    }
    boot_IspiSendData(cs, (reg & ISPI_REG_MASK) << ISPI_REG_SHIFT, TRUE);
    if (!hx_WaitTicks(kIspiTicks, [] { return boot_IspiTxFinished() != FALSE; })) {
        hal_CpuBreakpoint("boot: ISPI status: not idle within 32 ticks");
    }
    return static_cast<UINT16>(boot_IspiGetData());
}
