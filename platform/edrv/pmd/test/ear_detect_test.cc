// Headset detection on a board with a detect pin: a bouncing plug or unplug is reported once,
// after the pin has stayed put for a second.
#include <vector>

#include "chip_cfg.h"
#include "hal_fixture.h"
#include "hal_gpio.h"
#include "hal_timers.h"
#include "pmd_test_support.h"
#include "sim/models/battery_model.h"
#include "sim/models/gpio_model.h"

namespace {

constexpr UINT16 kEarDetectPin = 3;
constexpr unsigned kEarGpioLine = 7;
constexpr UINT32 kSpeakerStageOn = 1u << 4;
std::vector<PMD_EAR_STATUS_T> g_earReports;

class EarDetectTest : public HalTest {
protected:
    EarDetectTest()
    {
        g_earReports.clear();
        g_functionTimers.clear();
        chip.Model<sim::BatteryModel>().SetBatteryMv(3800);
        chip.Model<sim::GpioModel>().SetInput(kEarDetectPin, true);   // no headset
        cfg.earpieceDetectGpio = HAL_APO_ID_T{kEarDetectPin, HAL_GPIO_TYPE_IO};
    }
    // The world moves the plug through `levels`, `ticks` apart, then the firmware runs for 50 ms.
    void Move(std::initializer_list<bool> levels, UINT32 ticks)
    {
        for (bool high : levels) {
            chip.Model<sim::GpioModel>().SetInput(kEarDetectPin, high);
            hal_TimDelay(ticks);
        }
        hal_TimDelay(819);
    }
    // Runs the settle timer when one is pending; false when none is.
    static bool Settle()
    {
        if (g_functionTimers.empty()) { return false; }
        const FunctionTimer t = g_functionTimers.back();
        EXPECT_EQ(g_functionTimers.size(), 1u);
        EXPECT_EQ(t.period, 16384u);
        g_functionTimers.clear();
        t.function(t.param);
        return true;
    }
    PMD_CONFIG_T cfg = BoardConfig();
};

TEST_F(EarDetectTest, ABouncingPlugAndUnplugAreReportedOnceEach)
{
    const auto result = Run([this] {
        pmd_SetEarDetectHandler([](PMD_EAR_STATUS_T s) { g_earReports.push_back(s); });
        pmd_Open(&cfg);
        hwp_sysIrq->maskSet = 1u << kEarGpioLine;
        hwp_chipCfg->spkCfg = kSpeakerStageOn;
        // Plugging in: the contacts bounce three times, each bounce longer than the pin's own
        // debounce; the first edge masks the pin until the second has passed.
        Move({false, true, false, true, false}, 400);
        EXPECT_EQ(g_earReports, std::vector<PMD_EAR_STATUS_T>{PMD_EAR_STATUS_UNKNOWN});
        EXPECT_NE(hwp_chipCfg->spkCfg & kSpeakerStageOn, 0u) << "a plug-in (pin low) leaves the loudspeaker alone";
        ASSERT_TRUE(Settle());
        EXPECT_EQ(g_earReports, (std::vector<PMD_EAR_STATUS_T>{PMD_EAR_STATUS_UNKNOWN, PMD_EAR_STATUS_IN}));
        EXPECT_FALSE(Settle()) << "the bounces raised no second wait";
        // Pulling it out: the pin ends high, the loudspeaker's stage goes off at the first edge.
        g_earReports.clear();
        Move({true, false, true}, 400);
        EXPECT_EQ(g_earReports, std::vector<PMD_EAR_STATUS_T>{PMD_EAR_STATUS_UNKNOWN});
        EXPECT_EQ(hwp_chipCfg->spkCfg & kSpeakerStageOn, 0u);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(g_earReports, (std::vector<PMD_EAR_STATUS_T>{PMD_EAR_STATUS_UNKNOWN, PMD_EAR_STATUS_OUT}));
        // Armed again: the next plug-in is seen.
        g_earReports.clear();
        Move({false}, 400);
        EXPECT_EQ(g_earReports, std::vector<PMD_EAR_STATUS_T>{PMD_EAR_STATUS_UNKNOWN});
        pmd_SetEarDetectHandler(nullptr);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// The shipped board has no detect pin: nothing is opened and a stray call reports nothing.
TEST_F(EarDetectTest, ABoardWithoutADetectPinReportsNothing)
{
    cfg.earpieceDetectGpio = HAL_APO_ID_T{0, HAL_GPIO_TYPE_NONE};
    g_halGpioRegistry[kEarDetectPin] = {};   // the registry outlives a test's chip
    const auto result = Run([this] {
        pmd_SetEarDetectHandler([](PMD_EAR_STATUS_T s) { g_earReports.push_back(s); });
        pmd_Open(&cfg);
        pmd_EarDetectHandler();
        pmd_EarDetectDelay();
        EXPECT_EQ(g_halGpioRegistry[kEarDetectPin].handler, nullptr);
        pmd_SetEarDetectHandler(nullptr);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_TRUE(g_earReports.empty());
    EXPECT_TRUE(g_functionTimers.empty());
}

}  // namespace
