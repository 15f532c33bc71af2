// Download by microphone detection at a power-on: the restart into the boot monitor, and every
// way it is declined leaving the earpiece, its channel and USB as a normal start wants them.
#include <optional>

#include "boot_sector_drv.h"
#include "hal_ana_gpadc.h"
#include "hal_fixture.h"
#include "hal_gpio.h"
#include "hx41_map.h"
#include "pmd_m.h"
#include "pmd_test_support.h"
#include "sim/models/battery_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/misc_models.h"
#include "sim/models/pmu_model.h"
#include "sim/models/pwm_model.h"
#include "sys_ctrl.h"

namespace {

constexpr unsigned kUsbPin = 20;
// The low half of the supply's identifier serves as a bit mask for the die's register 3, where a
// set bit means the supply is off.
constexpr UINT16 kMicOff = PMD_LDO_MIC & 0xFFFF;   // setting 1

class UsbDownloadTest : public HalTest {
protected:
    UsbDownloadTest()
    {
        chip.Model<sim::BatteryModel>().SetBatteryMv(3800);
        // The window is a global that outlives a fixture, so a value left by an earlier test has
        // to be cleared here.
        g_micDetWindow.reset();
        // The earpiece is put on the microphone's supply, which lets EarpiecePowered() read its
        // state from that supply's off bit.
        cfg.power[PMD_POWER_EARPIECE].ldo.vorlId = PMD_LDO_MIC;
        cfg.power[PMD_POWER_USB].ldo.pin = HAL_APO_ID_T{.id = kUsbPin, .type = HAL_GPIO_TYPE_IO};
        // With this polarity a high pin means USB is powered, which UsbPowered() relies on.
        cfg.power[PMD_POWER_USB].polarity = TRUE;
    }
    // A start with USB's switch an output: opening the driver runs the detection as part of the
    // charger's start-up.
    sim::RunResult Detect(std::function<void()> then = [] {})
    {
        // `then` runs in the same simulated run, after pmd_Open() returns; if the detection
        // restarts the chip, it is not reached.
        return Run([&] {
            hal_GpioSetOut(cfg.power[PMD_POWER_USB].ldo.pin);
            pmd_Open(&cfg);
            then();
        });
    }
    // The reading the detection reported to the host, among the events from `from` on.
    std::optional<UINT32> MeasureEvent(size_t from = 0)
    {
        const auto& events = chip.Model<sim::DebugHostModel>().Events();
        for (size_t i = from; i < events.size(); ++i) {
            // The upper half of the word marks the event and the lower half carries the reading:
            // 0x0DE004B0 gives 0x04B0, 1200. The first match at or after `from` is returned.
            if ((events[i].word & 0xFFFF0000u) == 0x0DE00000u) { return events[i].word & 0xFFFFu; }
        }
        return std::nullopt;
    }
    bool UsbPowered() { return chip.Model<sim::GpioModel>().Level(kUsbPin); }
    bool EarpiecePowered() { return (chip.Model<sim::PmuModel>().Register(3) & kMicOff) == 0; }
    PMD_CONFIG_T cfg = BoardConfig();
};

TEST_F(UsbDownloadTest, AReadingInsideTheWindowRestartsIntoTheMonitorWithUsbPowered)
{
    board.chargerAttached = true;
    HX_FIXED_WORD(HX_BOOT_RESET_CAUSE_ADDR) = 0;                    // power-on
    g_micDetWindow = {{1000, 1400}};
    // Channel 2 is the board description's earpieceGpadcChannel; 1200 lies inside the window of
    // 1000 to 1400.
    chip.Model<sim::GpadcModel>().SetChannel(2, 1200);
    const auto result = Detect();
    EXPECT_EQ(result.reason, sim::StopReason::Reset) << result.message;
    EXPECT_EQ(doubles::g.bootSectorCommands, (std::vector<std::uint32_t>{BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR}));
    EXPECT_GE(doubles::g.flushAll, 1);
    EXPECT_TRUE(UsbPowered());
    const auto mv = MeasureEvent();
    ASSERT_TRUE(mv.has_value());
    EXPECT_NEAR(*mv, 1200, 5);
}

TEST_F(UsbDownloadTest, OtherwiseTheStartGoesOnWithEverythingPutBack)
{
    struct Case {
        const char* what;
        bool charger;
        UINT32 resetCause;
        std::optional<std::pair<UINT16, UINT16>> window;
        UINT32 earpieceMv;
        BOOL earpieceOnAtStart;
        BOOL usbOnAtStart;
        bool measured;
    };
    // The first two readings miss the window on either side, 600 below 1000 and 1500 above 1400.
    // The other four use 1200, which would fit, so only the named condition can decline the
    // download, and no measurement may be reported.
    const Case cases[] = {
        {"a reading outside", true, 0, {{1000, 1400}}, 600, FALSE, FALSE, true},
        {"a reading outside, earpiece and USB on", true, 0, {{1000, 1400}}, 1500, TRUE, TRUE, true},
        {"no charger", false, 0, {{1000, 1400}}, 1200, FALSE, TRUE, false},
        {"no window on the board", true, 0, std::nullopt, 1200, FALSE, FALSE, false},
        {"after a watchdog reset", true, SYS_CTRL_RESET_CAUSE_WATCHDOG, {{1000, 1400}}, 1200, FALSE, FALSE, false},
        {"after a restart", true, SYS_CTRL_RESET_CAUSE_RESTART, {{1000, 1400}}, 1200, FALSE, FALSE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.chargerAttached = c.charger;
        // Clears the recorded boot sector commands, so that the check for none below covers this
        // case alone.
        doubles::Reset();
        chip.Model<sim::GpadcModel>().SetChannel(2, c.earpieceMv);
        HX_FIXED_WORD(HX_BOOT_RESET_CAUSE_ADDR) = c.resetCause;
        g_micDetWindow = c.window;
        cfg.power[PMD_POWER_EARPIECE].powerOnState = c.earpieceOnAtStart;
        cfg.power[PMD_POWER_USB].powerOnState = c.usbOnAtStart;
        // The host model's events accumulate over the cases; searching from this index keeps an
        // earlier case's reading from counting as this one's.
        const size_t eventsBefore = chip.Model<sim::DebugHostModel>().Events().size();
        const auto result = Detect([] {
            EXPECT_EQ(g_halGpadcAtpConfig[2], HAL_ANA_GPADC_ATP_QTY);   // the channel closed again
        });
        ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        EXPECT_TRUE(doubles::g.bootSectorCommands.empty());
        EXPECT_EQ(MeasureEvent(eventsBefore).has_value(), c.measured);
        // The expected state is the configured power-on state, so both a supply left on and one
        // wrongly switched off would show.
        EXPECT_EQ(EarpiecePowered(), c.earpieceOnAtStart != FALSE);
        EXPECT_EQ(UsbPowered(), c.usbOnAtStart != FALSE);
    }
}

}  // namespace
