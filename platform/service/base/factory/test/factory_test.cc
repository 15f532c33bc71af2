// The factory area: the ring of records over the two halves, which record wins at start,
// field access by offset, and when a write reaches the flash.
#include <gtest/gtest.h>

#include "factory_fixture.h"

namespace {

// The tests drive the module inside a simulated run, then compare the raw blocks and the list of
// erases with what the ring should have produced. Boot gives "vfs_async" a handle, so a write
// waits in the posted queue until RunPosted, which WriteMarker calls itself. The marker, a number
// at the start of supplementary, tells which record was found. The halves start at 0x3FE000 and
// 0x3FF000.
constexpr std::uint32_t kFirstHalf = FACTORY_AREA_OFFSET;
constexpr std::uint32_t kSecondHalf = FACTORY_AREA_OFFSET + 0x1000;

TEST_F(FactoryTest, ABlankAreaReadsAsErasedAndItsFirstRecordGoesToBlockZeroWithoutAnErase)
{
    InRun([this] {
        Boot();
        UINT8 all[FACTORY_BLOCK_SIZE];
        ASSERT_EQ(FACTORY_ReadField(0, sizeof all, all), 0);
        for (UINT8 b : all) { ASSERT_EQ(b, 0xFF); }
        WriteMarker(1);
        // PrepareHalf looks at both halves before the first record, but finds every byte 0xFF and
        // leaves them alone.
        EXPECT_EQ(Erases(), std::vector<std::uint32_t>{});
    });
    EXPECT_TRUE(BlockValid(0));
    EXPECT_EQ(Block(0).sequence, 0u);
    for (UINT32 b = 1; b < FACTORY_BLOCK_COUNT; ++b) { EXPECT_TRUE(factory::Erased(Block(b))) << b; }
}

TEST_F(FactoryTest, RecordsGoRoundTheRingAndAHalfIsErasedOnlyWhenTheOtherHoldsTheNewest)
{
    struct Step { UINT32 block; UINT32 sequence; std::vector<std::uint32_t> erases; };
    // Write number i, from 0, lands in block i % 8 with sequence 2 * i: i = 12 gives block 4 and
    // sequence 24. Fourteen writes reach the erase of each half once.
    const Step kSteps[] = {
        {0, 0, {}}, {1, 2, {}}, {2, 4, {}}, {3, 6, {}},
        {4, 8, {}},                   // the second half is still blank
        {5, 10, {}}, {6, 12, {}}, {7, 14, {}},
        {0, 16, {kFirstHalf}},        // the newest in block 7: the first half goes
        {1, 18, {}}, {2, 20, {}}, {3, 22, {}},
        {4, 24, {kSecondHalf}},
        {5, 26, {}},
    };
    InRun([&] {
        Boot();
        UINT32 n = 0;
        for (const Step& s : kSteps) {
            SCOPED_TRACE(::testing::Message() << "write " << n);
            const std::size_t before = Erases().size();
            WriteMarker(++n);
            const std::vector<std::uint32_t> all = Erases();
            // Erases() accumulates over the run, so just the entries added by this write are
            // compared.
            EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + before, all.end()), s.erases);
            EXPECT_TRUE(BlockValid(s.block));
            EXPECT_EQ(Block(s.block).sequence, s.sequence);
            // The marker's low byte comes first in the little-endian record, and n stays below
            // 256.
            EXPECT_EQ(Block(s.block).supplementary[0], n);
        }
        // Loading again drops the working copy, so the marker has to come from block 5, whose
        // sequence 26 beats the older 12 and 14 in blocks 6 and 7.
        ASSERT_EQ(FACTORY_Init(), 0);
        EXPECT_EQ(Marker(), n) << "the newest record wins at the next start";
    });
}

TEST_F(FactoryTest, TheValidRecordWithTheHighestSequenceWinsAndEveryOtherBlockIsReported)
{
    auto odd = Record(9, 90);                                  // CRC right, sequence odd
    auto badMagic = Record(20, 91);
    badMagic.version = 0xFAC00201;
    // Sealed again, so the version alone is the reason for refusal.
    badMagic.crc = vds_CRC32(&badMagic, FACTORY_CRC_LENGTH);
    badMagic.crcInverted = ~badMagic.crc;
    auto badInverse = Record(22, 92);
    // One flipped bit leaves the CRC itself right and breaks just the comparison with its inverse.
    badInverse.crcInverted ^= 1;
    auto torn = Record(24, 93);
    // The cut half includes sequence and both CRC words, which therefore read as 0xFFFFFFFF.
    std::memset(reinterpret_cast<UINT8*>(&torn) + 512, 0xFF, 512);   // a program cut halfway
    Put(0, Record(6, 60));
    Put(1, odd);
    Put(2, badMagic);
    Put(3, badInverse);
    Put(5, Record(8, 80));
    Put(6, torn);
    Put(7, Record(8, 81));                                     // as new as block 5: the lower block wins
    InRun([this] {
        Boot();
        EXPECT_EQ(Marker(), 80u);
        EXPECT_EQ(g_factory_info.cur_index, 5u);
        for (int b : {1, 2, 3, 6}) {
            EXPECT_TRUE(os_doubles::Traced("block " + std::to_string(b) + " holds no valid record")) << b;
        }
        EXPECT_FALSE(os_doubles::Traced("block 4 ")) << "an erased block is free, not damaged";
        // Block 6 is neither valid nor free: the next record passes over it.
        WriteMarker(100);
        // Block 7 holds a valid record and is not free either, so the second half is used up and
        // the first is erased for block 0.
        EXPECT_EQ(Erases(), std::vector<std::uint32_t>{kFirstHalf});
        ASSERT_EQ(FACTORY_Init(), 0);
        EXPECT_EQ(Marker(), 100u);
        EXPECT_EQ(g_factory_info.cur_index, 0u);
        // Continues from the winner's 8, not from the higher sequences of the refused records.
        EXPECT_EQ(Block(0).sequence, 10u);
    });
}

TEST_F(FactoryTest, FieldsOutsideTheRecordOrWithoutABufferAreRefusedAndChangeNothing)
{
    InRun([] {
        Boot();
        WriteMarker(7);
        UINT8 buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        struct Case { const char* what; UINT32 offset; UINT32 size; UINT8* buff; INT32 rc; };
        // The limits around 1024: 1020 + 4 just fits. 0xFFFFFFFF + 2 would wrap to 1 and look
        // valid as a sum, so Check compares the offset with 1024 - 2 instead.
        const Case kCases[] = {
            {"the last four bytes", 1020, 4, buf, 0},
            {"one byte beyond", 1021, 4, buf, ERR_FACTORY_PARAM},
            {"the whole record", 0, 1024, nullptr, ERR_FACTORY_PARAM},
            {"larger than the record", 0, 1025, buf, ERR_FACTORY_PARAM},
            {"an offset that wraps", 0xFFFFFFFF, 2, buf, ERR_FACTORY_PARAM},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(FACTORY_ReadField(c.offset, c.size, c.buff), c.rc);
            // The accepted case is tried as a read alone, since a write would change the working
            // copy.
            if (c.rc == 0) { continue; }
            const FACTORY_BLOCK_T before = g_factory_info.rw_data;
            EXPECT_EQ(FACTORY_WriteField(c.offset, c.size, c.buff), c.rc);
            EXPECT_EQ(FACTORY_SyncWriteField(c.offset, c.size, c.buff), c.rc);
            EXPECT_EQ(std::memcmp(&before, &g_factory_info.rw_data, sizeof before), 0);
            // WriteMarker has already run its own write-back, so an entry here would come from a
            // refused write.
            EXPECT_TRUE(os_doubles::g.posted.empty());
        }

        g_factory_info.has_init = 0;
        EXPECT_EQ(FACTORY_ReadField(0, 4, buf), ERR_FACTORY_NOT_INIT);
        EXPECT_EQ(FACTORY_WriteField(0, 4, buf), ERR_FACTORY_NOT_INIT);
        EXPECT_EQ(FACTORY_SyncWriteField(0, 4, buf), ERR_FACTORY_NOT_INIT);
        EXPECT_TRUE(os_doubles::g.posted.empty());
    });
}

TEST_F(FactoryTest, ASyncWriteIsOnTheFlashWhenItReturnsAndABurstOfWritesMakesOneRecord)
{
    InRun([] {
        Boot();
        UINT16 passed = 0x0003;
        // RunPosted is not called here: the record reaches block 0 through the wait inside
        // FACTORY_SyncWriteField.
        ASSERT_EQ(FACTORY_SyncWriteField(offsetof(FACTORY_BLOCK_T, stationPassed), 2, reinterpret_cast<UINT8*>(&passed)), 0);
        EXPECT_EQ(Block(0).stationPassed, 0x0003);

        // Three one-byte changes share the working copy and one pending write-back, so block 1
        // receives them together and block 2 stays free.
        for (UINT8 i = 1; i <= 3; ++i) { ASSERT_EQ(FACTORY_WriteField(kMarker + i, 1, &i), 0); }
        EXPECT_TRUE(factory::Erased(Block(1))) << "not written before vfs_async runs";
        EXPECT_EQ(os_doubles::RunPosted(), 1);
        EXPECT_EQ(Block(1).supplementary[3], 3);
        EXPECT_TRUE(factory::Erased(Block(2)));

        g_vfs_async_handle = 0;   // early in the bring-up: written on the caller's task
        UINT8 early = 9;
        ASSERT_EQ(FACTORY_WriteField(kMarker, 1, &early), 0);
        EXPECT_EQ(Block(2).supplementary[0], 9);
    });
}

TEST_F(FactoryTest, AProgramThatFailsStopsTheSystem)
{
    using Fault = sim::SpiFlashModel::Fault;
    // ProgramBlock detects the two faults differently, by the driver's result and by comparing the
    // flash with the record afterwards, but both end in the same assert.
    for (Fault fault : {Fault::Reported, Fault::WrongBits}) {
        SCOPED_TRACE(static_cast<int>(fault));
        EraseOnHost(FACTORY_AREA_OFFSET, FACTORY_AREA_SIZE);
        const sim::RunResult r = RunAfterPowerCycle([fault] {
            Boot();
            // Injected after Boot, so that the load is undisturbed; on the erased area the write
            // needs no erase before its program.
            sim::Chip::Current().Model<sim::SpiFlashModel>().InjectFault({.afterOps = 1, .fault = fault, .seed = 3});
            WriteMarker(1);
        });
        EXPECT_FATAL(r, "flush:FACT_STATUS_ERROR.");
    }
}

}  // namespace
