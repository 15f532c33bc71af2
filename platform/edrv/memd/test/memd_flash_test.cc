// The flash driver's direct path: sector map, sector erase, reads and writes by offset.
#include <gtest/gtest.h>

#include <cstring>

#include "flash_fixture.h"
#include "hal_map_engine.h"
#include "memd_m.h"

namespace {

using Model = sim::SpiFlashModel;

// Needs no opened flash, because the lookup works on the constant table alone. The rows cover both
// sector sizes, an address inside a big sector, and the end of the flash, which yields size 0
// without an assert.
TEST(MemdSectorLimits, FollowTheMapWithSmallSectorsOffTheBigBoundaries)
{
    struct Case { std::uint32_t address, start, end, size; };
    const Case kCases[] = {
        {0x3F6000, 0x3F6000, 0x3F7000, 0x1000},   // the user-data area: 4 KB sectors
        {0x3F0000, 0x3F0000, 0x3F1000, 0x1000},   // the first of the 16 small sectors
        {0x10000, 0x10000, 0x20000, 0x10000},     // 64 KB-aligned below 0x3F0000
        {0x10800, 0x10000, 0x11000, 0x1000},      // inside a big sector, not on its boundary
        {0x400000, 0x400000, 0x400000, 0},        // the end of the flash
    };
    for (const Case& c : kCases) {
        // 1 is not a limit in any row, so an output that was never written would be noticed.
        std::uint32_t start = 1;
        std::uint32_t end = 1;
        EXPECT_EQ(memd_FlashGetSectorLimits(c.address, &start, &end), c.size) << std::hex << c.address;
        EXPECT_EQ(start, c.start) << std::hex << c.address;
        EXPECT_EQ(end, c.end) << std::hex << c.address;
    }
}

// The area starts at 0x3F6000 and is 0x4000 long, so it ends at 0x3FA000, where the calibration
// region begins.
TEST(MemdUserField, IsTheAreaBeforeTheCalibration)
{
    std::uint32_t base = 0, size = 0, sector = 0, block = 0;
    memd_FlashGetUserFieldInfo(&base, &size, &sector, &block);
    EXPECT_EQ(base, 0x3F6000u);
    EXPECT_EQ(size, 0x4000u);
    EXPECT_EQ(sector, 4096u);
    EXPECT_EQ(block, 512u);
}

class MemdFlashTest : public FlashTest {};

// Checks the bytes on both sides of each erased range, so an erase that is too short or too long
// shows up.
TEST_F(MemdFlashTest, ErasesWholeSectorsUpToTheEnd)
{
    // Clears 0x10000 to 0x40000, one big sector more than is erased, and below it 0x3EF000 to
    // 0x3F2000, which leaves cleared bytes before and after the small sector.
    std::memset(Flash() + 0x10000, 0x00, 0x30000);
    std::memset(Flash() + 0x3EF000, 0x00, 0x3000);
    MEMD_ERR_T small = MEMD_ERR_ERASE, big = MEMD_ERR_ERASE;
    sim::RunResult r = RunOpened([&] {
        // An end of 0 means just the sector at the start address. 0x3F0000 is 64 KB-aligned but
        // lies in the run of small sectors, so 4 KB go.
        small = memd_FlashErase(0x3F0000, 0);
        big = memd_FlashErase(0x10000, 0x30000);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(small, MEMD_ERR_NO);
    EXPECT_EQ(big, MEMD_ERR_NO);
    EXPECT_EQ(Flash()[0x3EFFFF], 0x00);
    EXPECT_EQ(Flash()[0x3F0000], 0xFF);
    EXPECT_EQ(Flash()[0x3F0FFF], 0xFF);
    EXPECT_EQ(Flash()[0x3F1000], 0x00);
    EXPECT_EQ(Flash()[0x2FFFF], 0xFF);
    EXPECT_EQ(Flash()[0x30000], 0x00);
    int bigErases = 0;
    for (const Model::Command& c : Model().Commands()) { bigErases += c.opcode == 0xD8; }
    // 0x10000 to 0x30000 is two big sectors, hence two such commands; the 4 KB erase uses another
    // opcode.
    EXPECT_EQ(bigErases, 2);
    EraseOnHost(0x10000, 0x30000);
    EraseOnHost(0x3EF000, 0x3000);
}

TEST_F(MemdFlashTest, RefusesAStartInsideASector)
{
    // The sector found for 0x10800 starts at 0x10000, which differs from the address given, so the
    // range is refused.
    EXPECT_FATAL(RunOpened([] { (void)memd_FlashErase(0x10800, 0); }), "not a run of whole sectors");
    EXPECT_TRUE(ProgramsAndErases().empty());
}

// A 64 KB sector starting at `start` reaches past an end that is a small-sector boundary; the
// walk used to go on to the end of the flash.
TEST_F(MemdFlashTest, RefusesARangeThatWholeSectorsWouldOverrun)
{
    // Clearing the whole sector makes an erase visible. The lookup for 0x390000 ends at 0x3A0000,
    // beyond the requested 0x392000, so the walk must stop before any command is sent.
    std::memset(Flash() + 0x390000, 0x00, 0x10000);
    EXPECT_FATAL(RunOpened([] { (void)memd_FlashErase(0x390000, 0x392000); }), "not a run of whole sectors");
    EXPECT_TRUE(ProgramsAndErases().empty());
    EXPECT_EQ(Flash()[0x3A0000 - 1], 0x00);
    EraseOnHost(0x390000, 0x10000);
}

TEST_F(MemdFlashTest, WritesAndReadsByOffset)
{
    // The target has to be erased first, since programming can only turn 1 bits into 0.
    EraseOnHost(0x200000, 0x1000);
    const std::uint8_t data[5] = {9, 8, 7, 6, 5};
    std::uint8_t back[5] = {};
    std::uint32_t written = 0, read = 0;
    MEMD_ERR_T w = MEMD_ERR_WRITE, rd = MEMD_ERR_WRITE;
    sim::RunResult r = RunOpened([&] {
        // The five bytes cross a 256-byte page boundary: two lie before 0x200100 and three from
        // there on. A program command on SPI NOR flash stays within one page, so the data must
        // arrive intact across the split.
        w = memd_FlashWrite(0x2000FE, sizeof data, &written, data);
        rd = memd_FlashRead(0x2000FE, sizeof back, &read, back);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(w, MEMD_ERR_NO);
    EXPECT_EQ(rd, MEMD_ERR_NO);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(0, std::memcmp(back, data, sizeof data));
}

// A program or erase the part reports failed: the write leaves the written size alone.
TEST_F(MemdFlashTest, AFailureThePartReportsComesBackAsTheErrorOfTheCall)
{
    EraseOnHost(0x200000, 0x1000);
    const std::uint8_t data[5] = {9, 8, 7, 6, 5};
    // An arbitrary value that is not the write's size, so any update of the output would show.
    std::uint32_t written = 77;
    MEMD_ERR_T w = MEMD_ERR_NO, e = MEMD_ERR_NO;
    sim::RunResult r = RunOpened([&] {
        // Both faults are set up before the calls, at successive operations, so that the write and
        // the erase each meet one.
        Model().InjectFault({.afterOps = 1, .fault = Model::Fault::Reported, .seed = 1});
        Model().InjectFault({.afterOps = 2, .fault = Model::Fault::Reported, .seed = 1});
        w = memd_FlashWrite(0x2000FE, sizeof data, &written, data);
        e = memd_FlashErase(0x200000, 0);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(w, MEMD_ERR_WRITE);
    EXPECT_EQ(written, 77u);
    EXPECT_EQ(e, MEMD_ERR_ERASE);
}

TEST_F(MemdFlashTest, AReadPastTheFlashIsFatal)
{
    std::uint8_t buffer[16];
    std::uint32_t read = 0;
    // Only 8 bytes remain from 0x3FFFF8 to the end at 0x400000, and 16 are asked for. The start
    // alone is valid; the size is what makes this fatal.
    EXPECT_FATAL(RunOpened([&] { (void)memd_FlashRead(0x3FFFF8, sizeof buffer, &read, buffer); }), "outside the flash");
}

TEST_F(MemdFlashTest, RegistersItsVersionWithTheMapEngine)
{
    hal_MapEngineOpen();
    memd_RegisterYourself();
    const HAL_MAP_MODULE_T& memd = g_halMapTable.modules[HAL_MAP_ID_MEMD];
    ASSERT_NE(memd.version, nullptr);
    EXPECT_STREQ(memd.version->string, "MEMD for flsh_spi32m Branch: none");
    // The engine hands back the access record as an untyped pointer, so the test casts it to the
    // type memd registered before reading a field.
    EXPECT_EQ(static_cast<const MEMD_MAP_ACCESS_T*>(memd.access)->userBase, 0x3F6000u);
}

}  // namespace
