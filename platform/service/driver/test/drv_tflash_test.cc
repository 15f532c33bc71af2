// The memory card's wrapper in the device table: its windows, its card transfers and the card's
// opening and closing, on the card model.
#include <cstring>

#include "card_fixture.h"
#include "drv_tflash.h"

namespace {

constexpr std::uint64_t kCardBytes = 1024 * 1024;     // 2048 blocks

class DrvTflashTest : public CardTest {
protected:
    DrvTflashTest() { InsertBlankCard(sim::SdCardKind::SdV2, kCardBytes); }
    unsigned Count(std::uint32_t index)
    {
        unsigned n = 0;
        for (const auto& c : Card().Log()) { n += c.index == index; }
        return n;
    }
    unsigned Writes() { return Count(24) + Count(25); }
    unsigned Reads() { return Count(17) + Count(18); }
    UINT32 h = 0;
};

alignas(4) UINT8 g_block[512];

TEST_F(DrvTflashTest, WritesGatherInTheWindowAndGoOutWhenAnotherIsNeeded)
{
    const auto r = Run([&] {
        ASSERT_EQ(DRV_OpenTFlash("MMC0", &h), 0);
        UINT32 again = 0;
        EXPECT_EQ(DRV_OpenTFlash("mmc0", &again), 0);
        EXPECT_EQ(again, h);
        EXPECT_EQ(DRV_OpenTFlash("MMC1", &again), ERR_TFLASH_OPEN);
        EXPECT_EQ(DRV_CloseTFlash(h + 4), ERR_TFLASH_HANDLE);
        ASSERT_EQ(DRV_SetRCacheSizeTFlash(h, 1000), 0);
        EXPECT_EQ(DRV_GetRCacheSizeTFlash(h), 1024);
        ASSERT_EQ(DRV_SetWCacheSizeTFlash(h, 16384), 0);
        EXPECT_EQ(DRV_GetWCacheSizeTFlash(h), 4096);

        for (UINT32 n : {10u, 11u, 12u}) {
            std::memset(g_block, int(n), sizeof g_block);
            ASSERT_EQ(DRV_WriteTFlash(h, n, g_block), 0);
        }
        EXPECT_EQ(Writes(), 0u);
        const unsigned readsBefore = Reads();
        ASSERT_EQ(DRV_ReadTFlash(h, 11, g_block), 0);        // from the write window
        EXPECT_EQ(g_block[0], 11);
        EXPECT_EQ(Reads(), readsBefore);
        std::memset(g_block, 40, sizeof g_block);
        ASSERT_EQ(DRV_WriteTFlash(h, 40, g_block), 0);       // window 10-17 out, 40-47 in
        EXPECT_EQ(Writes(), 1u);
        ASSERT_EQ(DRV_FlushTFlash(h), 0);
        EXPECT_EQ(Writes(), 2u);
        // Reads past the end; a window at the end is cut there.
        EXPECT_EQ(DRV_ReadTFlash(h, 2048, g_block), ERR_TFLASH_PAST_END);
        Card().ClearLog();
        ASSERT_EQ(DRV_ReadTFlash(h, 2047, g_block), 0);     // a window of one block: CMD17
        EXPECT_EQ(Count(17), 1u);
        EXPECT_EQ(Count(18), 0u);
        // The size: the card is left closed and the next read opens it.
        UINT32 blocks = 0, size = 0;
        ASSERT_EQ(DRV_GetDevInfoTFlash(h, &blocks, &size), 0);
        EXPECT_EQ(blocks, 2048u);
        EXPECT_EQ(size, 512u);
        Card().ClearLog();
        ASSERT_EQ(DRV_ReadTFlash(h, 12, g_block), 0);
        EXPECT_EQ(g_block[0], 12);
        EXPECT_EQ(Count(2), 1u);                              // identified again
        ASSERT_EQ(DRV_CloseTFlash(h), 0);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

TEST_F(DrvTflashTest, AFailedTransferIsTriedOnACardOpenedAgainAndThenReported)
{
    const auto r = Run([&] {
        ASSERT_EQ(DRV_OpenTFlash("MMC0", &h), 0);
        ASSERT_EQ(DRV_SetRCacheSizeTFlash(h, 512), 0);
        ASSERT_EQ(DRV_SetWCacheSizeTFlash(h, 512), 0);
        ASSERT_EQ(DRV_ActiveTFlash(h), 0);
        Card().ClearLog();
        Card().FailData(2);
        ASSERT_EQ(DRV_ReadTFlash(h, 5, g_block), 0);          // third try
        EXPECT_EQ(Count(2), 2u);
        Card().Remove();
        EXPECT_NE(DRV_ReadTFlash(h, 6, g_block), 0);
        Card().Insert();
        std::memset(g_block, 0x77, sizeof g_block);
        ASSERT_EQ(DRV_WriteTFlash(h, 7, g_block), 0);
        Card().Remove();
        EXPECT_EQ(DRV_FlushTFlash(h), ERR_TFLASH_OPEN);       // the card cannot be opened
        Card().Insert();
        ASSERT_EQ(DRV_WriteTFlash(h, 7, g_block), 0);
        Card().FailData(3);
        EXPECT_EQ(DRV_FlushTFlash(h), ERR_TFLASH_FLUSH);
        ASSERT_EQ(DRV_CloseTFlash(h), 0);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

}  // namespace
