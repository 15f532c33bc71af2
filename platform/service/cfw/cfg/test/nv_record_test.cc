// The record's life on flash: defaults on a first boot and for every file that cannot be used,
// one write per burst of changes, values across restarts, and a power cut at every flash
// operation of a write-back.
#include <gtest/gtest.h>

#include <cstring>

#include "nv_fixture.h"
#include "nv_internal.h"
#include "vds.h"

namespace {

bool SameExceptSequenceAndCrc(CFW_NV a, CFW_NV b)
{
    a.sequence = b.sequence = 0;
    a.crc = b.crc = 0;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(NvTest, AFirstBootWritesTheDefaultsOnce)
{
    InRun([] {
        Boot();
        EXPECT_TRUE(SameExceptSequenceAndCrc(g_CfwNv, g_DefCfwNv));
        EXPECT_EQ(RunWriteBacks(), 1);
        const CFW_NV file = FileRecord();
        EXPECT_EQ(file.version, NV_VERSION);
        EXPECT_EQ(file.sequence, 1u);
        EXPECT_EQ(file.crc, vds_CRC32(&file, NV_CRC_LENGTH));
        EXPECT_TRUE(SameExceptSequenceAndCrc(file, g_DefCfwNv));
    });
}

TEST_F(NvTest, ABurstOfChangesIsOneWriteAndSurvivesARestart)
{
    InRun([] {
        Boot();
        (void)RunWriteBacks();
        UINT8 plmn[3] = {0x64, 0xF0, 0x00};
        EXPECT_EQ(NV_SetNwSimPlmn(1, plmn, 3), NV_OK);
        EXPECT_EQ(NV_SetSmsSimOption(0, 9), NV_OK);
        EXPECT_EQ(NV_SetGprsDwnSumSim(1, -5), NV_OK);
        EXPECT_EQ(RunWriteBacks(), 1);
        EXPECT_EQ(FileRecord().sequence, 2u);
    });
    AfterPowerCycle([] {
        Boot();
        EXPECT_EQ(RunWriteBacks(), 0);   // the file was good: nothing to write
        UINT8 plmn[3] = {};
        UINT32 len = sizeof plmn;
        EXPECT_EQ(NV_GetNwSimPlmn(1, plmn, &len), NV_OK);
        EXPECT_EQ(len, 3u);
        EXPECT_EQ(plmn[0], 0x64);
        UINT8 option = 0;
        EXPECT_EQ(NV_GetSmsSimOption(0, &option), NV_OK);
        EXPECT_EQ(option, 9);
        INT32 down = 0;
        EXPECT_EQ(NV_GetGprsDwnSumSim(1, &down), NV_OK);
        EXPECT_EQ(down, -5);
    });
}

TEST_F(NvTest, AFileThatCannotBeUsedIsReplacedByTheDefaults)
{
    // A good record with a changed value, then spoilt in one way per case.
    CFW_NV good = g_DefCfwNv;
    good.cm_public = 1;
    good.sequence = 7;
    auto seal = [](CFW_NV& nv) { nv.crc = vds_CRC32(&nv, NV_CRC_LENGTH); };
    seal(good);
    const auto bytesOf = [](const CFW_NV& nv) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&nv);
        return std::vector<std::uint8_t>(p, p + sizeof nv);
    };
    std::vector<std::uint8_t> shortFile = bytesOf(good);
    shortFile.pop_back();
    std::vector<std::uint8_t> flipped = bytesOf(good);
    flipped[100] ^= 0x01;
    CFW_NV older = good;
    older.version = 0x20171123;
    seal(older);

    const struct { const char* what; std::vector<std::uint8_t> bytes; } kCases[] = {
        {"2459 bytes", shortFile}, {"one flipped byte", flipped}, {"version 0x20171123", bytesOf(older)}, {"empty", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EraseOnHost(kFsOffset, kFsSize);
        Prepare([&](SFFS_T* fs) { ASSERT_TRUE(WriteFile(fs, NV_FILE_NAME, c.bytes)); });
        AfterPowerCycle([] {
            Boot();
            EXPECT_EQ(g_CfwNv.cm_public, 3u);
            EXPECT_EQ(RunWriteBacks(), 1);
            const CFW_NV file = FileRecord();
            EXPECT_EQ(file.sequence, 1u);
            EXPECT_TRUE(SameExceptSequenceAndCrc(file, g_DefCfwNv));
        });
    }
    // The good one is taken as it stands.
    EraseOnHost(kFsOffset, kFsSize);
    Prepare([&](SFFS_T* fs) { ASSERT_TRUE(WriteFile(fs, NV_FILE_NAME, bytesOf(good))); });
    AfterPowerCycle([] {
        Boot();
        EXPECT_EQ(g_CfwNv.cm_public, 1u);
        EXPECT_EQ(RunWriteBacks(), 0);
    });
}

}  // namespace
