// The PC tools' register window, served by the idle task's debug hook.
#include <algorithm>

#include "hal_fixture.h"
#include "pmd_m.h"
#include "pmd_test_support.h"
#include "sim/models/battery_model.h"
#include "sim/models/pmu_model.h"
#include "sim/models/serial_models.h"
#include "sxs_idle.h"

namespace {

constexpr UINT32 kWrite = 1u << 31, kRead = 1u << 30, kReadAll = 1u << 29;

class RegWindowTest : public HalTest {
protected:
    RegWindowTest()
    {
        chip.Model<sim::BatteryModel>().SetBatteryMv(3800);
        for (auto& word : g_pmdSpiRegValue) { word = 0; }
    }
    sim::PmuModel& Pmu() { return chip.Model<sim::PmuModel>(); }
    // The driver opened, then one pass of the idle task's debug hooks with `requests` set first.
    sim::RunResult OpenAndServe(std::function<void()> requests)
    {
        return Run([&] {
            pmd_Open(&cfg);
            requests();
            g_sxsDebugIdleHookEnable = TRUE;
            sxs_DebugIdleHook();
            g_sxsDebugIdleHookEnable = FALSE;
        });
    }
    PMD_CONFIG_T cfg = BoardConfig();
};

TEST_F(RegWindowTest, WritesAndReadsReachTheDieAndWordsWithoutRequestsStay)
{
    size_t writesBefore = 0;
    const auto result = OpenAndServe([&] {
        Pmu().SetRegister(30, 0xBEEF);
        Pmu().SetRegister(40, 0x1111);
        g_pmdSpiRegValue[56] = kWrite | 0x1234;
        g_pmdSpiRegValue[57] = kWrite | kRead | 0x0F0F;   // written, then read back
        g_pmdSpiRegValue[30] = kRead | 0xFFFF;
        g_pmdSpiRegValue[40] = 0x5555;                    // a value the tool left: no request
        writesBefore = chip.Model<sim::IspiModel>().Writes().size();
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(Pmu().Register(56), 0x1234);
    EXPECT_EQ(g_pmdSpiRegValue[56], 0x1234u);
    EXPECT_EQ(Pmu().Register(57), 0x0F0F);
    EXPECT_EQ(g_pmdSpiRegValue[57], 0x0F0Fu);
    EXPECT_EQ(g_pmdSpiRegValue[30], 0xBEEFu);
    EXPECT_EQ(g_pmdSpiRegValue[40], 0x5555u);
    EXPECT_EQ(Pmu().Register(40), 0x1111);
    EXPECT_EQ(chip.Model<sim::IspiModel>().Writes().size(), writesBefore + 2);   // the two requested
}

TEST_F(RegWindowTest, ReadAllFillsEveryWordOnce)
{
    const auto result = OpenAndServe([&] {
        Pmu().SetRegister(75, 0xA5A5);
        g_pmdSpiRegValue[0] = kReadAll;
        g_pmdSpiRegValue[12] = kRead;
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    for (unsigned reg = 0; reg < QOZ_ADDR_QTY; ++reg) {
        EXPECT_EQ(g_pmdSpiRegValue[reg], Pmu().Read(reg)) << reg;   // request bits all cleared
    }
    EXPECT_EQ(g_pmdSpiRegValue[75], 0xA5A5u);
    // The next pass reads nothing more: the read-all was taken.
    Pmu().SetRegister(75, 0x5A5A);
    ASSERT_EQ(Run([] { pmd_SpiRegCheck(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_pmdSpiRegValue[75], 0xA5A5u);
}

// Opening again does not take a second of the idle task's five hook slots.
TEST_F(RegWindowTest, TheCheckIsRegisteredOnceAsADebugHook)
{
    const auto result = Run([&] {
        pmd_Open(&cfg);
        pmd_Open(&cfg);
        pmd_RegisterSpiRegCheckFunc();
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    const auto count = std::count_if(std::begin(g_sxsDebugIdleHookElem), std::end(g_sxsDebugIdleHookElem),
                                     [](const SXS_DEBUG_IDLE_HOOK_ELEM& e) { return e.func == pmd_SpiRegCheck; });
    EXPECT_EQ(count, 1);
}

}  // namespace
