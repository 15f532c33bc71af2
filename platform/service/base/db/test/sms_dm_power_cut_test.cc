// A power cut at every flash operation of a write-back: the store read at the next start is the
// old image or the new one, never an empty or a mixed one. The 18,604-byte file makes a long
// campaign, so it runs in shards, each its own test.
#include <gtest/gtest.h>

#include "sms_dm_fixture.h"

namespace {

constexpr std::uint32_t kShards = 6;

class SmsDmPowerCut : public SmsDmTest, public ::testing::WithParamInterface<std::uint32_t> {};

std::vector<std::uint8_t> g_old;
std::vector<std::uint8_t> g_new;

TEST_P(SmsDmPowerCut, APowerCutDuringAWriteBackLeavesTheOldOrTheNewImage)
{
    InRun([] {
        Boot();
        for (UINT32 i = 0; i < 3; ++i) { (void)Add(Sms(0x01, i), CFW_SIM_0); }
        ASSERT_EQ(RunWriteBacks(), 1);
        g_old = Image();
    });
    SMS_DM_NV fresh;
    std::memcpy(&fresh, g_old.data(), sizeof fresh);
    fresh.smsRec[1].recStatus = SMS_DM_REC_FREE;
    fresh.smsRec[50].recStatus = SMS_DM_REC_USED;
    const Data added = Sms(0x02, 9);
    std::memcpy(fresh.smsRec[50].data, added.data(), added.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&fresh);
    g_new.assign(bytes, bytes + sizeof fresh);

    CutAtEveryOperation(kFsOffset, kFsSize, RestartRoot,
        [] {
            ASSERT_EQ(SMS_DM_Init(), 0);
            ASSERT_EQ(SMS_DM_Delete(1), 0);
            ASSERT_EQ(Add(Sms(0x02, 9), CFW_SIM_1), 50);
            ASSERT_EQ(RunWriteBacks(), 1);
        },
        [] {
            RestartRoot();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(SMS_DM_Init(), 0);
            EXPECT_EQ(RunWriteBacks(), 0) << "the file was not taken whole";
            EXPECT_TRUE(Image() == g_old || Image() == g_new);
        },
        {.index = GetParam(), .count = kShards});
}

INSTANTIATE_TEST_SUITE_P(Shards, SmsDmPowerCut, ::testing::Range<std::uint32_t>(0, kShards));

}  // namespace
