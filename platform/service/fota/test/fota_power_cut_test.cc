// A power cut at every flash operation of a status write or of the status's removal: the next
// start loads the status in force before or the one after, never an older one, and the next
// write works.
#include <gtest/gtest.h>

#include "fota_fixture.h"

namespace {

// main and temp are the states put into fota.idx and fota.idx@, with FOTA_STATE_NONE in temp
// meaning that no temporary file is made; inForce is the one fotaInit must load from the pair.
struct Scenario { const char* name; UINT32 main; UINT32 temp; UINT32 inForce; };
const Scenario kScenarios[] = {
    {"StatusFileOnly", 1, FOTA_STATE_NONE, 1},
    {"NewerStatusLeftInTheTemporaryFile", 1, 3, 3},
};

// Uses a new context at each call, so the state returned comes from the files and not from an
// earlier context.
UINT32 LoadedState()
{
    FOTA_CONTEXT_T ctx;
    const FOTA_ENV_T env {"fota.pack", "fota.idx", 0, 0, 0, 0};
    EXPECT_TRUE(fotaInit(&ctx, &env));
    return ctx.status.state;
}

void WriteState(UINT32 state)
{
    FOTA_CONTEXT_T ctx;
    const FOTA_ENV_T env {"fota.pack", "fota.idx", 0, 0, 0, 0};
    ASSERT_TRUE(fotaInit(&ctx, &env));
    ctx.status.state = state;
    ASSERT_TRUE(fotaFileSInfoFlush(&ctx));
}

class FotaPowerCut : public FotaTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(FotaPowerCut, APowerCutDuringAStatusWriteLeavesTheStatusInForceOrTheNewOne)
{
    // Static, so that the lambdas without captures can name it. It is assigned separately because
    // a static initialiser runs only once, while this body runs for each scenario.
    static Scenario s;
    s = GetParam();
    InRun([] {
        BringUpRoot();
        Put("fota.idx", Status(s.main));
        if (s.temp != FOTA_STATE_NONE) { Put("fota.idx@", Status(s.temp)); }
        ASSERT_EQ(LoadedState(), s.inForce);
    });
    CutAtEveryOperation(kFsOffset, kFsSize, RestartRoot,
        [] { WriteState(FOTA_STATE_DOWNLOADED); },
        [] {
            RestartRoot();
            // A fatal assertion in a called function returns from that function only, so the check
            // must stop here itself.
            ASSERT_FALSE(HasFatalFailure());
            const UINT32 state = LoadedState();
            // With 1 in fota.idx and 3 in fota.idx@, both 3 and 2 pass, but 1 would mean that the
            // older status came back.
            EXPECT_TRUE(state == s.inForce || state == FOTA_STATE_DOWNLOADED) << state;
            WriteState(4);
            EXPECT_EQ(LoadedState(), 4u);
        });
}

INSTANTIATE_TEST_SUITE_P(Files, FotaPowerCut, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

TEST_F(FotaTest, APowerCutWhileTheStatusIsForgottenNeverBringsBackAnOlderOne)
{
    InRun([] {
        BringUpRoot();
        Put("fota.idx", Status(1));
        Put("fota.idx@", Status(3));
    });
    // Here 3 is in force and 1 is the older status. If fota.idx@ were removed first, a cut before
    // the second removal would let 1 load again, so fota.idx has to go first.
    CutAtEveryOperation(kFsOffset, kFsSize, RestartRoot,
        [] {
            FOTA_CONTEXT_T ctx;
            const FOTA_ENV_T env {"fota.pack", "fota.idx", 0, 0, 0, 0};
            ASSERT_TRUE(fotaInit(&ctx, &env));
            fotaInvalidate(&ctx);
        },
        [] {
            RestartRoot();
            ASSERT_FALSE(HasFatalFailure());
            const UINT32 state = LoadedState();
            EXPECT_TRUE(state == 3 || state == FOTA_STATE_NONE) << state;
        });
}

}  // namespace
