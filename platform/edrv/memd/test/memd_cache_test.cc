// The flash write cache: reads see queued operations at once, the flash changes one operation
// per flush, and a flushed operation that reads back wrong is retried, then fatal.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "flash_fixture.h"
#include "hal_critical_section.h"
#include "memd_m.h"

namespace {

// Exercises the write cache on a simulated flash, comparing what cached reads return with what the
// flash memory holds. Each test prepares flash content through Flash(), runs driver calls inside
// RunOpened, and checks the stop reason and the captured results afterwards. Queued operations
// change cached reads at once but the flash only on a flush, so both views are checked. Counters
// in os_doubles::g show whether heap blocks were given back, and can make allocations fail.
constexpr std::uint32_t kSector = 0x3F7000;   // in the user-data region

class MemdCacheTest : public FlashTest {
protected:
    // 0x3F6000 plus 0x8000 reaches 0x3FE000, so this covers both cached regions. Erasing before
    // and after keeps one test's bytes out of the next.
    MemdCacheTest() { EraseOnHost(0x3F6000, 0x8000); }
    ~MemdCacheTest() override { EraseOnHost(0x3F6000, 0x8000); }

    // Has to be called inside RunOpened, since it goes through the driver. It also checks that the
    // reported size is the full size asked for.
    static std::vector<std::uint8_t> CachedRead(std::uint32_t offset, std::uint32_t size)
    {
        std::vector<std::uint8_t> out(size);
        std::uint32_t read = 0;
        EXPECT_EQ(memd_CacheRead(offset, size, &read, out.data()), MEMD_ERR_NO);
        EXPECT_EQ(read, size);
        return out;
    }
};

TEST_F(MemdCacheTest, LaterQueuedOperationsWinInReads)
{
    // 0x11 differs from both 0xFF and the queued 0x22, so each byte read shows whether it came
    // from the flash, an erase or a write.
    std::memset(Flash() + kSector, 0x11, 0x1000);
    const std::vector<std::uint8_t> data(16, 0x22);
    std::vector<std::uint8_t> writeThenErase, eraseThenWrite;
    sim::RunResult r = RunOpened([&] {
        std::uint32_t written = 0;
        (void)memd_CacheWrite(kSector + 8, 16, &written, data.data());
        (void)memd_CacheErase(kSector, kSector + 0x1000, 0);
        // Two operations are pending here, and the erase, queued last, must hide the write. The
        // write queued next must then show through that same erase.
        writeThenErase = CachedRead(kSector, 32);
        (void)memd_CacheWrite(kSector + 8, 16, &written, data.data());
        eraseThenWrite = CachedRead(kSector, 32);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(writeThenErase, std::vector<std::uint8_t>(32, 0xFF));
    std::vector<std::uint8_t> expected(32, 0xFF);
    // The write starts at offset 8 and has 16 bytes, so 8 to 23 hold 0x22 and the bytes around
    // them stay erased.
    std::fill(expected.begin() + 8, expected.begin() + 24, 0x22);
    EXPECT_EQ(eraseThenWrite, expected);
    EXPECT_EQ(Flash()[kSector], 0x11);    // nothing reached the flash yet
}

TEST_F(MemdCacheTest, FlushesOneOperationPerCallInQueueOrder)
{
    // The order matters: programming 0x42 over 0x11 could only clear bits and would leave 0x00, so
    // the write succeeds only after the erase.
    std::memset(Flash() + kSector, 0x11, 0x1000);
    const std::vector<std::uint8_t> data(8, 0x42);
    std::vector<UINT32> counts;
    std::vector<MEMD_ERR_T> results;
    sim::RunResult r = RunOpened([&] {
        std::uint32_t written = 0;
        (void)memd_CacheErase(kSector, kSector + 0x1000, 0);
        (void)memd_CacheWrite(kSector, 8, &written, data.data());
        (void)memd_CacheWrite(0x3FA100, 8, &written, data.data());   // calibration region
        // The count is taken before each flush: 2 with erase and write queued, 1 after the erase,
        // 0 after the write. The third flush meets an empty queue, and the calibration queue keeps
        // its 1.
        for (int i = 0; i < 3; ++i) {
            counts.push_back(memd_CacheGetNodeCount(FLASH_REGION_USER_DATA));
            results.push_back(memd_CacheFlush(FLASH_REGION_USER_DATA));
        }
        counts.push_back(memd_CacheGetNodeCount(FLASH_REGION_CALIB));
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(counts, (std::vector<UINT32>{2, 1, 0, 1}));
    EXPECT_EQ(results, std::vector<MEMD_ERR_T>(3, MEMD_ERR_NO));   // the third found nothing to do
    EXPECT_EQ(Flash()[kSector], 0x42);
    EXPECT_EQ(Flash()[kSector + 8], 0xFF);
    EXPECT_EQ(Flash()[0x3FA100], 0xFF);                             // not flushed
    EXPECT_EQ(os_doubles::g.cswBlocks, 2);                          // the calibration write: node and copy
}

TEST_F(MemdCacheTest, RetriesAWriteThatReadsBackWrongThreeTimesThenStops)
{
    std::memset(Flash() + kSector, 0x00, 16);    // programming cannot set these bits again
    const std::vector<std::uint8_t> data(16, 0xA5);
    std::vector<MEMD_ERR_T> results;
    sim::RunResult r = RunOpened([&] {
        std::uint32_t written = 0;
        (void)memd_CacheWrite(kSector, 16, &written, data.data());
        // The loop has no exit of its own; the fatal assert in the fourth flush ends the run,
        // after three results were stored.
        for (;;) { results.push_back(memd_CacheFlush(FLASH_REGION_USER_DATA)); }
    });
    EXPECT_FATAL(r, "write fst check error");
    EXPECT_EQ(results, std::vector<MEMD_ERR_T>(3, MEMD_ERR_CACHE_RETRY));
}

TEST_F(MemdCacheTest, RejectsMisuseFatally)
{
    // One byte more than 8 KB, which must be over MEMD_CACHE_MAX_WRITE.
    const std::vector<std::uint8_t> big(8193);
    std::uint32_t written = 0;
    struct Case { const char* what; std::function<void()> call; const char* message; };
    const Case kCases[] = {
        {"write of 8193 bytes", [&] { (void)memd_CacheWrite(kSector, 8193, &written, big.data()); }, "too larget"},
        {"erase of 8 KB", [] { (void)memd_CacheErase(kSector, kSector + 0x2000, 0); }, "memd_CacheErase(0x2000) too larget"},
        {"write outside both regions", [&] { (void)memd_CacheWrite(0x3F5000, 4, &written, big.data()); }, "memd_CacheWrite addr error"},
        {"read outside both regions", [&] { (void)memd_CacheRead(0x3F5000, 4, &written, const_cast<std::uint8_t*>(big.data())); }, "memd_CacheRead addr error"},
        {"flush with interrupts masked", [] { (void)hal_SysEnterCriticalSection(); (void)memd_CacheFlush(FLASH_REGION_USER_DATA); }, "cri_status"},
    };
    // Every case gets a run of its own because each ends in a fatal assert. The trace names the
    // case that failed.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FATAL(RunOpened(c.call), c.message);
    }
}

TEST_F(MemdCacheTest, ReportsAFullHeapWithoutQueuing)
{
    const std::vector<std::uint8_t> data(64, 1);
    MEMD_ERR_T nodeFails = MEMD_ERR_NO, copyFails = MEMD_ERR_NO;
    // 9 cannot be a real count here, so the 0 expected below proves that the run reached the last
    // call.
    UINT32 count = 9;
    sim::RunResult r = RunOpened([&] {
        std::uint32_t written = 0;
        os_doubles::g.cswMallocsLeft = 0;
        nodeFails = memd_CacheErase(kSector, kSector + 0x1000, 0);
        os_doubles::g.cswMallocsLeft = 1;           // the node, not the copy of the data
        copyFails = memd_CacheWrite(kSector, 64, &written, data.data());
        count = memd_CacheGetNodeCount(FLASH_REGION_USER_DATA);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(nodeFails, MEMD_ERR_CACHE_NO_MEMORY);
    EXPECT_EQ(copyFails, MEMD_ERR_CACHE_NO_MEMORY);
    EXPECT_EQ(count, 0u);
    // In the second call the node was allocated before its data copy failed; no blocks left shows
    // that the node was freed.
    EXPECT_EQ(os_doubles::g.cswBlocks, 0);
}

}  // namespace
