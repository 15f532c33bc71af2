/*
 * Starts the simulated kernel for a test and judges how the run ended. SetUp puts the shared
 * globals back to their defaults, Run prepares mailboxes and heaps and then calls the test's setup
 * inside the kernel, and RunQuiet and ExpectStop check the result that Run returns.
 */
#include <cstring>

#include "cos_support.h"
#include "sxr_sbx.h"

namespace cos_test {

CSW_CONFIG_T g_heapSizes;
std::vector<HostRecord> g_hostRecords;

std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

void CosTest::SetUp()
{
    Log().clear();
    g_heapSizes = CSW_CONFIG_T{.cswHeapSize = kCswHeapBytes, .cosHeapSize = kCosHeapBytes};
    g_hostRecords.clear();
    COS_SetSysTask(0);
    g_hCosMmiTask = 0;
}

sim::RunResult CosTest::Run(const std::function<void()>& setup, sim::Time limit)
{
    // The entry lambda captures nothing, so the setup reaches it through this static. The pointer
    // is good for the length of the run, as the caller's function outlives the call.
    static const std::function<void()>* current;
    current = &setup;
    return sx_sim::RunKernel(chip, [] {
        for (int i = 0; i < 40; ++i) { (void)sxr_NewMailBox(); }   // the static ones, 0 to 39
        // Must come before csw_MemIint, which makes no heap without a source of sizes.
        COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = cos_test::g_heapSizes; });
        ASSERT_TRUE(csw_MemIint());
        (*current)();
    }, limit);
}

void CosTest::RunQuiet(const std::function<void()>& setup)
{
    const sim::RunResult r = Run(setup);
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << "stopped with " << static_cast<int>(r.reason) << ": " << r.message;
}

void CosTest::ExpectStop(const std::function<void()>& setup, const std::string& text)
{
    const sim::RunResult r = Run(setup);
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    EXPECT_NE(r.message.find(text), std::string::npos) << r.message;
}

HANDLE StartOsTask(const char* name, UINT8 priority, void (*body)(void*), void* param)
{
    return COS_CreateTask(body, param, nullptr, 256, priority, 0, 0, name);
}

}  // namespace cos_test
