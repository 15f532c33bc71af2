// The OS layer's tests: the kernel started on the simulated chip as start-up leaves it for the
// OS layer (the 40 static mailboxes, the two heaps carved with the SDK's sizes), and doubles of
// the SDK and the host link.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cos.h"
#include "sim_kernel.h"

namespace cos_test {

constexpr UINT32 kCswHeapBytes = 358400;
constexpr UINT32 kCosHeapBytes = 1228800;

// The SDK's sizes, which a test may change before the run.
extern CSW_CONFIG_T g_heapSizes;
// Host records the link was given (type, bytes).
struct HostRecord {
    UINT8 type;
    std::vector<UINT8> bytes;
};
extern std::vector<HostRecord> g_hostRecords;

std::vector<std::string>& Log();
inline void Note(const std::string& line) { Log().push_back(line); }

class CosTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};

    void SetUp() override;
    // Runs `setup` after the start; the run goes on until the system is quiet or `limit`.
    sim::RunResult Run(const std::function<void()>& setup, sim::Time limit = sim::Seconds(600));
    // The same, expecting the system to go quiet (every task waits, no timer runs).
    void RunQuiet(const std::function<void()>& setup);
    // The run ended in a fatal stop with `text` in its message.
    void ExpectStop(const std::function<void()>& setup, const std::string& text);
};

inline UINT8 MailboxOf(HANDLE task) { return reinterpret_cast<TASK_HANDLE*>(task)->nMailBoxId; }

// An OS-layer task running `body` (called once; the task then ends).
HANDLE StartOsTask(const char* name, UINT8 priority, void (*body)(void*), void* param = nullptr);

}  // namespace cos_test
