// Changing the memory clock or the core voltage under a running system. Nothing may touch the
// PSRAM while its clock and timing change, so other bus masters are refused, waited out or
// paused, and the switch itself runs from internal SRAM with interrupts masked.
#include "hal_critical_section.h"
#include "hal_dma.h"
#include "hal_sys.h"
#include "hal_wait.h"
#include "hx41_neighbours.h"
#include "ifc.h"
#include "ispi.h"
#include "mem_ctrl.h"
#include "memd_ram.h"
#include "memd_ram_internal.h"
#include "page_spy.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT32 kLoopsPerKusDivisor = 4882;      // system clock / 4882: busy-loop rounds per 1024 us
constexpr UINT32 kPsramLow = 0x2000000u;          // address bits 27-0 of the PSRAM
constexpr UINT32 kPsramHigh = 0x2FFFFFFu;
constexpr UINT32 kMemClockSlowIndex = 2;          // 52 MHz from the crystal
// Bounds of the waits, in up-time ticks: a flushed IFC FIFO (a few words) is out within bus
// cycles; the PLL locks within 0.2 ms; a PMU frame leaves the internal SPI within 2 ms.
constexpr UINT32 kFlushTicks = 2;
constexpr UINT32 kPllLockTicks = 16;
constexpr UINT32 kIspiTicks = 32;

DDR_CHANGE_PARAM_T g_ddrChangeParam;

bool InPsram(UINT32 address)
{
    const UINT32 a = address & 0x0FFFFFFFu;
    return a >= kPsramLow && a <= kPsramHigh;
}

UINT32 Request(UINT32 control) { return (control >> IFC_CONTROL_REQ_SHIFT) & IFC_CONTROL_REQ_MASK; }

bool ChannelRuns(const HWP_IFC_CHANNEL_T& ch)
{
    return (ch.status & IFC_STATUS_ENABLED) != 0 && ch.tc != 0;
}

// A running transfer from PSRAM to a peripheral cannot be paused without losing data.
bool PsramSenderRuns()
{
    for (const HWP_IFC_CHANNEL_T& ch : hwp_ifc->std) {
        if (ChannelRuns(ch) && (Request(ch.control) & 1u) == 0 && InPsram(ch.startAddr)) { return true; }
    }
    return false;
}

void ResumeReceivers(UINT32 mask)
{
    for (UINT32 c = 0; c < IFC_STD_CHAN_QTY; ++c) {
        if (mask & (1u << c)) { hwp_ifc->std[c].control = hwp_ifc->std[c].control & ~IFC_CONTROL_FLUSH; }
    }
}

// Receivers into PSRAM are flushed: their FIFOs drain and they hold until the flush bit clears.
// False, with every receiver resumed, when a FIFO did not drain.
bool PauseReceiversIntoPsram(UINT32& mask)
{
    mask = 0;
    for (UINT32 c = 0; c < IFC_STD_CHAN_QTY; ++c) {
        HWP_IFC_CHANNEL_T& ch = hwp_ifc->std[c];
        if ((ch.status & IFC_STATUS_ENABLED) == 0 || (Request(ch.control) & 1u) == 0 || !InPsram(ch.startAddr)) { continue; }
        ch.control = ch.control | IFC_CONTROL_FLUSH;
        mask |= 1u << c;
        if (!hal_WaitFor("IFC status: receiver FIFO empty", kFlushTicks, [&ch] { return (ch.status & IFC_STATUS_FIFO_EMPTY) != 0; })) {
            ResumeReceivers(mask);
            return false;
        }
    }
    return true;
}

// Inside the protected switch nothing may reach the PSRAM, the fatal path included: the bus is
// given back before a wait that failed stops the system.
template <typename Done>
void WaitOrReleaseAndDie(const char* what, UINT32 ticks, Done done)
{
    if (hx_WaitTicks(ticks, done)) { return; }
    hwp_pageSpy->disable = PAGE_SPY_BUS_HOLD;
    hal_WaitFatal(what, ticks);
}

void WaitLoops(UINT32 loops)
{
    for (UINT32 i = 0; i < loops; ++i) { __asm__ volatile(""); }
}

void SendPmuWrite(UINT16 index, UINT16 data)
{
    WaitOrReleaseAndDie("ISPI status: TX FIFO room", kIspiTicks,
                        [] { return ((hwp_ispi->status >> ISPI_TX_ROOM_SHIFT) & ISPI_LEVEL_MASK) != 0; });
    hwp_ispi->fifo = IspiFrame(0, index, data);
    WaitOrReleaseAndDie("ISPI status: idle", kIspiTicks, [] {
        const UINT32 status = hwp_ispi->status;
        return (status & ISPI_STATUS_BUSY) == 0 && ((status >> ISPI_TX_ROOM_SHIFT) & ISPI_LEVEL_MASK) == ISPI_FIFO_DEPTH;
    });
}

void SwitchMemoryClock(const DDR_CHANGE_PARAM_T& p)
{
    const UINT32 twoUs = p.loop_count_per_1kus * 2 / 1024;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    if (!p.ddr_use_fast) {
        hwp_sysCtrl->selClock = SYS_CTRL_SEL_SLOW_XTAL;
        WaitLoops(twoUs);
        hwp_sysCtrl->pllCtrl = 0;
        hwp_sysCtrl->cfgClkMem = kMemClockSlowIndex;
    } else {
        if ((hwp_sysCtrl->selClock & SYS_CTRL_PLL_LOCKED) == 0) {
            hwp_sysCtrl->pllCtrl = 0;
            hwp_sysCtrl->pllCtrl = SYS_CTRL_PLL_ENABLE;
            WaitOrReleaseAndDie("system control select clock: PLL locked", kPllLockTicks,
                                [] { return (hwp_sysCtrl->selClock & SYS_CTRL_PLL_LOCKED) != 0; });
            WaitLoops(twoUs);
        }
        hwp_sysCtrl->pllCtrl = hwp_sysCtrl->pllCtrl | SYS_CTRL_PLL_OUTPUT;
        hwp_sysCtrl->selClock = 0;
        WaitLoops(twoUs);
        hwp_sysCtrl->cfgClkMem = memd_MemClockIndex(p.ddr_freq);
    }
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}
}  // namespace

extern "C" void memd_ChangeDdrProtected(const DDR_CHANGE_PARAM_T* param)
{
    const DDR_CHANGE_PARAM_T& p = *param;
    hwp_pageSpy->enable = PAGE_SPY_BUS_HOLD;
    WaitLoops(p.loop_count_per_1kus * 16 / 1024);
    if (p.vcore_reg_count != 0) {
        for (UINT16 i = 0; i < p.vcore_reg_count; ++i) { SendPmuWrite(p.vcore_reg_idx[i], p.vcore_reg_data[i]); }
        WaitLoops(p.loop_count_per_1kus * 160 / 1024);
    }
    if (p.ddr_freq_changed) { SwitchMemoryClock(p); }
    WaitLoops(16);
    hwp_memCtrl->clkCtrl = p.ddr_clk_ctrl;
    hwp_memCtrl->dqsCtrl = p.ddr_dqs_ctrl;
    WaitLoops(16);
    hwp_pageSpy->disable = PAGE_SPY_BUS_HOLD;
}

extern "C" BOOL memd_ChangeDdr(UINT16 pmuRegCount, const UINT16* pmuRegIdx, const UINT16* pmuRegData, HAL_SYS_MEM_FREQ_T freq,
                               BOOL freqChanged, BOOL usePll, const HAL_DDR_TIMING_T* timing)
{
    if (pmuRegCount > MEMD_DDR_VCORE_CHANGES_MAX) { return FALSE; }
    CriticalSection cs;
    // The VoC and the LCD controller reach the PSRAM on their own, with no pause to ask for.
    if (hal_VocStateActive() || hal_GoudaIsActive() || PsramSenderRuns()) {
        return FALSE;
    }
    // A copy into or out of the PSRAM ends within the engine's bound; one that does not, or a
    // receiver that cannot be paused, refuses the change.
    if (!hal_WaitFor("DMA: copy done", HAL_DMA_ENGINE_TICKS, [] { return hal_DmaDone() != FALSE; })) { return FALSE; }
    DDR_CHANGE_PARAM_T& p = g_ddrChangeParam;
    p = DDR_CHANGE_PARAM_T{};
    if (!PauseReceiversIntoPsram(p.ifc_mask)) { return FALSE; }
    p.vcore_reg_count = pmuRegCount;
    for (UINT16 i = 0; i < pmuRegCount; ++i) {
        p.vcore_reg_idx[i] = pmuRegIdx[i];
        p.vcore_reg_data[i] = pmuRegData[i];
    }
    p.ddr_freq_changed = freqChanged;
    p.ddr_use_fast = usePll;
    p.ddr_freq = freq;
    p.mr0 = timing->mr0;
    p.mr4 = timing->mr4;
    p.ddr_clk_ctrl = timing->ddr_clk_ctrl;
    p.ddr_dqs_ctrl = timing->ddr_dqs_ctrl;
    p.loop_count_per_1kus = g_halSysSystemFreq / kLoopsPerKusDivisor;
    memd_ChangeDdrProtected(&p);
    ResumeReceivers(p.ifc_mask);
    return TRUE;
}

extern "C" BOOL memd_ChangeVcore(UINT16 pmuRegCount, const UINT16* pmuRegIdx, const UINT16* pmuRegData, const HAL_DDR_TIMING_T* timing)
{
    return memd_ChangeDdr(pmuRegCount, pmuRegIdx, pmuRegData, memd_GetRamClk(), FALSE, FALSE, timing);
}

// The memory clock follows the PSRAM's users; the core voltage goes with it (medium above
// 52 MHz). The timing entry in force changes only once the switch has been made, so a refused
// change leaves the recorded clock and entry as they are.
extern "C" BOOL memd_AdjustRamClk(HAL_SYS_MEM_FREQ_T ddrFreq, BOOL usePll)
{
    // The core voltage is the power driver's: without it the clock cannot change safely.
    const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("memory clock change");
    if (pmd == nullptr) { return FALSE; }
    CriticalSection cs;
    const UINT32 previous = pmd->ddrCoreVoltageRequest();
    UINT16 regIdx = 0;
    UINT16 regData = 0;
    const UINT32 writes = pmd->setDdrCoreVoltageDelayed(pmd->ddrCoreVoltageFor(ddrFreq > HAL_SYS_MEM_FREQ_52M), &regIdx, &regData);
    const UINT8 index = DDR_Get_Config(memd_VcoreKey(), ddrFreq);
    if (!memd_ChangeDdr(static_cast<UINT16>(writes), &regIdx, &regData, ddrFreq, TRUE, usePll, &memd_TimingOf(index))) {
        (void)pmd->setDdrCoreVoltageDelayed(previous, &regIdx, &regData);
        return FALSE;
    }
    memd_RecordInForce(index, ddrFreq);
    return TRUE;
}
