// The package check: a package is taken only for the flash it was made from, a header from the
// file is checked before the flash is read, and a refused package writes no status.
#include <gtest/gtest.h>

#include "fota_fixture.h"

namespace {

// Follows the accepted path: fotaInit fills the context, then fotaDownloadFinished checks the
// package and records the result. State 2 must show both in the context and in fota.idx, and
// fota.idx@ must be gone, since a valid leftover there would win over fota.idx at the next start.
TEST_F(FotaTest, AValidPackageRecordsStateTwo)
{
    InRun([] {
        BringUpRoot();
        Put("fota.pack", Package(3000));
        FOTA_CONTEXT_T ctx;
        const FOTA_ENV_T env = Env();
        ASSERT_TRUE(fotaInit(&ctx, &env));
        ASSERT_TRUE(fotaDownloadFinished(&ctx));
        EXPECT_EQ(ctx.status.state, static_cast<UINT32>(FOTA_STATE_DOWNLOADED));
        EXPECT_EQ(Get("fota.idx"), Status(2));
        EXPECT_FALSE(Exists("fota.idx@"));
    });
}

TEST_F(FotaTest, ARefusedPackageWritesNoStatusAndLeavesTheFilesAsTheyAre)
{
    using Bytes = std::vector<std::uint8_t>;
    struct Case { const char* what; Bytes package; };
    std::vector<Case> cases;
    // Each case starts from a fresh valid package and spoils it in one respect, so a refusal can
    // be put down to that change alone.
    const auto with = [&cases](const char* what, auto change) {
        Bytes p = Package(300);
        change(p);
        cases.push_back({what, p});
    };
    with("a wrong magic", [](Bytes& p) { p[7] = '2'; });
    // Flipping one bit of the last body byte leaves the length right, so only the CRC comparison
    // can catch it.
    with("a wrong body CRC", [](Bytes& p) { p.back() ^= 1; });
    with("built for another firmware", [](Bytes& p) { Header(p).flashCrc ^= 1; });
    with("a body longer than the file", [](Bytes& p) { Header(p).bodyLength += 1; });
    with("a file shorter than its header", [](Bytes& p) { p.resize(27); });
    // 0x3FFF00 + 0x101 = 0x400001, one byte past an end at 0x400000; a length of 0x100 would just
    // fit.
    with("a region reaching past the flash's end", [](Bytes& p) { Header(p).flashAddress = 0x3FFF00; Header(p).flashLength = 0x101; });
    with("a region beyond the flash", [](Bytes& p) { Header(p).flashAddress = 0x88400000; Header(p).flashLength = 4; });
    // In 32 bits 0x1000 + 0xFFFFF001 wraps to 1, so a check that merely compares the sum with the
    // flash's end would let this region through.
    with("a length that wraps", [](Bytes& p) { Header(p).flashAddress = 0x1000; Header(p).flashLength = 0xFFFFF001; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flash outlives a run, so it is erased here to keep one case's files from reaching
        // the next.
        EraseOnHost(kFsOffset, kFsSize);
        InRun([&c] {
            BringUpRoot();
            Put("fota.pack", c.package);
            // A status of 1 is in place beforehand: a wrongly written status would change it, and
            // a removed one would be missed.
            Put("fota.idx", Status(1));
            FOTA_CONTEXT_T ctx;
            const FOTA_ENV_T env = Env();
            ASSERT_TRUE(fotaInit(&ctx, &env));
            EXPECT_FALSE(fotaFileIsValid(&ctx));
            EXPECT_FALSE(fotaDownloadFinished(&ctx));
            EXPECT_EQ(ctx.status.state, 1u);
            EXPECT_EQ(Get("fota.idx"), Status(1));
            EXPECT_FALSE(Exists("fota.idx@"));
            // The expected size is capped at 64 bytes: 27 for the truncated file, 64 for the
            // longer ones.
            EXPECT_EQ(Get("fota.pack").size(), std::min<std::size_t>(c.package.size(), 64));
        });
    }
    InRun([] {
        BringUpRoot();
        FOTA_CONTEXT_T ctx;
        const FOTA_ENV_T env = Env();
        ASSERT_TRUE(fotaInit(&ctx, &env));
        EXPECT_FALSE(fotaDownloadFinished(&ctx)) << "no package at all";
    });
}

TEST_F(FotaTest, AStatusThatCannotBeWrittenIsReportedAndTheContextKeepsItsState)
{
    InRun([] {
        BringUpRoot();
        Put("fota.pack", Package(100));
        FOTA_CONTEXT_T ctx;
        // The directory nodir is not created here, so the status cannot be written. The package is
        // shown to be valid first, which leaves the write as the reason for the failure, and the
        // state in the context must not run ahead of the file.
        const FOTA_ENV_T env = Env("nodir/fota.idx");
        ASSERT_TRUE(fotaInit(&ctx, &env));
        ASSERT_TRUE(fotaFileIsValid(&ctx));
        EXPECT_FALSE(fotaDownloadFinished(&ctx));
        EXPECT_EQ(ctx.status.state, static_cast<UINT32>(FOTA_STATE_NONE));
    });
}

TEST_F(FotaTest, TheFileCrcIsTheCrcOfTheBytesAndAShortFileHasNone)
{
    InRun([] {
        BringUpRoot();
        const std::vector<std::uint8_t> bytes = Pattern(200, 9);
        Put("f", bytes);
        UINT32 crc = 0;
        ASSERT_TRUE(fotaCalcFileCrc("f", 10, 150, &crc));   // crosses the 64-byte reads unevenly
        EXPECT_EQ(crc, fotaCalcCrc(bytes.data() + 10, 150));
        // A known value goes in first, so that the check after both failing calls shows that
        // neither touched the output.
        crc = 0x1234;
        // 10 + 191 = 201, one byte more than the 200 in the file; a partial CRC must not be passed
        // off as a result.
        EXPECT_FALSE(fotaCalcFileCrc("f", 10, 191, &crc));
        EXPECT_FALSE(fotaCalcFileCrc("absent", 0, 1, &crc));
        EXPECT_EQ(crc, 0x1234u);
        // The uncached alias differs from the cached address by 0x20000000, and the offset within
        // the flash stays the same.
        EXPECT_EQ(fotaFlashUncacheMap(0x88240010), 0xA8240010u);
    });
}

}  // namespace
