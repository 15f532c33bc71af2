// The core voltage: the boot's set-up on the die's register model and the requests of its users,
// the highest in force, its register write handed to the PSRAM's retiming.
#include "hal_fixture.h"
#include "pmd_m.h"
#include "pmd_test_support.h"
#include "sim/models/battery_model.h"
#include "sim/models/pmu_model.h"

namespace {

class VcoreTest : public HalTest {
protected:
    VcoreTest()
    {
        g_vcoreChanges.clear();
        g_xcvBootConfigs = 0;
        chip.Model<sim::BatteryModel>().SetBatteryMv(3800);
    }
    sim::PmuModel& Pmu() { return chip.Model<sim::PmuModel>(); }
};

TEST_F(VcoreTest, TheBootSetsTheBucksAndTheCoreVoltageWhichOpenKeeps)
{
    const PMD_CONFIG_T cfg = BoardConfig();
    Run([] {
        pmd_SetVcoreToDefaultVolt();
        EXPECT_EQ(pmd_GetVoreVoltageDDRIndex(), 0x8C);       // DC-DC, code 12
    });
    EXPECT_EQ(g_xcvBootConfigs, 1u);
    EXPECT_EQ(Pmu().Register(48), 0x8001);
    EXPECT_EQ(Pmu().Register(75), 0x9600);
    EXPECT_EQ(Pmu().Register(47), 0xC200);
    EXPECT_EQ(Pmu().Register(45), 0x90AE);
    EXPECT_EQ(Pmu().Register(46), 0x10AE);
    EXPECT_EQ(Pmu().Register(3) >> 13, 0b100);
    EXPECT_EQ(Pmu().Register(8) >> 13, 0b110);
    EXPECT_EQ(Pmu().Register(5) & 0xFC0, 0x9C0);
    // Opening the driver later leaves buck 1 on in both profiles.
    Run([&] { pmd_Open(&cfg); });
    EXPECT_EQ(Pmu().Register(3) >> 13, 0b100);
    EXPECT_EQ(Pmu().Register(8) >> 13, 0b110);
}

// The PSRAM's user drops to LOW (52 MHz) and back: each change returns the one register write
// the memory-clock change makes; a request that leaves the highest level alone returns none.
TEST_F(VcoreTest, OnlyAChangeOfTheHighestRequestNeedsAWrite)
{
    Run([] {
        pmd_SetVcoreToDefaultVolt();
        UINT16 reg = 0, value = 0;
        EXPECT_EQ(pmd_GetCoreVoltageRequest(PMD_CORE_VOLTAGE_USER_DDR), PMD_CORE_VOLTAGE_MEDIUM);
        EXPECT_EQ(pmd_SetCoreVoltageDelayed(PMD_CORE_VOLTAGE_USER_DDR, PMD_CORE_VOLTAGE_LOW, &reg, &value), 1u);
        EXPECT_EQ(reg, QOZ_ADDR_DCDC_BUCK);
        EXPECT_EQ(value, 0x6200);
        EXPECT_EQ(pmd_GetVoreVoltageDDRIndex(), 0x86);
        // VOC wants MEDIUM: the highest changes again; then DDR asking MEDIUM changes nothing.
        EXPECT_EQ(pmd_SetCoreVoltageDelayed(PMD_CORE_VOLTAGE_USER_VOC, PMD_CORE_VOLTAGE_MEDIUM, &reg, &value), 1u);
        EXPECT_EQ(value, 0xC200);
        EXPECT_EQ(pmd_SetCoreVoltageDelayed(PMD_CORE_VOLTAGE_USER_DDR, PMD_CORE_VOLTAGE_MEDIUM, &reg, &value), 0u);
        // HIGH has the DC-DC code of MEDIUM: recorded, nothing to write.
        EXPECT_EQ(pmd_SetCoreVoltageDelayed(PMD_CORE_VOLTAGE_USER_SYS, PMD_CORE_VOLTAGE_HIGH, &reg, &value), 0u);
        EXPECT_EQ(pmd_GetVoreVoltageDDRIndex(), 0x8C);
    });
    EXPECT_TRUE(g_vcoreChanges.empty());
    EXPECT_ASSERTED(Run([] {
        UINT16 reg = 0, value = 0;
        pmd_SetCoreVoltageDelayed(static_cast<PMD_CORE_VOLTAGE_USER_ID_T>(6), PMD_CORE_VOLTAGE_LOW, &reg, &value);
    }), "View GDB");
}

TEST_F(VcoreTest, AnImmediateChangeIsWrittenWithTheTimingOfTheNewCode)
{
    Run([] {
        pmd_SetVcoreToDefaultVolt();
        pmd_SetVcoreVoltageReal(6, QOZ_ADDR_DCDC_BUCK, 0x6200);
        EXPECT_EQ(pmd_GetVoreVoltageDDRIndex(), 0x86);
    });
    ASSERT_EQ(g_vcoreChanges.size(), 1u);
    EXPECT_EQ(g_vcoreChanges[0].reg, QOZ_ADDR_DCDC_BUCK);
    EXPECT_EQ(g_vcoreChanges[0].value, 0x6200);
    EXPECT_EQ(g_vcoreChanges[0].key, 0x86);
}

}  // namespace
