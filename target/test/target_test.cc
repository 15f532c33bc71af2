/*
 * Checks the keypad lookups, the choice of PSRAM configuration and the factory-area functions. The
 * keypad test calls plain functions, while the others run on the StartTest fixture. There
 * start_doubles::g plays the factory store: a byte array holds the record, two flags make reads or
 * writes fail, and a counter shows whether the store was used. Station tests place data in the
 * array at literal offsets, call the functions and read the words back, so a moved offset in the
 * code shows up as a failure.
 */
#include <cstring>

#include "boot_sector_drv.h"
#include "sim/models/misc_models.h"
#include "start_fixture.h"
#include "tgt_keys.h"
#include "tgt_memd_cfg.h"
#include "tgt_station.h"

namespace {

struct KeyCodeCase { const char* what; UINT8 key; UINT8 code; };
const KeyCodeCase kKeyCodes[] = {
    {"the star key at index 0",     0,   '*'},
    {"the hash key at index 16",    16,  '#'},
    {"index 33",                    33,  91},
    {"an index with no key",        5,   TGT_KEY_NONE},
    {"the last index",              63,  TGT_KEY_NONE},
    {"one past the map",            64,  64},
    {"the on/off key",              255, 80},
};

TEST(TargetKeys, KeyCodesByIndexAndIndexesByCode)
{
    for (const KeyCodeCase& c : kKeyCodes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tgt_GetKeyCode(c.key), c.code);
    }
    EXPECT_EQ(tgt_GetKeyMapIndex('0'), 8);
    EXPECT_EQ(tgt_GetKeyMapIndex('M'), 27);
    EXPECT_EQ(tgt_GetKeyMapIndex('Q'), TGT_KEY_INDEX_NONE);
    const UINT8* list = nullptr;
    UINT32 count = 0;
    tgt_GetBootDownloadKeyList(&list, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0], 48);
    EXPECT_EQ(list[1], 77);
    tgt_GetBootUsbDownloadKeyList(&list, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0], 77);
}

// Regression: the boot-sector structure's ramId indexed the board's five RAM configurations
// unchecked; SRAM nobody initialised can hold any id.
TEST_F(StartTest, RamConfigurationFollowsTheBootSectorsRamIdWithinTheTable)
{
    // Entry 3 is the first whose time word differs from entry 0's, so the test can tell a real
    // selection from the fallback that 200 gets.
    g_bootBootSectorStruct.ramId = 3;
    EXPECT_EQ(tgt_GetMemdRamConfig()->csConfig.time, 0x10080008u);
    g_bootBootSectorStruct.ramId = 200;
    EXPECT_EQ(tgt_GetMemdRamConfig()->csConfig.time, 0x11080108u);
    UINT16 count = 0;
    EXPECT_EQ(tgt_GetDDRConfig(&count)[3].vcore, 0x8C);
    EXPECT_EQ(count, 4u);
    // Stops the test here if there are no events, because back() needs at least one.
    ASSERT_FALSE(chip.Model<sim::DebugHostModel>().Events().empty());
    // This 4 is the event word tgt_GetDDRConfig sends, not the table's size, which happens to be
    // equal.
    EXPECT_EQ(chip.Model<sim::DebugHostModel>().Events().back().word, 4u);
}

class StationTest : public StartTest {
protected:
    // Copies the name without a terminator and leaves the rest of the 12 bytes as they were; a
    // longer name would run into the next station's.
    void SetName(UINT8 id, const char* name)
    {
        std::memcpy(&start_doubles::g.factory[252 + 12 * id], name, std::strlen(name));
    }
    UINT16 Word(UINT32 offset) { UINT16 w; std::memcpy(&w, &start_doubles::g.factory[offset], 2); return w; }
};

TEST_F(StationTest, StationBitsAreSetAndClearedByIndex)
{
    // 14 is the highest station, and 15 below is the first one refused.
    EXPECT_TRUE(tgt_SyncSetStationPassedByID(14, TRUE));
    EXPECT_TRUE(tgt_SyncSetStationPerformedByID(0, TRUE));
    EXPECT_EQ(Word(434), 1u << 14);
    EXPECT_EQ(Word(432), 1u);
    EXPECT_TRUE(tgt_SyncSetStationPassedByID(14, FALSE));
    EXPECT_EQ(Word(434), 0u);
    const int accesses = start_doubles::g.factoryAccesses;
    EXPECT_FALSE(tgt_SyncSetStationPassedByID(15, TRUE));
    EXPECT_EQ(start_doubles::g.factoryAccesses, accesses);           // the factory area is not touched
    // The read still works here, so the FALSE comes from the write; with the next flag set the
    // read fails first.
    start_doubles::g.factoryWriteFails = true;
    EXPECT_FALSE(tgt_SyncSetStationPerformedByID(1, TRUE));
    start_doubles::g.factoryReadFails = true;
    EXPECT_FALSE(tgt_SyncSetStationPerformedByID(1, TRUE));
}

TEST_F(StationTest, StationsAreFoundByNamePrefix)
{
    SetName(0, "RF CAL");
    SetName(4, "FINAL TEST");
    UINT8 empty[] = "";
    UINT8 final[] = "FINAL";
    UINT8 absent[] = "AUDIO";
    // Its first ten characters are station 4's whole name, yet it must not match.
    UINT8 tooLong[] = "FINAL TEST 123";       // longer than a station's 12 bytes
    EXPECT_EQ(tgt_SyncGetStationIDByName(empty), 0);
    EXPECT_EQ(tgt_SyncGetStationIDByName(final), 4);
    EXPECT_EQ(tgt_SyncGetStationIDByName(absent), TGT_STATION_NONE);
    EXPECT_EQ(tgt_SyncGetStationIDByName(tooLong), TGT_STATION_NONE);
    EXPECT_TRUE(tgt_SyncSetStationPerformedAndPassedByName(final, TRUE, FALSE));
    EXPECT_EQ(Word(432), 1u << 4);
    EXPECT_EQ(Word(434), 0u);
    // The id is 15 here, so neither word is written.
    EXPECT_FALSE(tgt_SyncSetStationPerformedAndPassedByName(absent, TRUE, TRUE));
    start_doubles::g.factoryReadFails = true;
    EXPECT_EQ(tgt_SyncGetStationIDByName(final), TGT_STATION_NONE);
}

TEST_F(StationTest, ImeiSvAndFlagsCheckTheirArgumentsAndAFailedReadIsFatal)
{
    // The first byte of SIM 3's IMEISV, at offset 31.
    start_doubles::g.factory[4 + 9 * 3] = 0x35;
    UINT8 imeiSv[TGT_IMEISV_SIZE] {};
    EXPECT_EQ(tgt_GetImeiSv(3, imeiSv), 0);
    EXPECT_EQ(imeiSv[0], 0x35);
    EXPECT_EQ(tgt_GetImeiSv(4, imeiSv), 2);
    EXPECT_EQ(tgt_GetImeiSv(0, nullptr), 1);
    EXPECT_EQ(tgt_SyncGetStationPassed(nullptr), 1);
    EXPECT_EQ(tgt_SyncSetStationPerformed(nullptr), 1);
    UINT8 name[TGT_STATION_NAME_SIZE];
    EXPECT_EQ(tgt_SyncGetStationName(15, name), 2);
    start_doubles::g.factoryReadFails = true;
    EXPECT_STOPPED_AT(Run([] { UINT8 b[9]; (void)tgt_GetImeiSv(0, b); }), "FACTORY_ReadField fail.");
    EXPECT_STOPPED_AT(Run([] { UINT16 w; (void)tgt_SyncGetStationPassed(&w); }), "FACTORY_SyncReadBlock fail.");
    // Reads still fail too, but WriteFlags does no read, so the assertion is the write's.
    start_doubles::g.factoryWriteFails = true;
    EXPECT_STOPPED_AT(Run([] { UINT16 w = 1; (void)tgt_SyncSetStationPassed(&w); }), "FACTORY_SyncWriteBlock fail.");
}

}  // namespace
