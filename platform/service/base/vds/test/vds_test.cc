// The VDS store on the simulated flash: start-up over an erased area, rewrites that collect,
// restarts, blocks that fail their check, a scan that fails, a failing erase, the write cache,
// the flush task's collections in steps, the power-down flush, and power cuts at every program
// and erase of writes, collections and cache flushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "drv_flash.h"
#include "flash_fixture.h"
#include "hal_comregs.h"
#include "hal_critical_section.h"
#include "hal_tcu.h"
#include "hal_timers.h"
#include "sim/models/intc_model.h"
#include "sim/models/timer_model.h"
#include "sys_irq.h"
#include "vds.h"
#include "vds_cache.h"

namespace {

constexpr std::uint32_t kArea = 0x3F6000, kAreaSize = 0x4000, kSector = 4096;
constexpr UINT32 kBlocks = 20;       // 7 blocks a sector, 3 sectors, 1 reserved

DSM_CONFIG_T Board()
{
    DSM_CONFIG_T cfg {};
    cfg.dsmPartitionNumber = 2;
    cfg.dsmPartitionInfo[0] = {"VDS0", DSM_MEM_DEV_FLASH, DSM_CHECK_LEVEL_1, 3, 1, DSM_MODULE_FS_ROOT};
    cfg.dsmPartitionInfo[1] = {"MMC0", DSM_MEM_DEV_TFLASH, DSM_CHECK_LEVEL_3, 0, 0, DSM_MODULE_FS};
    return cfg;
}

// A block's bytes, in a fixed array: the power-cut campaigns leave their bodies' frames on the
// simulated processor's stack unwound, so what those hold must own no heap memory.
using Block = std::array<UINT8, 512>;

Block Content(UINT32 vbn, UINT32 version)
{
    Block b;
    for (UINT32 i = 0; i < b.size(); ++i) { b[i] = UINT8(vbn * 31 + version * 7 + i); }
    return b;
}

constexpr Block kZeros {};   // what a block never written reads

std::uint32_t Word(const std::uint8_t* p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }

class VdsTest : public FlashTest {
protected:
    VdsTest() { EraseOnHost(kArea, kAreaSize); }

    static void Init() { const DSM_CONFIG_T cfg = Board(); ASSERT_EQ(VDS_InitWith(&cfg), 0); }
    static Block Read(UINT32 vbn, INT32* result = nullptr)
    {
        Block b {};
        const INT32 r = VDS_ReadBlock(0, vbn, b.data());
        if (result != nullptr) { *result = r; }
        return b;
    }
    // Live descriptors of a virtual block on the flash, by version.
    static std::vector<std::uint32_t> LiveCopies(UINT32 vbn)
    {
        std::vector<std::uint32_t> versions;
        for (std::uint32_t s = 0; s < 4; ++s) {
            const std::uint8_t* sec = Flash() + kArea + s * kSector;
            if (Word(sec) != VDS_MAGIC) { continue; }
            for (int i = 0; i < 7; ++i) {
                const std::uint8_t* d = sec + 68 + 16 * i;
                if (d[0] == 0x00 && d[1] == 0xFF && (d[2] | d[3] << 8) == int(vbn)) { versions.push_back(Word(d + 4)); }
            }
        }
        return versions;
    }
    // Eighteen writes that leave the partition three free positions; the contents they leave.
    std::vector<Block> FillToThreeFree()
    {
        std::vector<Block> image(kBlocks, kZeros);
        EXPECT_EQ(RunOpened([&] {
            Init();
            for (UINT32 k = 0; k < 18; ++k) {
                const UINT32 vbn = k < 12 ? k : k % 3;
                ASSERT_EQ(VDS_WriteBlock(0, vbn, Content(vbn, k).data()), 0);
                image[vbn] = Content(vbn, k);
            }
        }).reason, sim::StopReason::Returned);
        return image;
    }
};

TEST(VdsCrcTest, KnownValues)
{
    EXPECT_EQ(vds_CRC32("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(vds_CRC32("", 0), 0u);
}

TEST_F(VdsTest, FlashInfoIsTheAreaTheDriverMaps)
{
    ASSERT_EQ(RunOpened([&] {
        VDS_FLASH_INFO info;
        std::memset(&info, 0xA5, sizeof info);
        ASSERT_EQ(VDS_GetFlashInfo(&info), 0);
        EXPECT_TRUE(info.bHasInit);
        EXPECT_EQ(info.iFlashStartAddr, kArea);
        EXPECT_EQ(info.iFlashSectorSize, kSector);
        EXPECT_EQ(info.iNrSector, kAreaSize / kSector);
        EXPECT_EQ(VDS_GetFlashInfo(nullptr), ERR_VDS_PARAM);
    }).reason, sim::StopReason::Returned);
}

TEST_F(VdsTest, ErasedAreaComesUpFormattedWithASpare)
{
    ASSERT_EQ(RunOpened([&] {
        Init();
        UINT32 blocks = 0, size = 0, handle = 9;
        ASSERT_EQ(VDS_Open("vds0", &handle), 0);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(VDS_Open("MMC0", &handle), ERR_VDS_NO_PARTITION);
        ASSERT_EQ(VDS_GetPartitionInfo(0, &blocks, &size), 0);
        EXPECT_EQ(blocks, kBlocks);
        EXPECT_EQ(size, 512u);
        EXPECT_EQ(Read(5), kZeros);      // never written
        EXPECT_EQ(VDS_WriteBlock(0, kBlocks, Content(0, 0).data()), ERR_VDS_PARAM);
    }).reason, sim::StopReason::Returned);
    int free = 0, current = 0, remain = 0;
    for (std::uint32_t s = 0; s < 4; ++s) {
        const std::uint32_t status = Word(Flash() + kArea + s * kSector + 4);
        free += status == VDS_SECT_FREE;
        current += status == VDS_SECT_CURRENT;
        remain += status == VDS_SECT_REMAIN && Word(Flash() + kArea + s * kSector) == 0xFFFFFFFF;
    }
    EXPECT_EQ(free, 2);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(remain, 1);
}

// One block written one time more than the partition holds: collections run, one live copy
// with the highest version remains, and a restart finds every block again.
TEST_F(VdsTest, RewritesCollectAndSurviveARestart)
{
    ASSERT_EQ(RunOpened([&] {
        Init();
        for (UINT32 v = 0; v < 4; ++v) { ASSERT_EQ(VDS_WriteBlock(0, v, Content(v, 0).data()), 0); }
        for (UINT32 k = 0; k <= kBlocks; ++k) { ASSERT_EQ(VDS_WriteBlock(0, 7, Content(7, k).data()), 0) << k; }
        EXPECT_EQ(Read(7), Content(7, kBlocks));
    }).reason, sim::StopReason::Returned);
    EXPECT_EQ(LiveCopies(7).size(), 1u);
    EXPECT_GT(vds_ErasedBytes(), 0u);
    ASSERT_EQ(RunAfterPowerCycle([&] {
        Init();
        EXPECT_EQ(Read(7), Content(7, kBlocks));
        for (UINT32 v = 0; v < 4; ++v) { EXPECT_EQ(Read(v), Content(v, 0)) << v; }
    }).reason, sim::StopReason::Returned);
}

// A block whose data no longer matches its check is an error for that block; the rest reads.
TEST_F(VdsTest, BlockThatFailsItsCheckIsAnErrorNotAStop)
{
    ASSERT_EQ(RunOpened([&] {
        Init();
        ASSERT_EQ(VDS_WriteBlock(0, 1, Content(1, 0).data()), 0);
        ASSERT_EQ(VDS_WriteBlock(0, 2, Content(2, 0).data()), 0);
    }).reason, sim::StopReason::Returned);
    // A bit of block 1's data cleared behind the store's back, as a worn cell does.
    for (std::uint32_t s = 0; s < 4; ++s) {
        std::uint8_t* sec = Flash() + kArea + s * kSector;
        if (Word(sec + 4) == VDS_SECT_CURRENT) { sec[512 + 10] &= 0xFE; }
    }
    ASSERT_EQ(RunOpened([&] {
        INT32 r = 0;
        Read(1, &r);
        EXPECT_EQ(r, ERR_VDS_BAD_BLOCK);
        EXPECT_EQ(Read(2, &r), Content(2, 0));
        EXPECT_EQ(r, 0);
    }).reason, sim::StopReason::Returned);
}

// Four sectors that all claim to belong to the partition make the scan fail: the blocks that
// can be read are kept across the fresh start instead of being erased with the area.
TEST_F(VdsTest, FailedScanKeepsWhatCanBeRead)
{
    ASSERT_EQ(RunOpened([&] {
        Init();
        for (UINT32 v = 0; v < 14; ++v) { ASSERT_EQ(VDS_WriteBlock(0, v, Content(v, 1).data()), 0); }
    }).reason, sim::StopReason::Returned);
    // Every sector a full copy of a dirty one.
    std::vector<std::uint8_t> dirty;
    for (std::uint32_t s = 0; s < 4 && dirty.empty(); ++s) {
        if (Word(Flash() + kArea + s * kSector + 4) == VDS_SECT_DIRTY) { dirty = Snapshot(kArea + s * kSector, kSector); }
    }
    ASSERT_FALSE(dirty.empty());
    for (std::uint32_t s = 0; s < 4; ++s) {
        if (Word(Flash() + kArea + s * kSector + 4) != VDS_SECT_DIRTY) { Restore(kArea + s * kSector, dirty); }
    }
    ASSERT_EQ(RunAfterPowerCycle([&] {
        Init();
        for (UINT32 v = 0; v < 14; ++v) {
            INT32 r = -1;
            const Block got = Read(v, &r);
            EXPECT_EQ(r, 0);
            // The copied sector's blocks are there; the others were lost with their sectors.
            if (got != kZeros) { EXPECT_EQ(got, Content(v, 1)) << v; }
        }
        EXPECT_EQ(LiveCopies(0).size() + LiveCopies(7).size(), 1u);
    }).reason, sim::StopReason::Returned);
}

TEST_F(VdsTest, EraseOfTheWholeAreaReportsAFailure)
{
    ASSERT_EQ(RunOpened([&] {
        Model().MarkBadSector(kArea + kSector);
        EXPECT_NE(DRV_EraseAllUserDataSector(), 0);
    }).reason, sim::StopReason::Returned);
}

// Power cut at every program and erase of rewrites in a full partition, one of which collects:
// after the restart every write acknowledged before the cut reads back; the one cut reads old
// or new.
TEST_F(VdsTest, PowerCutAtEveryOperationOfWritesAndCollections)
{
    struct W { UINT32 vbn, version; };
    // Three free positions left: the stream's fourth write collects.
    const std::vector<Block> before = FillToThreeFree();
    std::vector<W> stream;
    for (UINT32 k = 18; k < 24; ++k) { stream.push_back({k % 4, k}); }
    std::size_t done = 0;
    const auto setup = [&] { Init(); };
    const auto workload = [&] {
        done = 0;
        for (const W& w : stream) {
            ASSERT_EQ(VDS_WriteBlock(0, w.vbn, Content(w.vbn, w.version).data()), 0);
            ++done;
        }
    };
    const auto check = [&] {
        Init();
        std::vector<Block> expect = before;
        for (std::size_t i = 0; i < done; ++i) { expect[stream[i].vbn] = Content(stream[i].vbn, stream[i].version); }
        for (UINT32 v = 0; v < kBlocks; ++v) {
            INT32 r = -1;
            const Block got = Read(v, &r);
            ASSERT_EQ(r, 0) << v;
            if (done < stream.size() && v == stream[done].vbn && got == Content(v, stream[done].version)) { continue; }
            EXPECT_EQ(got, expect[v]) << "block " << v << " after " << done << " writes";
        }
        // The store keeps working.
        ASSERT_EQ(VDS_WriteBlock(0, 19, Content(19, 5).data()), 0);
        EXPECT_EQ(Read(19), Content(19, 5));
    };
    CutAtEveryOperation(kArea, kAreaSize, setup, workload, check);
}

// The write cache: a block rewritten before its flush is one cached block with the last data,
// reads see it before the flash does, and a block whose data the flash already holds is dropped
// without a program. Before the cache starts, writes go straight to the flash.
TEST_F(VdsTest, CacheKeepsTheLastDataAndSkipsUnchangedBlocks)
{
    ASSERT_EQ(RunOpened([&] {
        Init();
        ASSERT_EQ(VDS_CacheWriteBlock(0, 3, Content(3, 0).data()), 0);     // not started: direct
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 0u);
        EXPECT_EQ(Read(3), Content(3, 0));
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheFlushAllowed();
        const std::size_t programs = ProgramsAndErases().size();
        ASSERT_EQ(VDS_CacheWriteBlock(0, 4, Content(4, 1).data()), 0);
        ASSERT_EQ(VDS_CacheWriteBlock(0, 4, Content(4, 2).data()), 0);
        ASSERT_EQ(VDS_CacheWriteBlock(0, 3, Content(3, 0).data()), 0);     // what the flash holds
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 2u);
        EXPECT_EQ(VDS_CacheWriteBlock(0, kBlocks, Content(0, 0).data()), ERR_VDS_PARAM);
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 2u);
        Block b {};
        ASSERT_EQ(VDS_CacheReadBlock(0, 4, b.data()), 0);
        EXPECT_EQ(b, Content(4, 2));
        EXPECT_EQ(ProgramsAndErases().size(), programs);                    // nothing on flash yet
        EXPECT_TRUE(VDS_CacheNodeIsLess());
        ASSERT_EQ(VDS_CacheFlushAll(), 0);
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 0u);
        EXPECT_EQ(VDS_CacheSkippedCount(), 1u);
        EXPECT_EQ(Read(4), Content(4, 2));
        EXPECT_EQ(LiveCopies(4).size(), 1u);
        EXPECT_EQ(LiveCopies(3).size(), 1u);
        EXPECT_EQ(os_doubles::g.cosBlocks, 0);                               // every node freed
    }).reason, sim::StopReason::Returned);
}

// The flush task: cached writes wake it (never more than four wake-ups pending, however many
// writes), each wake-up writes one block and the task wakes itself again while blocks are left;
// with nothing left it goes back to waiting. While flushing is not allowed it only waits a second.
TEST_F(VdsTest, FlushTaskWritesOneBlockPerWakeUpUntilNothingIsCached)
{
    constexpr HANDLE kTask = 0x1230;
    ASSERT_EQ(RunOpened([&] {
        Init();
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheSendFlushEvent();                        // no task yet: nothing is posted
        EXPECT_TRUE(os_doubles::g.sent.empty());
        g_htstVdsTask = kTask;
        for (UINT32 vbn = 0; vbn < 6; ++vbn) { ASSERT_EQ(VDS_CacheWriteBlock(0, vbn, Content(vbn, 1).data()), 0); }
        ASSERT_EQ(os_doubles::g.sent.size(), 4u);
        for (const os_doubles::SentEvent& e : os_doubles::g.sent) {
            EXPECT_EQ(e.task, kTask);
            EXPECT_EQ(e.id, 1u);
        }
    }).reason, sim::StopReason::Returned);
    os_doubles::g.waitsBeforeStop = 1;
    EXPECT_EQ(Run([] { VDS_CacheTaskEntry(nullptr); }).reason, sim::StopReason::Breakpoint);
    EXPECT_EQ(os_doubles::g.sleeps, (std::vector<UINT32>{16384}));   // flushing not allowed yet
    EXPECT_EQ(VDS_CacheGetBlkCnt(), 6u);

    os_doubles::g.sleeps.clear();
    os_doubles::g.waits = 0;
    os_doubles::g.waitsBeforeStop = 60;
    ASSERT_EQ(Run([] {
        VDS_CacheFlushAllowed();
        VDS_CacheTaskEntry(nullptr);
    }).reason, sim::StopReason::Breakpoint);
    // With flash suspend allowed a block's programs are queued in the flash driver and carried
    // out by the steps after it: steps 16 ticks apart, at least one per block, then idle waits.
    const std::vector<UINT32>& sleeps = os_doubles::g.sleeps;
    const auto steps = std::count(sleeps.begin(), sleeps.end(), 16u);
    EXPECT_GE(steps, 6);
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.begin() + steps, [](UINT32 t) { return t == 16; }));
    EXPECT_TRUE(std::all_of(sleeps.begin() + steps, sleeps.end(), [](UINT32 t) { return t == 32; }));
    EXPECT_LT(steps, 60);
    ASSERT_EQ(Run([&] {
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 0u);
        for (UINT32 vbn = 0; vbn < 6; ++vbn) { EXPECT_EQ(Read(vbn), Content(vbn, 1)) << vbn; }
    }).reason, sim::StopReason::Returned);
    g_htstVdsTask = 0;
}

// No memory for one more block: the write is refused with an error and what was cached stays.
TEST_F(VdsTest, CacheWithoutMemoryRefusesTheWriteAndKeepsTheRest)
{
    ASSERT_EQ(RunOpened([&] {
        Init();
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheFlushAllowed();
        os_doubles::g.cosMallocsLeft = 1;
        ASSERT_EQ(VDS_CacheWriteBlock(0, 1, Content(1, 1).data()), 0);
        EXPECT_EQ(VDS_CacheWriteBlock(0, 2, Content(2, 1).data()), ERR_VDS_CACHE_MEMORY);
        ASSERT_EQ(VDS_CacheWriteBlock(0, 1, Content(1, 2).data()), 0);      // a cached block needs none
        ASSERT_EQ(VDS_CacheFlushAll(), 0);
        EXPECT_EQ(Read(1), Content(1, 2));
        EXPECT_EQ(Read(2), kZeros);
    }).reason, sim::StopReason::Returned);
}

// Power cut at every program and erase while the flush steps of the task and then the
// power-down flush write cached blocks into a nearly full partition (one flush collects):
// after the restart every block acknowledged as flushed reads back, every other one reads its
// old or a newer data, and nothing reads as damaged.
TEST_F(VdsTest, PowerCutAtEveryOperationOfCacheFlushes)
{
    const std::vector<Block> before = FillToThreeFree();
    struct W { UINT32 vbn, version; };
    // Blocks 0 to 3 go through the task's steps, the rest through the power-down flush.
    const std::vector<W> writes {{0, 30}, {1, 31}, {0, 32}, {2, 33}, {3, 34}, {1, 35}, {4, 36}};
    constexpr std::size_t kStepped = 4;
    std::size_t acked = 0;       // writes known to be on the flash
    const auto cacheWrites = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            ASSERT_EQ(VDS_CacheWriteBlock(0, writes[i].vbn, Content(writes[i].vbn, writes[i].version).data()), 0);
        }
    };
    const auto setup = [&] {
        Init();
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheFlushAllowed();
    };
    const auto workload = [&] {
        acked = 0;
        cacheWrites(0, kStepped);
        // The task's steps, until the cache and the driver's queue are empty.
        for (int steps = 0; VDS_CacheGetBlkCnt() != 0 || DRV_CacheGetNodeCount() != 0; ++steps) {
            ASSERT_LT(steps, 200);
            ASSERT_EQ(VDS_CacheFlush(), 0);
        }
        acked = kStepped;
        cacheWrites(kStepped, writes.size());
        ASSERT_EQ(VDS_CacheFlushAll(), 0);
        acked = writes.size();
    };
    const auto check = [&] {
        Init();
        for (UINT32 v = 0; v < kBlocks; ++v) {
            Block expect = before[v];
            bool later = false;
            for (std::size_t i = 0; i < writes.size(); ++i) {
                if (writes[i].vbn != v) { continue; }
                if (i < acked) { expect = Content(v, writes[i].version); }
            }
            INT32 r = -1;
            const Block got = Read(v, &r);
            ASSERT_EQ(r, 0) << v;
            for (std::size_t i = acked; i < writes.size(); ++i) { later = later || (writes[i].vbn == v && got == Content(v, writes[i].version)); }
            if (!later) { EXPECT_EQ(got, expect) << "block " << v << " with " << acked << " writes acknowledged"; }
        }
        ASSERT_EQ(VDS_WriteBlock(0, 19, Content(19, 5).data()), 0);
        EXPECT_EQ(Read(19), Content(19, 5));
    };
    const std::vector<std::uint8_t> start = Snapshot(kArea, kAreaSize);
    CutAtEveryOperation(kArea, kAreaSize, setup, workload, check);
    // And with the power going after the power-down flush has returned.
    Restore(kArea, start);
    ASSERT_EQ(RunOpened([&] { setup(); workload(); }).reason, sim::StopReason::Returned);
    ASSERT_EQ(acked, writes.size());
    ASSERT_EQ(RunAfterPowerCycle(check).reason, sim::StopReason::Returned);
}

// The suspendable erase of the area's last sector: begun now with suspend forbidden, queued for
// the flush steps with suspend allowed; its continuation has nothing left to do. Offsets outside
// the area, and a continuation while erases are queued, stop the system.
TEST_F(VdsTest, SuspendableEraseRunsNowOrIsQueued)
{
    constexpr UINT32 kLast = kArea + kAreaSize - kSector;
    std::memset(Flash() + kLast, 0x5A, 16);
    ASSERT_EQ(RunOpened([&] {
        DRV_SuspendEnable();
        ASSERT_EQ(DRV_EraseFlashSectorFirst(kLast, 0), 0);
        EXPECT_EQ(DRV_CacheGetNodeCount(), 1u);
        EXPECT_EQ(Flash()[kLast], 0x5A);
        UINT8 b = 0;
        ASSERT_EQ(DRV_ReadFlash(kLast, &b, 1, nullptr), 0);
        EXPECT_EQ(b, 0xFF);                               // reads see the queued erase
        DRV_CacheFlush();
        EXPECT_EQ(Flash()[kLast], 0xFF);
        std::memset(Flash() + kLast, 0x5A, 16);
        DRV_SuspendDisable();
        ASSERT_EQ(DRV_EraseFlashSectorFirst(kLast, 0), 0);
        EXPECT_EQ(Flash()[kLast], 0xFF);
        EXPECT_EQ(DRV_EraseFlashSectorResume(kLast, 0), 0);
    }).reason, sim::StopReason::Returned);
    struct Stop { std::function<void()> call; const char* text; };
    const Stop stops[] = {
        {[] { (void)DRV_EraseFlashSectorFirst(kArea + kAreaSize, 0); }, "DRV_EraseFlashSectorFirst: erase addr(0x3fa000) overflow."},
        {[] { (void)DRV_EraseFlashSectorFirst(kArea - kSector, 0); }, "DRV_EraseFlashSectorFirst: erase addr(0x3f5000) overflow."},
        {[] { (void)DRV_EraseFlashSectorResume(kArea + kAreaSize, 0); }, "DRV_EraseFlashSectorResume: erase addr(0x3fa000) overflow."},
        {[] { DRV_SuspendEnable(); (void)DRV_EraseFlashSectorResume(kArea, 0); }, "DRV_EraseFlashSectorResume.addr = 0x3f6000."},
    };
    for (const Stop& stop : stops) { EXPECT_FATAL(RunOpened(stop.call), stop.text); }
}

// Cached writes that run into a full partition: the step that meets it keeps its block and
// starts a collection, the next step runs the collection with its flash work queued in the flash
// driver (the collected sector's erase among it, begun but not yet done), the steps after carry
// that work out, and then the block is written.
TEST_F(VdsTest, FlushStepThatFindsNoSpaceStartsACollectionTheNextStepRuns)
{
    const std::vector<Block> before = FillToThreeFree();
    ASSERT_EQ(RunOpened([&] {
        Init();
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheFlushAllowed();
        for (UINT32 vbn = 12; vbn < 16; ++vbn) { ASSERT_EQ(VDS_CacheWriteBlock(0, vbn, Content(vbn, 50).data()), 0); }
        const auto drain = [] {
            for (int steps = 0; DRV_CacheGetNodeCount() != 0; ++steps) {
                ASSERT_LT(steps, 200);
                ASSERT_EQ(VDS_CacheFlush(), 0);
            }
        };
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(VDS_CacheFlush(), 0);
            drain();
        }
        EXPECT_FALSE(vds_GcIsActive());
        EXPECT_EQ(VDS_CacheFlush(), ERR_VDS_NO_SPACE);
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 1u);
        EXPECT_TRUE(vds_GcIsActive());
        EXPECT_EQ(vds_GcStatus(), VDS_GC_INIT);
        drain();                                          // the full sector's new status
        EXPECT_TRUE(vds_GcIsActive());
        const std::size_t erases = ProgramsAndErases().size();
        ASSERT_EQ(VDS_CacheFlush(), 0);                   // the collection, queued
        EXPECT_FALSE(vds_GcIsActive());
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 1u);
        EXPECT_GT(DRV_CacheGetNodeCount(), 0u);
        EXPECT_EQ(ProgramsAndErases().size(), erases);   // nothing on the flash yet
        drain();
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 1u);
        const auto ops = ProgramsAndErases();
        EXPECT_TRUE(std::any_of(ops.begin() + std::ptrdiff_t(erases), ops.end(),
                                [](const sim::SpiFlashModel::Operation& op) { return op.kind == sim::SpiFlashModel::OpKind::Erase; }));
        ASSERT_EQ(VDS_CacheFlush(), 0);                   // the block, queued
        drain();
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 0u);
    }).reason, sim::StopReason::Returned);
    ASSERT_EQ(RunAfterPowerCycle([&] {
        Init();
        for (UINT32 v = 0; v < kBlocks; ++v) {
            EXPECT_EQ(Read(v), v >= 12 && v < 16 ? Content(v, 50) : before[v]) << v;
            EXPECT_LE(LiveCopies(v).size(), 1u) << v;
        }
    }).reason, sim::StopReason::Returned);
}

// The collection's steps, run at once: every result on the way to the end, the erase done at
// once without suspend; a collection that finds nothing worth collecting fails and is over.
TEST_F(VdsTest, CollectionStepsEndFinishedOrFailed)
{
    ASSERT_EQ(RunOpened([&] {
        Init();
        // Fourteen blocks fill two sectors with blocks that are all valid: nothing to collect.
        for (UINT32 v = 0; v < 14; ++v) { ASSERT_EQ(VDS_WriteBlock(0, v, Content(v, 1).data()), 0); }
        EXPECT_EQ(vds_Gc(0), ERR_VDS_NOTHING_TO_COLLECT);
        vds_GcActive(0);
        EXPECT_EQ(vds_GcExt(FALSE), ERR_VDS_GC_FAILED);
        EXPECT_EQ(vds_GcStatus(), VDS_GC_FINISH);
        vds_GcDeactive();
        EXPECT_FALSE(vds_GcIsActive());
        EXPECT_EQ(vds_GcExt(FALSE), 0);                    // nothing started: nothing done
        // Run by a flush step, a failed collection is over too: the next write starts another.
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheFlushAllowed();
        vds_GcActive(0);
        EXPECT_EQ(VDS_CacheFlush(), ERR_VDS_GC_FAILED);
        EXPECT_FALSE(vds_GcIsActive());
        // One rewrite makes a sector worth collecting.
        DRV_SuspendDisable();                             // the flash programmed at once again
        ASSERT_EQ(VDS_WriteBlock(0, 3, Content(3, 2).data()), 0);
        vds_GcActive(0);
        vds_GcActive(0);                                   // already under way: unchanged
        EXPECT_EQ(vds_GcExt(FALSE), VDS_GC_RESULT_FINISHED);
        EXPECT_EQ(vds_GcSuspendCount(), 0u);
        vds_GcDeactive();
        for (UINT32 v = 0; v < 14; ++v) { EXPECT_EQ(Read(v), Content(v, v == 3 ? 2 : 1)) << v; }
    }).reason, sim::StopReason::Returned);
    ASSERT_EQ(RunAfterPowerCycle([&] {
        Init();
        for (UINT32 v = 0; v < 14; ++v) { EXPECT_EQ(Read(v), Content(v, v == 3 ? 2 : 1)) << v; }
    }).reason, sim::StopReason::Returned);
}

// A copy whose invalidation did not reach the flash (a worn cell) is still marked live in the
// sector being collected: the collector leaves it, for the newer copy of the same version it
// would otherwise make would replace the block's current data.
TEST_F(VdsTest, CollectionLeavesAStaleCopyBehind)
{
    ASSERT_EQ(RunOpened([&] {
        Init();
        for (UINT32 v = 0; v < 7; ++v) { ASSERT_EQ(VDS_WriteBlock(0, v, Content(v, 0).data()), 0); }
        for (UINT32 v = 0; v < 6; ++v) { ASSERT_EQ(VDS_WriteBlock(0, v, Content(v, 1).data()), 0); }
        ASSERT_EQ(VDS_WriteBlock(0, 7, Content(7, 0).data()), 0);
        // The first sector: dirty, block 0's old copy at its first position.
        std::uint8_t* dirty = nullptr;
        for (std::uint32_t s = 0; s < 4; ++s) {
            std::uint8_t* sec = Flash() + kArea + s * kSector;
            if (Word(sec + 4) == VDS_SECT_DIRTY) { dirty = sec; }
        }
        ASSERT_NE(dirty, nullptr);
        ASSERT_EQ(dirty[68 + 2], 0);
        dirty[68] = 0x00;
        dirty[68 + 1] = 0xFF;
        ASSERT_EQ(vds_Gc(0), 0);
        EXPECT_EQ(Read(0), Content(0, 1));
        EXPECT_EQ(Read(6), Content(6, 0));
    }).reason, sim::StopReason::Returned);
    ASSERT_EQ(RunAfterPowerCycle([&] {
        Init();
        EXPECT_EQ(Read(0), Content(0, 1));
        EXPECT_EQ(Read(6), Content(6, 0));
    }).reason, sim::StopReason::Returned);
}

// The power-down flush: nothing cached returns at once and leaves the system as it was; with
// blocks cached it takes the flash for itself (interrupts, the frame interrupt and the BCPU's
// requests masked, the watchdog stopped), and a collection it meets erases at once.
TEST_F(VdsTest, PowerDownFlushMasksTheSystemOnlyWhenItHasWork)
{
    const std::vector<Block> before = FillToThreeFree();
    const auto arm = [] {
        hal_TimWatchDogOpen(16384 * 20);
        hwp_sysIrq->maskSet = SYS_IRQ_PULSE_FINT;
        hal_FintIrqSetMask(TRUE);
        hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, 0x0F);
        hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_1, 0xF0);
    };
    const auto frameReachesTheProcessor = [] {
        sim::IntcModel& intc = sim::Chip::Current().Model<sim::IntcModel>();
        intc.Pulse(2);
        const bool reaches = (intc.Cause() & SYS_IRQ_PULSE_FINT) != 0;
        hwp_sysIrq->pulseClear = SYS_IRQ_PULSE_FINT;
        return reaches;
    };
    ASSERT_EQ(RunOpened([&] {
        Init();
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheFlushAllowed();
        arm();
        ASSERT_EQ(VDS_CacheFlushAll(), 0);
        EXPECT_TRUE(sim::Chip::Current().Model<sim::TimerModel>().WatchdogRunning());
        EXPECT_TRUE(frameReachesTheProcessor());
        EXPECT_EQ(hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_1), 0xF0);
        EXPECT_NE(hal_SysEnterCriticalSection(), 0u);
        hal_SysExitCriticalSection(SYS_IRQ_SC_ENABLED);

        // Four blocks where three positions are left: the fourth needs a collection.
        for (UINT32 vbn = 12; vbn < 16; ++vbn) { ASSERT_EQ(VDS_CacheWriteBlock(0, vbn, Content(vbn, 60).data()), 0); }
        ASSERT_EQ(VDS_CacheFlush(), 0);                   // one block queued in the flash driver
        ASSERT_GT(DRV_CacheGetNodeCount(), 0u);
        ASSERT_EQ(VDS_CacheFlushAll(), 0);
        EXPECT_EQ(VDS_CacheGetBlkCnt(), 0u);
        EXPECT_EQ(DRV_CacheGetNodeCount(), 0u);
        EXPECT_FALSE(vds_GcIsActive());
        EXPECT_FALSE(DRV_SuspendIsEnable());
        EXPECT_FALSE(sim::Chip::Current().Model<sim::TimerModel>().WatchdogRunning());
        EXPECT_FALSE(frameReachesTheProcessor());
        EXPECT_EQ(hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0), 0);
        EXPECT_EQ(hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_1), 0);
        EXPECT_EQ(hal_SysEnterCriticalSection(), 0u);      // still masked on return
    }).reason, sim::StopReason::Returned);
    ASSERT_EQ(RunAfterPowerCycle([&] {
        Init();
        for (UINT32 v = 0; v < kBlocks; ++v) { EXPECT_EQ(Read(v), v >= 12 && v < 16 ? Content(v, 60) : before[v]) << v; }
    }).reason, sim::StopReason::Returned);
}

// Power cut at every program and erase while the flush task's steps write cached blocks into a
// nearly full partition and run the collection that needs between them: cuts land between the
// collection's steps, inside the erase it left to the flash driver and between that erase and
// the header that follows it. After the restart through the store's start every block the
// steps have put on the flash reads back, every other one reads its old or its new data, and
// the store goes on working.
TEST_F(VdsTest, PowerCutAtEveryOperationOfACollectionInSteps)
{
    const std::vector<Block> before = FillToThreeFree();
    constexpr UINT32 kFirst = 10, kCount = 6;
    std::size_t onFlash = 0;      // blocks known to be on the flash (written in order)
    const auto setup = [&] {
        Init();
        ASSERT_EQ(VDS_CacheInit(), 0);
        VDS_CacheFlushAllowed();
    };
    const auto workload = [&] {
        onFlash = 0;
        for (UINT32 vbn = kFirst; vbn < kFirst + kCount; ++vbn) { ASSERT_EQ(VDS_CacheWriteBlock(0, vbn, Content(vbn, 70).data()), 0); }
        for (int steps = 0; VDS_CacheGetBlkCnt() != 0 || DRV_CacheGetNodeCount() != 0; ++steps) {
            ASSERT_LT(steps, 400);
            const INT32 r = VDS_CacheFlush();
            ASSERT_TRUE(r == 0 || r == ERR_VDS_NO_SPACE) << r;
            if (DRV_CacheGetNodeCount() == 0) { onFlash = kCount - VDS_CacheGetBlkCnt(); }
        }
    };
    const auto check = [&] {
        Init();
        for (UINT32 v = 0; v < kBlocks; ++v) {
            INT32 r = -1;
            const Block got = Read(v, &r);
            ASSERT_EQ(r, 0) << v;
            const bool written = v >= kFirst && v < kFirst + kCount;
            if (written && v < kFirst + onFlash) {
                EXPECT_EQ(got, Content(v, 70)) << "block " << v << " with " << onFlash << " on the flash";
            } else if (!(written && got == Content(v, 70))) {
                EXPECT_EQ(got, before[v]) << "block " << v << " with " << onFlash << " on the flash";
            }
        }
        ASSERT_EQ(VDS_WriteBlock(0, 19, Content(19, 5).data()), 0);
        EXPECT_EQ(Read(19), Content(19, 5));
    };
    // The campaign's workload does collect, with an erase the flash driver carries out.
    const std::vector<std::uint8_t> start = Snapshot(kArea, kAreaSize);
    ASSERT_EQ(RunOpened([&] {
        setup();
        const std::size_t before = ProgramsAndErases().size();
        workload();
        const auto ops = ProgramsAndErases();
        EXPECT_TRUE(std::any_of(ops.begin() + std::ptrdiff_t(before), ops.end(),
                                [](const sim::SpiFlashModel::Operation& op) { return op.kind == sim::SpiFlashModel::OpKind::Erase; }));
        EXPECT_EQ(onFlash, kCount);
    }).reason, sim::StopReason::Returned);
    Restore(kArea, start);
    CutAtEveryOperation(kArea, kAreaSize, setup, workload, check);
}

}  // namespace
