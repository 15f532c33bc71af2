// The driver's record for the PC tools: what was last requested of each consumer and level, and
// its place in the map engine.
#include "hal_fixture.h"
#include "hal_map_engine.h"
#include "pmd_m.h"
#include "pmd_test_support.h"
#include "sim/models/battery_model.h"

namespace {

class MapRecordTest : public HalTest {
protected:
    MapRecordTest() { chip.Model<sim::BatteryModel>().SetBatteryMv(3800); }
    PMD_CONFIG_T cfg = BoardConfig();
};

TEST_F(MapRecordTest, ShowsTheLastRequestsFromTheBoardsStartStatesOn)
{
    cfg.level[PMD_LEVEL_KEYPAD].powerOnState = 2;
    const PMD_MAP_ACCESS_T& map = g_pmdMapAccess;
    const auto result = Run([&] {
        pmd_Open(&cfg);
        EXPECT_TRUE(map.powerInfo[PMD_POWER_LCD]);
        EXPECT_FALSE(map.powerInfo[PMD_POWER_CAMERA]);
        EXPECT_EQ(map.levelInfo[PMD_LEVEL_KEYPAD], 2u);
        EXPECT_EQ(map.levelInfo[PMD_LEVEL_LCD], 0u);

        pmd_EnablePower(PMD_POWER_CAMERA, TRUE);
        pmd_EnablePower(PMD_POWER_LCD, FALSE);
        pmd_SetLevel(PMD_LEVEL_LCD, 9);              // lit as 7, recorded as asked
        pmd_SetLevel(PMD_LEVEL_KEYPAD, 0);
        EXPECT_TRUE(map.powerInfo[PMD_POWER_CAMERA]);
        EXPECT_FALSE(map.powerInfo[PMD_POWER_LCD]);
        EXPECT_EQ(map.levelInfo[PMD_LEVEL_LCD], 9u);
        EXPECT_EQ(map.levelInfo[PMD_LEVEL_KEYPAD], 0u);
        // The screen lit once the driver is open: the charger's state shows the high activity.
        EXPECT_FALSE(map.chargerState->highActivityState);
        pmd_EnablePower(PMD_POWER_LCD, TRUE);
        EXPECT_TRUE(map.chargerState->highActivityState);

        // Opened again, the record starts over from the board's start states.
        pmd_Open(&cfg);
        EXPECT_FALSE(map.powerInfo[PMD_POWER_CAMERA]);
        EXPECT_EQ(map.levelInfo[PMD_LEVEL_LCD], 0u);
        EXPECT_EQ(map.levelInfo[PMD_LEVEL_KEYPAD], 2u);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

TEST_F(MapRecordTest, RegistersTheRecordWithoutAVersion)
{
    hal_MapEngineOpen();
    pmd_RegisterYourself();
    const HAL_MAP_MODULE_T& pmd = g_halMapTable.modules[HAL_MAP_ID_PMD];
    EXPECT_EQ(pmd.version, nullptr);
    ASSERT_EQ(pmd.access, &g_pmdMapAccess);
    EXPECT_EQ(static_cast<const PMD_MAP_ACCESS_T*>(pmd.access)->chargerState, &g_pmdChargerState);
}

}  // namespace
