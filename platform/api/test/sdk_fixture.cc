#include "sdk_fixture.h"

#include "csw_clock.h"
#include "sxr_sbx.h"

extern "C" {
// Neighbours of the SDK that the tests stand in for: the device manager's clock requests (the
// memory clock and the boot ROM's cache operations come with the simulated kernel).
void csw_SetResourceActivity(CSW_LP_RESOURCE_T, CSW_SYS_FREQ_T) {}
}

namespace {
constexpr int kStaticMailboxes = 40;
constexpr u32 kLevelsInForce = 64;   // the host's level commands are served by then
void (*g_body)();
}  // namespace

void SdkTest::InTask(void (*body)(), sim::Time limit)
{
    g_body = body;
    const sim::RunResult r = Boot([] {
        for (int i = 0; i < kStaticMailboxes; ++i) { (void)sxr_NewMailBox(); }
        COS_SetHeapSizeSource(Platform_GetHeapSize);
        ASSERT_TRUE(csw_MemIint());
        (void)COS_CreateTask([](void*) {
            sxr_Sleep(kLevelsInForce);
            g_body();
        }, nullptr, nullptr, 1024, 100, 0, 0, "Application");
    }, limit);
    EXPECT_TRUE(r.reason == sim::StopReason::Deadlock || r.reason == sim::StopReason::TimeLimit) << r.message;
}

std::vector<std::string> SdkTest::TextsOf(unsigned module)
{
    const std::string prefix = "M" + std::to_string(module) + " ";
    std::vector<std::string> out;
    for (const std::string& t : TraceTexts()) {
        if (t.starts_with(prefix)) { out.push_back(t); }
    }
    return out;
}
