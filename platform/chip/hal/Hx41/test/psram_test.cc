/*
 * Drives the PSRAM driver's clock changes on a simulated chip and checks what reached the hardware
 * models. The fixture opens the memory at 156 MHz and medium core voltage, the state the tests
 * start from. Changes to 52 MHz are then requested with the bus idle, with DMA running or with the
 * VoC open. Outcomes are read from the models' registers, from the driver's own getters and from
 * the shared record start_doubles::g, which StartTest renews for each test.
 */
#include "hal_clk.h"
#include "hal_sys.h"
#include "hal_voc.h"
#include "ifc.h"
#include "memd_ram.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/serial_models.h"
#include "sim/models/sysctrl_model.h"
#include "start_fixture.h"
#include "sys_ctrl.h"
#include "tgt_memd_cfg.h"

namespace {

constexpr UINT32 kUart1Tx = 10;      // IFC request ids: even = memory to peripheral
constexpr UINT32 kUart1Rx = 11;

class PsramTest : public StartTest {
protected:
    // StartTest's constructor has already replaced the record, so the level set here survives; it
    // must be set before the open, which picks its timing by voltage.
    PsramTest()
    {
        g_halSysSystemFreq = HAL_SYS_FREQ_104M;
        start_doubles::g.ddrVoltage = 1;     // MEDIUM: DC-DC code 12, the boot key 0x8C
        memd_RamOpen(tgt_GetMemdRamConfig());
    }
    UINT32 MemClockIndex() { return chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkMem)); }
};

TEST_F(PsramTest, OpensAt156MHzWithTheTimingOfTheBootVoltage)
{
    EXPECT_TRUE(chip.Model<sim::MemCtrlModel>().Calibrated());
    EXPECT_EQ(chip.Model<sim::MemCtrlModel>().ClkCtrl(), 0x31u);
    EXPECT_EQ(chip.Model<sim::MemCtrlModel>().DqsCtrl(), 0x311010u);
    EXPECT_EQ(chip.Model<sim::MemCtrlModel>().CreRaises(), 3u);          // mode register 0, mode register 4, read-back
    EXPECT_EQ(memd_GetRamClk(), HAL_SYS_MEM_FREQ_156M);
    DDR_TIMING_T entry;
    memd_GetCfgDDRIndex(&entry);
    EXPECT_EQ(entry.vcore, 0x8C);
}

TEST_F(PsramTest, LoweringTheClockVotesLowVoltageAndTakesThe52MHzEntry)
{
    ASSERT_TRUE(memd_AdjustRamClk(HAL_SYS_MEM_FREQ_52M, FALSE));
    // Level 0 makes the double answer key 0x86, which is the entry expected below.
    EXPECT_EQ(start_doubles::g.ddrVoltageRequests.back(), 0u);        // LOW
    DDR_TIMING_T entry;
    memd_GetCfgDDRIndex(&entry);
    EXPECT_EQ(entry.vcore, 0x86);
    EXPECT_EQ(chip.Model<sim::MemCtrlModel>().ClkCtrl(), 0x77u);
    EXPECT_EQ(MemClockIndex(), 2u);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, selClock)), SYS_CTRL_SEL_SLOW_XTAL);
    // Asserted rather than expected, because back() on an empty list is undefined.
    ASSERT_FALSE(chip.Model<sim::IspiModel>().Writes().empty());                       // the PMU write went with the switch
    EXPECT_EQ(chip.Model<sim::IspiModel>().Writes().back().reg, 47u);
    // One hold and none left: the bus was stopped once for the switch and released again.
    EXPECT_EQ(chip.Model<sim::PageSpyModel>().BusHolds(), 1u);
    EXPECT_FALSE(chip.Model<sim::PageSpyModel>().BusHeld());

    // The way back must restore the index and timing that the open had set.
    ASSERT_TRUE(memd_AdjustRamClk(HAL_SYS_MEM_FREQ_156M, TRUE));
    EXPECT_EQ(MemClockIndex(), 9u);
    EXPECT_EQ(chip.Model<sim::MemCtrlModel>().ClkCtrl(), 0x31u);
    EXPECT_EQ(memd_GetRamClk(), HAL_SYS_MEM_FREQ_156M);
}

// Regression: a refused change recorded the new clock and entry as in force.
TEST_F(PsramTest, AChangeIsRefusedWhileAUartSendsFromPsramAndNothingMoves)
{
    // An even request id makes PSRAM the source of this 64-byte transfer, which is still running
    // when the change is asked for.
    chip.Model<sim::IfcModel>().Start(2, kUart1Tx, HX_PSRAM_BASE + 0x1000, 64);
    EXPECT_FALSE(memd_AdjustRamClk(HAL_SYS_MEM_FREQ_52M, FALSE));
    EXPECT_EQ(memd_GetRamClk(), HAL_SYS_MEM_FREQ_156M);
    DDR_TIMING_T entry;
    memd_GetCfgDDRIndex(&entry);
    EXPECT_EQ(entry.vcore, 0x8C);
    EXPECT_EQ(chip.Model<sim::MemCtrlModel>().ClkCtrl(), 0x31u);
    EXPECT_EQ(start_doubles::g.ddrVoltage, 1u);                       // the MEDIUM request is back
    // No hold at all, so the refusal came before the bus was touched.
    EXPECT_EQ(chip.Model<sim::PageSpyModel>().BusHolds(), 0u);
}

TEST_F(PsramTest, ReceiversIntoPsramAreFlushedAcrossTheSwitchAndOthersLeftAlone)
{
    // The address is the uncached alias, which has to count as PSRAM too.
    chip.Model<sim::IfcModel>().Start(1, kUart1Rx, HX_Uncached(HX_PSRAM_BASE) + 0x2000, 64);
    chip.Model<sim::IfcModel>().SetFifoFull(1, true);
    chip.Model<sim::IfcModel>().Start(3, kUart1Tx, HX_INT_SRAM_BASE, 64);              // sends from SRAM: no matter
    ASSERT_TRUE(memd_AdjustRamClk(HAL_SYS_MEM_FREQ_52M, FALSE));
    // Two channels run but only channel 1 touches PSRAM, hence a single flush.
    EXPECT_EQ(chip.Model<sim::IfcModel>().Flushes(), 1u);
    EXPECT_EQ(chip.Model<sim::IfcModel>().GetChannel(1).control & IFC_CONTROL_FLUSH, 0u);   // resumed
    EXPECT_NE(chip.Model<sim::IfcModel>().GetChannel(1).control & IFC_CONTROL_ENABLE, 0u);
}

TEST_F(PsramTest, ARateOffTheListTakesThe156MHzIndex)
{
    HAL_DDR_TIMING_T timing;
    // 150 MHz gives the same control word, 0x31, as the 156 MHz open.
    memd_DdrGetTiming(0x8C, 150000000, &timing);
    EXPECT_EQ(timing.ddr_clk_ctrl, 0x31u);
    // Key 0x07 has no entry and ends in a breakpoint, so the call needs Run to catch the stop.
    EXPECT_STOPPED_AT(Run([] { (void)DDR_Get_Config(0x07, HAL_SYS_MEM_FREQ_156M); }), "no PSRAM timing");
}

}  // namespace

// The VoC reaches the PSRAM on its own while open: no change until it is closed.
TEST_F(PsramTest, AChangeIsRefusedWhileTheVocIsOpenAndMadeOnceItIsClosed)
{
    HAL_VOC_CFG_T cfg {};   // no program: the open leaves the halted core as it is
    Run([&] {
        hal_ClkInit();
        hal_VocInit();
        // A failing ASSERT leaves only this lambda; the test body after Run still executes.
        ASSERT_EQ(hal_VocOpen(&cfg), HAL_ERR_NO);
    });
    EXPECT_FALSE(memd_AdjustRamClk(HAL_SYS_MEM_FREQ_52M, FALSE));
    EXPECT_EQ(memd_GetRamClk(), HAL_SYS_MEM_FREQ_156M);
    EXPECT_EQ(chip.Model<sim::PageSpyModel>().BusHolds(), 0u);
    Run([] { hal_VocClose(); });
    // The request is the one refused above, so only the VoC's state can explain the different
    // answer.
    EXPECT_TRUE(memd_AdjustRamClk(HAL_SYS_MEM_FREQ_52M, FALSE));
    EXPECT_EQ(memd_GetRamClk(), HAL_SYS_MEM_FREQ_52M);
}
