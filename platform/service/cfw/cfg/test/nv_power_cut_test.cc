// A power cut at every flash operation of a write-back: the record read at the next start is the
// old one or the new one, never the defaults. A campaign of its own, for it runs long.
#include <gtest/gtest.h>

#include "nv_fixture.h"

namespace {

TEST_F(NvTest, APowerCutDuringAWriteBackLeavesTheOldOrTheNewRecord)
{
    InRun([] {
        Boot();
        EXPECT_EQ(NV_SetCmPublic(1), NV_OK);
        ASSERT_EQ(RunWriteBacks(), 1);   // the defaults and the change in one write: sequence 1
    });
    CutAtEveryOperation(kFsOffset, kFsSize, StartUpRoot,
        [] {
            ExpectWriteBacks();
            ASSERT_EQ(NV_Init(), 0);
            ASSERT_EQ(NV_SetCmPublic(2), NV_OK);
            ASSERT_EQ(RunWriteBacks(), 1);
        },
        [] {
            RestartRoot();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            ASSERT_EQ(NV_Init(), 0);
            EXPECT_EQ(RunWriteBacks(), 0) << "the record was not taken whole";
            const bool old = g_CfwNv.cm_public == 1 && g_CfwNv.sequence == 1;
            const bool fresh = g_CfwNv.cm_public == 2 && g_CfwNv.sequence == 2;
            EXPECT_TRUE(old || fresh) << g_CfwNv.cm_public << " " << g_CfwNv.sequence;
        });
}

}  // namespace
