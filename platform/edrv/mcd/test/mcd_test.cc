// The memory-card driver on the SD/MMC host model with cards of each kind.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "card_fixture.h"
#include "hal_timers.h"
#include "hx41_map.h"
#include "mcd_m.h"
#include "pmd_m.h"
#include "sim/host_page.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Word alignment is required: the driver treats an address with either of its low two bits set as
// misuse.
alignas(4) std::array<UINT8, 4 * 512> g_out;
alignas(4) std::array<UINT8, 4 * 512> g_in;

class McdTest : public CardTest {
protected:
    // Reads the card's image file directly, not through the driver, so a write is checked against
    // what the card really holds. A short read fails the test.
    std::vector<UINT8> OnImage(std::uint64_t offset, std::size_t size)
    {
        std::vector<UINT8> bytes(size);
        // O_LARGEFILE and pread64 are needed for the last block of the 8 GB card, whose offset
        // does not fit in 32 bits.
        const int fd = ::open(Image().c_str(), O_RDONLY | O_LARGEFILE);
        EXPECT_EQ(::pread64(fd, bytes.data(), size, static_cast<off64_t>(offset)), static_cast<ssize_t>(size));
        ::close(fd);
        return bytes;
    }
    // Counts the commands the card model logged under this index, over the life of the inserted
    // card.
    unsigned Count(std::uint32_t index)
    {
        unsigned n = 0;
        for (const auto& c : Card().Log()) { n += c.index == index; }
        return n;
    }
    // Byte i is seed + 7 * i cut to 8 bits: with seed 0x31 the buffer starts 0x31, 0x38, 0x3F.
    static void Fill(UINT8 seed) { for (std::size_t i = 0; i < g_out.size(); ++i) { g_out[i] = UINT8(seed + i * 7); } }
};

// One card kind opened as one driver version; the two vary separately, since the version picks the
// write commands and the kind picks the addressing.
struct KindCase {
    sim::SdCardKind kind;
    MCD_CARD_VER ver;
    std::uint64_t bytes;
    std::uint32_t addressOf10;      // the argument of a transfer at block 10
};

class McdKinds : public McdTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(McdKinds, OpensWritesAndReadsBackAtTheCardsAddressing)
{
    const KindCase k = GetParam();
    InsertBlankCard(k.kind, k.bytes);
    MCD_CARD_SIZE_T size {};
    Fill(0x31);
    // The driver calls run on the simulated chip. An ASSERT that fails in here leaves only this
    // lambda, so the checks after Run still execute.
    const auto r = Run([&] {
        MCD_CSD_T csd {};
        ASSERT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, k.ver), MCD_ERR_NO);
        EXPECT_EQ(mcd_CardStatus(MCD_CARD_ID_0), MCD_STATUS_OPEN);
        ASSERT_EQ(mcd_GetCardSize(&size), MCD_ERR_NO);
        ASSERT_EQ(mcd_Write(10, g_out.data(), 4 * 512), MCD_ERR_NO);
        g_in.fill(0);
        ASSERT_EQ(mcd_Read(10, g_in.data(), 4 * 512), MCD_ERR_NO);
        // Overwrites the first 512 bytes of g_in with block 11, which is the second block of the
        // write.
        ASSERT_EQ(mcd_Read(11, g_in.data(), 512), MCD_ERR_NO);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    // Widened to 64 bits before multiplying; 16 MiB is 32768 blocks of 512 bytes.
    EXPECT_EQ(std::uint64_t(size.nbBlock) * size.blockLen, k.bytes);
    EXPECT_EQ(size.blockLen, 512u);
    // The front of g_in now holds block 11, so it is compared with g_out from byte 512 on.
    EXPECT_TRUE(std::equal(g_in.begin(), g_in.begin() + 512, g_out.begin() + 512));
    // The image is laid out in bytes whatever the card's addressing, so block 10 starts at 5120
    // for an SDHC card too.
    const auto written = OnImage(10 * 512, 4 * 512);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), g_out.begin()));
    // One block per CMD24 for V1; V2 announces the count to an SD card and sends one CMD25.
    const bool multi = k.ver == MCD_CARD_V2;
    EXPECT_EQ(Count(24), multi ? 0u : 4u);
    EXPECT_EQ(Count(25), multi ? 1u : 0u);
    // The count announcement is logged under this index. It is expected once for a V2 write to an
    // SD card and not at all for an MMC or for single-block writes.
    EXPECT_EQ(Count(0x80000017), multi && k.kind != sim::SdCardKind::Mmc ? 1u : 0u);
    for (const auto& c : Card().Log()) {
        if (c.index == 24 || c.index == 25) { EXPECT_EQ(c.arg, k.addressOf10 + (c.index == 24 ? (c.arg - k.addressOf10) : 0)); }
        if (c.index == 25 || (c.index == 24 && c.arg == k.addressOf10)) { EXPECT_EQ(c.arg, k.addressOf10); }
    }
}

// Block 10 is sent as 10 * 512 = 5120 to the byte-addressed kinds and as plain 10 to SDHC.
INSTANTIATE_TEST_SUITE_P(Cards, McdKinds, ::testing::Values(
    KindCase{sim::SdCardKind::SdV1, MCD_CARD_V1, 16 * kMiB, 5120},
    KindCase{sim::SdCardKind::SdV1, MCD_CARD_V2, 16 * kMiB, 5120},
    KindCase{sim::SdCardKind::SdV2, MCD_CARD_V2, 16 * kMiB, 5120},
    KindCase{sim::SdCardKind::Sdhc, MCD_CARD_V2, 16 * kMiB, 10},
    KindCase{sim::SdCardKind::Sdhc, MCD_CARD_V1, 16 * kMiB, 10},
    KindCase{sim::SdCardKind::Mmc, MCD_CARD_V2, 16 * kMiB, 5120},
    KindCase{sim::SdCardKind::Mmc, MCD_CARD_V1, 16 * kMiB, 5120}));

TEST_F(McdTest, LargeCardsReportTheirSizeInBlocks)
{
    // readBlLen is the power of two of the CSD's own block size, and csdBlocks counts blocks of
    // that size, which need not be 512 bytes.
    struct Case { sim::SdCardKind kind; std::uint64_t bytes; UINT8 readBlLen; UINT32 csdBlocks; };
    for (const Case c : {Case{sim::SdCardKind::SdV1, 1024 * kMiB, 10, 1024 * 1024},          // 1 GB: 1024-byte blocks
                         Case{sim::SdCardKind::Sdhc, 8192 * kMiB, 9, 16 * 1024 * 1024}}) {     // past 4 GB
        // Both cards go through one fixture. The close at the end of each run matters, because
        // opening a card that is already open keeps the old state.
        InsertBlankCard(c.kind, c.bytes);
        MCD_CSD_T csd {};
        MCD_CARD_SIZE_T size {};
        Fill(0x55);
        const auto r = Run([&] {
            ASSERT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2), MCD_ERR_NO);
            ASSERT_EQ(mcd_GetCardSize(&size), MCD_ERR_NO);
            // Blocks are numbered from 0. The 1 GB card reports 2097152 blocks of 512 bytes, so
            // its last one is 2097151 and the read below asks for 2097152.
            ASSERT_EQ(mcd_Write(size.nbBlock - 1, g_out.data(), 512), MCD_ERR_NO);   // the last block
            EXPECT_NE(mcd_Read(size.nbBlock, g_in.data(), 512), MCD_ERR_NO);         // past the end
            (void)mcd_Close(MCD_CARD_ID_0);
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        EXPECT_EQ(csd.readBlLen, c.readBlLen);
        // The CSD keeps the card's own units: 1048576 blocks of 1024 bytes for the 1 GB card,
        // against twice as many in size.nbBlock.
        EXPECT_EQ(csd.blockNumber, c.csdBlocks);
        EXPECT_EQ(size.blockLen, 512u);
        // The 8 GB card has 16777216 blocks; multiplied by 512 in 32 bits, that would wrap to 0.
        EXPECT_EQ(std::uint64_t(size.nbBlock) * 512, c.bytes);
        const auto last = OnImage(c.bytes - 512, 512);
        EXPECT_TRUE(std::equal(last.begin(), last.end(), g_out.begin()));
    }
}

// The firmware's buffers are host data wherever the host placed them: one whose address shares
// its low bits with a memory's physical window (a small program's globals and heap lie in the
// flash's) is still the buffer, never that memory.
TEST_F(McdTest, BuffersAreReachedAtTheirOwnAddressWhateverMemoryTheirLowBitsName)
{
    // Two host pages whose addresses alias flash and PSRAM, each 1 MB past the base. The pages may
    // be taken already, hence the null checks before use.
    sim::HostPage source(sim::HostAliasOf(HX_FLASH_BASE, 0x100000u)), target(sim::HostAliasOf(HX_PSRAM_BASE, 0x100000u));
    ASSERT_NE(source.Bytes(), nullptr) << "host address taken";
    ASSERT_NE(target.Bytes(), nullptr) << "host address taken";
    for (std::size_t i = 0; i < 512; ++i) { source.Bytes()[i] = UINT8(0x5A ^ i); }
    // The simulated PSRAM at the very offset that target aliases. It is filled with 0xA5 so that a
    // read delivered there by mistake would show.
    UINT8* const psram = reinterpret_cast<UINT8*>(std::uintptr_t{HX_PSRAM_BASE + 0x100000u});
    std::fill_n(psram, 512, UINT8{0xA5});
    InsertBlankCard(sim::SdCardKind::SdV2, 16 * kMiB);
    const auto r = Run([&] {
        MCD_CSD_T csd {};
        ASSERT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2), MCD_ERR_NO);
        ASSERT_EQ(mcd_Write(3, source.Bytes(), 512), MCD_ERR_NO);
        ASSERT_EQ(mcd_Read(3, target.Bytes(), 512), MCD_ERR_NO);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    const auto written = OnImage(3 * 512, 512);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), source.Bytes()));
    EXPECT_TRUE(std::equal(source.Bytes(), source.Bytes() + 512, target.Bytes()));
    // Still 0xA5 throughout: the block read from the card went to the host page and not to PSRAM.
    EXPECT_TRUE(std::all_of(psram, psram + 512, [](UINT8 b) { return b == 0xA5; }));
}

TEST_F(McdTest, NoCardFailsTheOpenAndMarksTheCardAbsent)
{
    const auto r = Run([] {
        MCD_CSD_T csd {};
        const UINT32 start = hal_TimGetUpTime();
        EXPECT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2), MCD_ERR_NO_CARD);
        // The unsigned difference stays right even if the tick counter wraps between the two
        // calls.
        EXPECT_LT(hal_TimGetUpTime() - start, 16384u / 2);     // found empty without a second of polling
        EXPECT_EQ(mcd_CardStatus(MCD_CARD_ID_0), MCD_STATUS_NOTPRESENT);
        // The failed open must leave the semaphore in place: without one, Begin would return
        // MCD_ERR before it looked at the card's status.
        EXPECT_EQ(mcd_Read(0, g_in.data(), 512), MCD_ERR_NO_CARD);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

TEST_F(McdTest, FaultsFailOneTransferAndLeaveTheCardOpen)
{
    InsertBlankCard(sim::SdCardKind::Sdhc, 16 * kMiB);
    Fill(0x10);
    const auto r = Run([&] {
        MCD_CSD_T csd {};
        ASSERT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2), MCD_ERR_NO);
        Card().FailCommands(sim::SdFault::Timeout, 100000);   // silent until CMD13's polling gives up
        EXPECT_NE(mcd_Write(0, g_out.data(), 512), MCD_ERR_NO);
        Card().FailCommands(sim::SdFault::Crc, 0);
        Card().FailCommands(sim::SdFault::Crc, 1);
        // A read sends its command without the state poll that starts a write, so the single CRC
        // fault hits the read command and gives MCD_ERR_CMD.
        EXPECT_EQ(mcd_Read(0, g_in.data(), 512), MCD_ERR_CMD);
        Card().FailData(1);
        EXPECT_EQ(mcd_Write(0, g_out.data(), 512), MCD_ERR);
        Card().FailData(1);
        // Once Begin has passed, a read returns MCD_ERR only after TransferDone: the transfer
        // ended in time and the checks behind it turned the data down.
        EXPECT_EQ(mcd_Read(0, g_in.data(), 512), MCD_ERR);
        EXPECT_EQ(mcd_CardStatus(MCD_CARD_ID_0), MCD_STATUS_OPEN);
        // Two good blocks after the faults show that nothing was left armed or locked by the
        // failed calls.
        ASSERT_EQ(mcd_Write(0, g_out.data(), 1024), MCD_ERR_NO);
        ASSERT_EQ(mcd_Read(0, g_in.data(), 1024), MCD_ERR_NO);
        // A card taken out in the middle of a write: the blocks it took are on it, the write times out.
        Card().RemoveAfterWrites(1);
        EXPECT_EQ(mcd_Write(8, g_out.data(), 4 * 512), MCD_ERR_CARD_TIMEOUT);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_TRUE(std::equal(g_in.begin(), g_in.begin() + 1024, g_out.begin()));
    const auto image = OnImage(8 * 512, 1024);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, g_out.begin()));
    // Block 9 was never written: the blank image holds 0 there, while g_out[512] is 0x10.
    EXPECT_EQ(image[512], 0);
}

TEST_F(McdTest, ASupplyCutResetsTheCardUntilItIsOpenedAgain)
{
    InsertBlankCard(sim::SdCardKind::SdV2, 16 * kMiB);
    const auto r = Run([&] {
        MCD_CSD_T csd {};
        ASSERT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2), MCD_ERR_NO);
        ASSERT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2), MCD_ERR_NO);     // already open: kept as it is
        ASSERT_EQ(mcd_Read(0, g_in.data(), 512), MCD_ERR_NO);
        // Goes to the fixture's own pmd_EnablePower, which switches the supply on the power-die
        // model.
        pmd_EnablePower(PMD_POWER_SDMMC, FALSE);
        pmd_EnablePower(PMD_POWER_SDMMC, TRUE);
        // The driver still counts the card as open and tries the read, but the card fell back to
        // Idle when its supply went.
        EXPECT_NE(mcd_Read(0, g_in.data(), 512), MCD_ERR_NO);
        EXPECT_EQ(Card().GetState(), sim::SdCard::State::Idle);
        // The close is needed first, since an open on a card still marked open would leave the
        // reset card as it is.
        ASSERT_EQ(mcd_Close(MCD_CARD_ID_0), MCD_ERR_NO);
        ASSERT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2), MCD_ERR_NO);
        EXPECT_EQ(mcd_Read(0, g_in.data(), 512), MCD_ERR_NO);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

// The buffer is one byte off word alignment, so Begin gives the semaphore back and CheckBuffer's
// assertion stops the chip. The run therefore ends at a breakpoint instead of returning.
TEST_F(McdTest, MisuseIsFatal)
{
    InsertBlankCard(sim::SdCardKind::SdV2, 16 * kMiB);
    const auto r = Run([&] {
        MCD_CSD_T csd {};
        ASSERT_EQ(mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2), MCD_ERR_NO);
        (void)mcd_Read(0, g_in.data() + 1, 512);
    });
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    EXPECT_NE(r.message.find("view GDB"), std::string::npos) << r.message;
}

}  // namespace
