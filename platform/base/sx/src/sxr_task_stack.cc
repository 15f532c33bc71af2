// Filling and measuring stacks, and the tasks' use of it.
#include <array>
#include <cstring>

#include "sx_kernel.h"
#include "sx_stack.h"
#include "sxr_sched.h"

namespace sx {
namespace {
// Left unfilled at the top: the frame the processor context starts from.
constexpr u32 kInitialFrameBytes = 64;
constexpr u8 kStackFill = 0xFD;

// A run of untouched stack: the measure compares whole runs first, as the library's compare
// takes far fewer instructions than a word loop over the large stacks of tasks that hardly ran.
constexpr u32 kFreshRunWords = 256;
constexpr std::array<u32, kFreshRunWords> kFreshRun = [] {
    std::array<u32, kFreshRunWords> run {};
    run.fill(SXR_STACK_PATTERN);
    return run;
}();
}  // namespace

u32* FillStack(HAL_CPU_CONTEXT_T* context, u32& bytes)
{
    u8* base = nullptr;
    hal_CpuContextStack(context, &base, &bytes);
    std::memset(base, kStackFill, bytes - kInitialFrameBytes);
    return reinterpret_cast<u32*>(base);
}

u32 StackUse(const u32* lowest, u32 bytes)
{
    if (lowest == nullptr) { return 0; }
    const u32 words = bytes / 4;
    u32 untouched = 0;
    while (words - untouched >= kFreshRunWords &&
           std::memcmp(lowest + untouched, kFreshRun.data(), sizeof kFreshRun) == 0) {
        untouched += kFreshRunWords;
    }
    while (untouched < words && lowest[untouched] == SXR_STACK_PATTERN) { ++untouched; }
    return untouched == words ? 0 : (words - untouched - 1) * 4;
}

void PrepareStack(sxr_TaskCtx_t& task)
{
    task.StackTop = FillStack(task.Sp, task.StackBytes);
}

void CheckStackGuard(u8 id)
{
    if (!GuardIntact(Task(id).StackTop)) { SX_FATAL("Stack overflow in task %s", Task(id).Desc->Name); }
}

}  // namespace sx

extern "C" u32 sxr_GetStackMaxUsage(u8 TkNb)
{
    sxr_CheckTaskId(TkNb);
    return sx::StackUse(sx::Task(TkNb).StackTop, sx::Task(TkNb).StackBytes);
}
