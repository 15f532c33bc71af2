#include <algorithm>
#include <cstring>
#include <iterator>

#include "hal_board.h"
#include "hal_comregs.h"
#include "hal_cpu.h"
#include "hal_irq.h"
#include "hal_tcu.h"
#include "hal_ifc.h"
#include "hal_map_access.h"
#include "hal_map_engine.h"
#include "hal_open.h"
#include "iomux.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/camera_model.h"
#include "sim/models/debug_uart_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/tcu_model.h"
#include "sim/models/word_block_model.h"
#include "start_fixture.h"
#include "sys_ctrl.h"
#include "sys_irq.h"
#include "tcu.h"
#include "tgt_hal_cfg.h"

namespace {

UINT32 PadWord(sim::Chip& chip, UINT32 offset) { return chip.Model<sim::IomuxModel>().Word(offset); }

TEST_F(StartTest, HalOpenBringsTheBlocksUpInTheirOrder)
{
    const sim::RunResult r = Run([] { hal_Open(tgt_GetHalConfig()); });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_TRUE(chip.Model<sim::DebugUartModel>().Enabled());   // the trace link opens first
    // ...and keeps the DMA channel it took before the IFC driver opened.
    EXPECT_EQ(std::count(std::begin(g_halModuleIfcChannelOwner), std::end(g_halModuleIfcChannelOwner), HAL_IFC_DEBUG_UART_TX), 1);
    const std::vector<std::string> expected = {
        "calib_DaemonInit", "calib_GetPointers", "rfd_XcvReadChipId", "pmd_Open", "pmd_SetPowerMode",
        "calib_RegisterYourself", "memd_RegisterYourself", "pmd_RegisterYourself", "pal_Open",
    };
    EXPECT_EQ(start_doubles::g.calls, expected);
    EXPECT_EQ(g_halCfg, tgt_GetHalConfig());
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, clkEnable)), 0x20420040u);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, clkCfg2C)), 0x00200860u);
    EXPECT_EQ(chip.Model<sim::TcuModel>().PuCtrl(), 0x3300u);                                   // the PMU's RF low-power word
    EXPECT_EQ(HX_FIXED_WORD(HX_HAL_FIXED_POINTER_ADDR), HX_HAL_MAP_TABLE_ADDR);
    EXPECT_STREQ(g_halMapTable.modules[HAL_MAP_ID_HAL].version->string, "HAL for Hx41_chip in debug Branch: none");
    EXPECT_EQ(g_halMapTable.modules[HAL_MAP_ID_HAL].version->date, 20181218u);
    EXPECT_EQ(g_halMapTable.modules[HAL_MAP_ID_HAL].access, &g_halMapAccess);
}

TEST_F(StartTest, MapEngineRefusesAnIdPastTheTable)
{
    hal_MapEngineOpen();
    static const HAL_MAP_VERSION_T version {1, 2, 20240101, "test"};
    EXPECT_EQ(hal_MapEngineRegisterModule(HAL_MAP_ID_BTD, &version, nullptr), HAL_ERR_NO);
    HAL_MAP_TABLE_T before;
    std::memcpy(&before, &g_halMapTable, sizeof before);
    EXPECT_EQ(hal_MapEngineRegisterModule(HAL_MAP_ID_COUNT, &version, &before), HAL_ERR_BAD_PARAMETER);
    EXPECT_EQ(std::memcmp(&before, &g_halMapTable, sizeof before), 0);
    EXPECT_EQ(g_halMapTable.modules[HAL_MAP_ID_BTD].version, &version);
    EXPECT_EQ(Run([] { hal_MapEnginePrintAllModulesVersion(); }).reason, sim::StopReason::Returned);
    EXPECT_STOPPED_AT(Run([] { hal_MapEnginePrintModuleVersion(HAL_MAP_ID_COUNT); }), "Bad Hal Engine Module Number");
}

TEST_F(StartTest, BoardSetupAppliesThePadRulesInOrder)
{
    HAL_CFG_CONFIG_T cfg = *tgt_GetHalConfig();
    cfg.i2c2UseCamPins = 1;
    cfg.i2cCfg.i2c2Used = TRUE;             // a later rule on the same pads wins
    cfg.spiCfg[0].cs0Used = 1;
    cfg.i2cCfg.i2cUsed = TRUE;              // shares +0x50 and +0x4C with SPI 1's chip select 0
    cfg.usedGpioH = (1u << 2) | (1u << 11) | (1u << 12);
    Run([&cfg] { hal_BoardSetup(&cfg); });
    EXPECT_EQ(PadWord(chip, 0x78), 2u);
    EXPECT_EQ(PadWord(chip, 0x50), 3u);
    EXPECT_EQ(PadWord(chip, 0x5C), 2u);
    EXPECT_EQ(PadWord(chip, 0xB0), 1u);     // high GPIO 2
    EXPECT_EQ(PadWord(chip, 0xD4), 1u);     // high GPIO 11
    EXPECT_EQ(PadWord(chip, 0xD8), 0u);     // high GPIO 12 has no pad rule
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgFC)) & 8u, 8u);
}

// Regression: the high bank's registers were given the low bank's unconnected-GPIO mask, which
// drives high GPIOs the board uses.
TEST_F(StartTest, UnconnectedGpiosAreDrivenPerBank)
{
    HAL_CFG_CONFIG_T cfg = *tgt_GetHalConfig();
    cfg.noConnectGpio = 0x00F0;
    cfg.noConnectGpioH = 0x0003;
    Run([&cfg] { hal_BoardSetup(&cfg); });
    for (unsigned pin = 0; pin < 40; ++pin) {
        const bool unconnected = (pin >= 4 && pin <= 7) || pin == 32 || pin == 33;
        EXPECT_EQ(chip.Model<sim::GpioModel>().IsOutput(pin), unconnected) << "GPIO " << pin;
        if (unconnected) { EXPECT_FALSE(chip.Model<sim::GpioModel>().Level(pin)) << "GPIO " << pin << " driven low"; }
    }
}

struct LcdPinCase { const char* what; HAL_APO_ID_T pin; const char* assertion; };
const LcdPinCase kLcdPins[] = {
    {"no pin",                          {0, HAL_GPIO_TYPE_NONE}, nullptr},
    {"a GPIO the board uses",           {3, HAL_GPIO_TYPE_IO},   nullptr},
    {"a GPIO the board does not use",   {5, HAL_GPIO_TYPE_IO},   "is not used as GPIO"},
    {"a GPO the board does not use",    {1, HAL_GPIO_TYPE_O},    "is not used as GPO"},
    {"a TCO",                           {1, HAL_GPIO_TYPE_TCO},  "LCD reset pin must be GPIO or GPO or none"},
};

TEST_F(StartTest, TheLcdResetPinMustBeAPinTheBoardUses)
{
    for (const LcdPinCase& c : kLcdPins) {
        SCOPED_TRACE(c.what);
        HAL_CFG_CONFIG_T cfg = *tgt_GetHalConfig();      // usedGpio 0x0C: GPIOs 2 and 3
        cfg.goudaCfg.lcdResetPin = c.pin;
        const sim::RunResult r = Run([&cfg] { hal_BoardSetupGeneral(&cfg); });
        if (c.assertion == nullptr) { EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message; }
        else { EXPECT_STOPPED_AT(r, c.assertion); }
    }
}

// The board set-up drives a GPIO or GPO reset pin to the panel's reset level.
TEST_F(StartTest, TheBoardSetUpHoldsTheLcdInReset)
{
    const struct {
        bool activeLow;
        bool level;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        HAL_CFG_CONFIG_T cfg = *tgt_GetHalConfig();
        cfg.goudaCfg.lcdResetPin = {3, HAL_GPIO_TYPE_IO};
        cfg.goudaCfg.lcdResetActiveLow = c.activeLow;
        ASSERT_EQ(Run([&cfg] { hal_BoardSetup(&cfg); }).reason, sim::StopReason::Returned);
        EXPECT_TRUE(chip.Model<sim::GpioModel>().IsOutput(3));
        EXPECT_EQ(chip.Model<sim::GpioModel>().Level(3), c.level) << c.activeLow;
    }
}

// Each declared sensor is left in reset and powered down: sensor 0 on the camera's own lines,
// sensor 1 on GPIOs 2 (power-down) and 3 (reset), both active low (the controller's lines take
// the sense of the sensor opened last, so a board's sensors share one).
TEST_F(StartTest, HalOpenParksEachDeclaredCamera)
{
    static HAL_CFG_CONFIG_T cfg = *tgt_GetHalConfig();
    cfg.camCfg.camUsed = 1;
    cfg.camCfg.camPdnActiveH = FALSE;
    cfg.camCfg.camRstActiveH = FALSE;
    cfg.camCfg.camPdnRemap = {0, HAL_GPIO_TYPE_NONE};
    cfg.camCfg.camRstRemap = {0, HAL_GPIO_TYPE_NONE};
    cfg.camCfg.cam1Used = 1;
    cfg.camCfg.cam1PdnActiveH = FALSE;
    cfg.camCfg.cam1RstActiveH = FALSE;
    cfg.camCfg.cam1PdnRemap = {2, HAL_GPIO_TYPE_IO};
    cfg.camCfg.cam1RstRemap = {3, HAL_GPIO_TYPE_IO};
    const sim::RunResult r = Run([] { hal_Open(&cfg); });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    const auto& camera = chip.Model<sim::CameraModel>();
    EXPECT_TRUE(camera.ResetAsserted());
    EXPECT_TRUE(camera.PowerDownAsserted());
    EXPECT_FALSE(camera.ResetLevelHigh());
    EXPECT_FALSE(camera.PowerDownLevelHigh());
    EXPECT_FALSE(chip.Model<sim::GpioModel>().Level(2));
    EXPECT_FALSE(chip.Model<sim::GpioModel>().Level(3));
    EXPECT_TRUE(chip.Model<sim::GpioModel>().IsOutput(2));
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, camClkOut)) & 1u, 0u);   // sensor clock off
}

TEST_F(StartTest, The32kClockOutputNeedsABoardThatRoutesIt)
{
    g_halCfg = nullptr;                                                                  // a fresh start
    EXPECT_STOPPED_AT(Run([] { hal_BoardConfigClk32k(TRUE); }), "32K clock is not configured");
    Run([] { hal_BoardSetup(tgt_GetHalConfig()); });
    hal_BoardConfigClk32k(TRUE);
    EXPECT_EQ(PadWord(chip, IOMUX_CLK32K_OUT_OFFSET), IOMUX_CLK32K_OUT_FUNC);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, clk32kOut)), 47u);
    hal_BoardConfigClk32k(FALSE);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, clk32kOut)), 0u);
    HAL_CFG_CONFIG_T cfg = *tgt_GetHalConfig();
    cfg.useClk32k = FALSE;
    Run([&cfg] { hal_BoardSetup(&cfg); });
    EXPECT_STOPPED_AT(Run([] { hal_BoardConfigClk32k(TRUE); }), "32K clock is not configured");
}

// Regression: the frame interrupt and the BCPU's causes are enabled in their own blocks (the
// pulse mask, the communication registers' mask) and nothing opened their lines in the
// controller, so a started layer 1 saw a frame only when another line's handler let it nest.
int g_startFrames;
HAL_COMREGS_IRQ_STATUS_T g_startBcpuCauses;

TEST_F(StartTest, AfterHalOpenTheFrameAndBcpuInterruptsNeedOnlyTheirBlocksEnable)
{
    g_startFrames = 0;
    g_startBcpuCauses = 0;
    hal_CpuSetIrqEntry(&hal_IrqDispatch);
    const sim::RunResult r = Run([this] {
        hal_Open(tgt_GetHalConfig());
        hal_FintIrqSetHandler([] { ++g_startFrames; });
        hal_ComregsSetIrqHandler(HAL_COMREGS_XCPU_IRQ_SLOT_0,
                                 [](HAL_COMREGS_IRQ_STATUS_T causes) { g_startBcpuCauses |= causes; });
        hal_FintIrqSetMask(TRUE);
        hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, 8);
        hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
        hal_TcuStart(0);
        chip.Model<sim::ComregsModel>().RaiseCause(0, 8);
        while (g_startFrames < 3) { hwp_sysIrq->cpuSleep = 1; }
    }, sim::Milliseconds(100));
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message << ", frames " << g_startFrames;
    EXPECT_EQ(g_startBcpuCauses, 8u);
}

}  // namespace
