// PSRAM set-up: the board's timing table, the entry in force, the controller's calibration and
// the PSRAM's burst mode.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "hal_assert.h"
#include "hal_wait.h"
#include "hx41_neighbours.h"
#include "mem_ctrl.h"
#include "memd_ram.h"
#include "memd_ram_internal.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT32 kBurstModeEvent = 0x66660021u;
constexpr UINT32 kBurstModeWaitCycles = 16;
constexpr UINT32 kMemClockIndexDefault = 9;        // 156 MHz
constexpr UINT32 kCalibTicks = 16;

const DDR_TIMING_T* g_ddrConfig = nullptr;
UINT16 g_ddr_table_size = 0;
UINT8 g_ddrIndex = 0;
HAL_SYS_MEM_FREQ_T ddrFreq_last = HAL_SYS_MEM_FREQ_156M;
const MEMD_RAM_CONFIG_T* memd_cfg = nullptr;

void WaitCycles(UINT32 n)
{
    for (UINT32 i = 0; i < n; ++i) { __asm__ volatile(""); }
}
}  // namespace

UINT32 memd_MemClockIndex(HAL_SYS_MEM_FREQ_T freq)
{
    const UINT32* at = std::find(std::begin(SYS_CTRL_CLK_RATES), std::end(SYS_CTRL_CLK_RATES), freq);
    return at == std::end(SYS_CTRL_CLK_RATES) ? kMemClockIndexDefault : static_cast<UINT32>(at - std::begin(SYS_CTRL_CLK_RATES));
}

UINT8 memd_VcoreKey(void)
{
    // Without the power driver nothing changed the core voltage: the timing is taken for the
    // boot's default (code 12 on the DC-DC buck).
    constexpr UINT8 kBootDefaultVcoreKey = 0x80 | 12;
    const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("core-voltage key of the PSRAM timing");
    return pmd != nullptr ? pmd->ddrVcoreKey() : kBootDefaultVcoreKey;
}

void memd_RecordInForce(UINT8 index, HAL_SYS_MEM_FREQ_T freq)
{
    g_ddrIndex = index;
    ddrFreq_last = freq;
}

const HAL_DDR_TIMING_T& memd_TimingOf(UINT8 index) { return g_ddrConfig[index].ddr; }

extern "C" void DDR_Init_Config(void)
{
    if (g_ddrConfig != nullptr) { return; }
    g_ddrConfig = tgt_GetDDRConfig(&g_ddr_table_size);
}

extern "C" UINT8 DDR_Get_Config(UINT8 vcore, HAL_SYS_MEM_FREQ_T freq)
{
    DDR_Init_Config();
    const UINT32 clk = memd_MemClockIndex(freq);
    for (UINT16 i = 0; i < g_ddr_table_size; ++i) {
        if (g_ddrConfig[i].vcore == vcore && g_ddrConfig[i].mem_clk == clk) { return static_cast<UINT8>(i); }
    }
    hal_DbgAssert("no PSRAM timing for core voltage 0x%02x at memory clock index %u", vcore, static_cast<unsigned>(clk));
}

extern "C" void memd_DdrGetTiming(UINT8 vcore, HAL_SYS_MEM_FREQ_T freq, HAL_DDR_TIMING_T* timing)
{
    const UINT8 index = DDR_Get_Config(vcore, freq);
    *timing = memd_TimingOf(index);
    memd_RecordInForce(index, freq);
}

extern "C" HAL_SYS_MEM_FREQ_T memd_GetRamClk(void) { return ddrFreq_last; }

extern "C" void memd_GetCfgDDRIndex(DDR_TIMING_T* entry)
{
    DDR_Init_Config();
    *entry = g_ddrConfig[g_ddrIndex];
}

extern "C" void memd_RamOpen(const MEMD_RAM_CONFIG_T* cfg)
{
    const UINT8 key = memd_VcoreKey();
    DDR_Init_Config();
    memd_cfg = cfg;
    hwp_memCtrl->calib = MEM_CTRL_CALIB_START;
    // The controller's calibration takes microseconds; one not done after 1 ms leaves a memory
    // nothing can run from, and opening has no error to give.
    hal_WaitOrDie("memory controller calibration: done", kCalibTicks,
                  [] { return (hwp_memCtrl->calib & MEM_CTRL_CALIB_DONE) != 0; });
    HAL_DDR_TIMING_T timing;
    memd_DdrGetTiming(key, HAL_SYS_MEM_FREQ_156M, &timing);
    hwp_memCtrl->cfg34 = MEM_CTRL_CFG34_OPEN;
    hwp_memCtrl->clkCtrl = timing.ddr_clk_ctrl;
    hwp_memCtrl->dqsCtrl = timing.ddr_dqs_ctrl;
    (void)hal_EbcSramOpen(&cfg->csConfig, memd_RamConfigureBurstMode);
}

// Loads the PSRAM's mode registers: while the configuration line is set, a write to the first
// word loads mode register 0 and a write to the second mode register 4.
extern "C" void memd_RamConfigureBurstMode(volatile UINT16* csBase, Reg32* pCRE)
{
    const HAL_DDR_TIMING_T& t = memd_TimingOf(g_ddrIndex);
    hal_HstSendEvent(kBurstModeEvent);
    hal_HstSendEvent(t.mr0);
    hal_HstSendEvent(t.mr4);
    WaitCycles(kBurstModeWaitCycles);
    *pCRE = 1;
    csBase[0] = static_cast<UINT16>(t.mr0);
    csBase[0] = static_cast<UINT16>(t.mr0);
    *pCRE = 0;
    WaitCycles(kBurstModeWaitCycles);
    *pCRE = 1;
    csBase[1] = static_cast<UINT16>(t.mr4);
    csBase[1] = static_cast<UINT16>(t.mr4);
    *pCRE = 0;
    *pCRE = 1;
    (void)csBase[0];
    (void)csBase[1];
    *pCRE = 0;
}
