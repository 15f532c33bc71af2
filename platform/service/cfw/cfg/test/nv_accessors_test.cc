// The accessors' answers: not loaded, bad indexes and lengths, short caller buffers.
#include <gtest/gtest.h>

#include "nv_fixture.h"

namespace {

// CTest runs every test in a process of its own: here nothing has loaded the record yet.
TEST(NvBeforeLoad, EveryAccessorAnswersNotLoaded)
{
    // When the whole test program runs in one process, an earlier test may have loaded the record,
    // and the answers below would then differ.
    if (nv_IsInited()) { GTEST_SKIP() << "the record was loaded earlier in this process"; }
    UINT8 b = 0;
    UINT32 len = 1;
    UINT8 data[4] = {};
    EXPECT_EQ(NV_GetTmZone(data, &len), NV_ERR_NOT_INITED);
    EXPECT_EQ(NV_SetTmTime(data, 4), NV_ERR_NOT_INITED);
    EXPECT_EQ(NV_SetCmPublic(1), NV_ERR_NOT_INITED);
    EXPECT_EQ(NV_GetSmsSimOption(0, &b), NV_ERR_NOT_INITED);
    // 16 is also a bad index; before the load the missing record must be the answer, not the
    // index.
    EXPECT_EQ(NV_SetTmAlarml(16, data, 4), NV_ERR_NOT_INITED);
}

TEST_F(NvTest, AccessorsRefuseMisuseAndChangeNothing)
{
    InRun([] {
        UINT8 b = 0;
        UINT32 word = 0;
        Boot();
        (void)RunWriteBacks();

        UINT8 plmn[3] = {1, 2, 3};
        ASSERT_EQ(NV_SetNwSimPlmn(0, plmn, 3), NV_OK);
        UINT8 small[2] = {0xEE, 0xEE};
        // Three bytes are stored and only two offered. The 0xEE filler and the unchanged length
        // show that the refusal wrote nothing, not even a part.
        UINT32 len = sizeof small;
        EXPECT_EQ(NV_GetNwSimPlmn(0, small, &len), NV_ERR_PARAM);
        EXPECT_EQ(small[0], 0xEE);
        EXPECT_EQ(len, 2u);
        UINT8 out[3] = {};
        len = sizeof out;
        EXPECT_EQ(NV_GetNwSimPlmn(0, out, &len), NV_OK);
        EXPECT_EQ(len, 3u);
        EXPECT_EQ(out[2], 3);

        UINT8 data[44] = {};
        EXPECT_EQ(NV_SetTmAlarml(16, data, 44), NV_ERR_PARAM);
        // 15 is the last entry and 44 bytes its capacity: one step over either limit is refused,
        // and the two together pass.
        EXPECT_EQ(NV_SetTmAlarml(15, data, 45), NV_ERR_PARAM);
        EXPECT_EQ(NV_SetTmAlarml(15, data, 44), NV_OK);
        UINT8 params[27] = {};
        EXPECT_EQ(NV_SetSmsSimParaml(0, 0, params, 27), NV_ERR_PARAM);
        EXPECT_EQ(NV_SetSmsSimParaml(0, 5, params, 26), NV_ERR_PARAM);
        EXPECT_EQ(NV_SetSmsSimParaml(2, 0, params, 26), NV_ERR_PARAM);
        // The time zone field takes a single byte, so a length of 2 is already too long.
        EXPECT_EQ(NV_SetTmZone(data, 2), NV_ERR_PARAM);
        EXPECT_EQ(NV_GetSmsStorage(2, &b), NV_ERR_PARAM);
        EXPECT_EQ(NV_SetNwSimWorkMode(2, 1), NV_ERR_PARAM);
        EXPECT_EQ(NV_GetCmPublic(&word), NV_OK);
        // Still the default: the refused calls on other fields have not spilled into this one.
        EXPECT_EQ(word, 3u);
        EXPECT_EQ(NV_GetSmsStorage(1, &b), NV_OK);
        EXPECT_EQ(b, 2);
    });
}

}  // namespace
