// What a host on the debug link sees of an assertion: the traces written just before it still
// reach the host, although nothing runs after the stop to pump the link. The real host link, not
// the OS layer tests' double of it.
#include "cos.h"
#include "host_link_fixture.h"
#include "sxr_tksd.h"
#include "sxs_io.h"

namespace {

constexpr u32 kSettle = 64;   // ticks for the host's first commands to be served

TEST_F(HostLinkTest, AnAssertionSendsTheTracesBeforeItThenStops)
{
    const sim::RunResult r = Boot([] {
        sx_sim::StartTask("Asserter", 20, [](void*) {
            sxr_Sleep(kSettle);
            for (int i = 0; i < 40; ++i) { sxs_fprintf(SXS_TRC_FORCE, "step %d before the stop", i); }
            COS_Assert(FALSE, "Failed to mount file system");
        });
    });
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    EXPECT_EQ(r.message, "Failed to mount file system");
    const std::vector<std::string> texts = TraceTexts();
    ASSERT_EQ(texts.size(), 40u) << "every trace before the stop reached the host";
    EXPECT_EQ(texts.back(), "M00 L0 step 39 before the stop");
}

}  // namespace
