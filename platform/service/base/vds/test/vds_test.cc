// The VDS store on the simulated flash: start-up over an erased area, rewrites that collect,
// restarts, blocks that fail their check, a scan that fails, a failing erase, and power cuts
// at every program and erase of writes and collections.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drv_flash.h"
#include "flash_fixture.h"
#include "vds.h"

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

std::vector<UINT8> Content(UINT32 vbn, UINT32 version)
{
    std::vector<UINT8> b(512);
    for (UINT32 i = 0; i < 512; ++i) { b[i] = UINT8(vbn * 31 + version * 7 + i); }
    return b;
}

std::uint32_t Word(const std::uint8_t* p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }

class VdsTest : public FlashTest {
protected:
    VdsTest() { EraseOnHost(kArea, kAreaSize); }

    static void Init() { const DSM_CONFIG_T cfg = Board(); ASSERT_EQ(VDS_InitWith(&cfg), 0); }
    static std::vector<UINT8> Read(UINT32 vbn, INT32* result = nullptr)
    {
        std::vector<UINT8> b(512);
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
};

TEST(VdsCrcTest, KnownValues)
{
    EXPECT_EQ(vds_CRC32("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(vds_CRC32("", 0), 0u);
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
        EXPECT_EQ(Read(5), std::vector<UINT8>(512, 0));      // never written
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
            const std::vector<UINT8> got = Read(v, &r);
            EXPECT_EQ(r, 0);
            // The copied sector's blocks are there; the others were lost with their sectors.
            if (got != std::vector<UINT8>(512, 0)) { EXPECT_EQ(got, Content(v, 1)) << v; }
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
    // Eighteen writes before the campaign leave three free positions: the stream's fourth write
    // collects.
    std::vector<std::vector<UINT8>> before(kBlocks, std::vector<UINT8>(512, 0));
    ASSERT_EQ(RunOpened([&] {
        Init();
        for (UINT32 k = 0; k < 18; ++k) {
            const UINT32 vbn = k < 12 ? k : k % 3;
            ASSERT_EQ(VDS_WriteBlock(0, vbn, Content(vbn, k).data()), 0);
            before[vbn] = Content(vbn, k);
        }
    }).reason, sim::StopReason::Returned);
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
        std::vector<std::vector<UINT8>> expect = before;
        for (std::size_t i = 0; i < done; ++i) { expect[stream[i].vbn] = Content(stream[i].vbn, stream[i].version); }
        for (UINT32 v = 0; v < kBlocks; ++v) {
            INT32 r = -1;
            const std::vector<UINT8> got = Read(v, &r);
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

}  // namespace
