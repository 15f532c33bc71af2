// The spy: watched fields go to the host when they change, and the chosen ones to a dispatch
// function, which owns a reference to its message only if it takes one.
#include <cstring>

#include "host_link_fixture.h"
#include "sxr_mem.h"
#include "sxs_spy.h"

namespace {

s16 g_data[3];
s16 g_last[3];
std::vector<u16> g_dispatched;

void Dispatch(u8 usrId, u8 count, void* msg)
{
    const auto* pairs = reinterpret_cast<const u16*>(static_cast<u8*>(msg) + 8);
    for (u8 i = 0; i < count * 2; ++i) { g_dispatched.push_back(pairs[i]); }
}

using SpyTest = HostLinkTest;

TEST_F(SpyTest, ChangedFieldsGoToTheHostAndTheChosenOnesToTheDispatchFunction)
{
    std::memset(g_data, 0, sizeof g_data);
    std::memset(g_last, 0, sizeof g_last);
    g_dispatched.clear();
    sxs_Spy[2] = sxs_SpyDesc_t{.Name = "test", .Str = "a\0b\0c", .StrLen = 6, .Data = g_data, .LastData = g_last,
                               .DispatchFields = 0, .DispatchFunction = nullptr, .DispatchDataOffset = 0, .Enable = 0,
                               .Size = 3, .UsrId = 7};
    Boot([] {
        sxs_UsrSpyEnable(7, TRUE);
        sxs_SpyDispatchRegistration(7, Dispatch, 1u << 1, 8);
        sx_sim::StartTask("Watched", 20, [](void*) {
            sxr_Sleep(64);
            g_data[0] = 5;
            g_data[1] = 300;
            for (int i = 0; i < SXS_SPY_NB_MAX; ++i) { sxs_SpyData(); }   // one descriptor per call
            for (int i = 0; i < SXS_SPY_NB_MAX; ++i) { sxs_SpyData(); }   // nothing changed since
        });
    });
    sxs_Spy[2] = sxs_SpyDesc_t{};
    const std::vector<trace::SpyRecord> spies = Records<trace::SpyRecord>();
    ASSERT_EQ(spies.size(), 1u);
    EXPECT_EQ(spies[0].spy, 2);
    ASSERT_EQ(spies[0].fields.size(), 2u);
    EXPECT_EQ(spies[0].fields[0].index, 0);
    EXPECT_EQ(spies[0].fields[0].value, 5);
    EXPECT_EQ(spies[0].fields[1].value, 300);
    EXPECT_EQ(g_dispatched, (std::vector<u16>{7 * 256 + 1, 300}));
    EXPECT_EQ(sxr_Cluster[0].NbAllocation, 0) << "the spy freed its reference to the dispatched message";
}

}  // namespace
