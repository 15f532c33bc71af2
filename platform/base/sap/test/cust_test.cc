// The stack's customisation answers.
#include <gtest/gtest.h>

#include "sap_cust.h"

namespace {

TEST(CustTest, T3380StaysWithinFiveToThirtySeconds)
{
    // Each bound is tried on both sides: 4 comes back as 5 and 31 as 30, while 5, 17 and 30 come
    // back as they are.
    const std::pair<u8, u8> kCases[] = {{0, 5}, {2, 5}, {4, 5}, {5, 5}, {17, 17}, {30, 30}, {31, 30}, {40, 30}};
    const u8 saved = g_stack_sm_t3380_value;
    EXPECT_EQ(saved, 30) << "the setting at start";
    for (auto [setting, seconds] : kCases) {
        g_stack_sm_t3380_value = setting;
        EXPECT_EQ(sxs_Get_stack_sm_t3380_value(), seconds) << "setting " << int{setting};
    }
    g_stack_sm_t3380_value = saved;
}

}  // namespace
