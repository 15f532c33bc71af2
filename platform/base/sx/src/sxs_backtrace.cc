// Back traces: which task or job owned the stack, then the code addresses found on it. The scan
// stays inside the running context's stack: a word above its top is not ours to read.
#include "hal_cpu.h"
#include "hal_debug.h"
#include "hal_host_mem.h"
#include "sx_kernel.h"
#include "sxr_jbsd.h"
#include "sxr_tksd.h"

namespace {

constexpr u32 kScanWords = 300;
constexpr u32 kMaxAddresses = 20;
constexpr u32 kTrace = SXS_TRC_SX | SXS_TRC_FORCE;

bool g_tracingOwner = false;   // the owner's own traces may back-trace again: once per back trace

// The words of the stack from sp up to the top of the context's stack.
u32 WordsAbove(HAL_CPU_CONTEXT_T* context, const u32* sp)
{
    UINT8* base = nullptr;
    UINT32 size = 0;
    hal_CpuContextStack(context, &base, &size);
    const auto at = reinterpret_cast<uintptr_t>(sp);
    const auto low = reinterpret_cast<uintptr_t>(base);
    if (base == nullptr || at < low || at >= low + size || at % 4 != 0) { return 0; }
    return static_cast<u32>((low + size - at) / 4);
}

void TraceOwner(u32 sp)
{
    if (g_tracingOwner) { return; }
    g_tracingOwner = true;
    if (sxs_CheckStkJb(sp)) {
        sxs_CheckPendingTk();   // the tasks a job interrupted
    } else if (!sxs_CheckStkTk(sp)) {
        sxs_fprintf(kTrace, "Stack 0x%08x belongs to no task or job", sp);
    }
    g_tracingOwner = false;   // a later back trace (the system ran on) names its owner again
}

}  // namespace

namespace sx {

// The stack holds other frames' bytes, which the address sanitizer would take for overflows.
__attribute__((no_sanitize_address)) void TraceStackCode(HAL_CPU_CONTEXT_T* context, const u32* sp)
{
    const u32 words = WordsAbove(context, sp);
    u32 found = 0;
    for (u32 i = 0; i < kScanWords && i < words && found < kMaxAddresses; ++i) {
        const u32 word = sp[i];
        if (hal_HostMemIsCode(word)) {
            sxs_fprintf(kTrace, "  #%u 0x%08x (sp+%u)", found, word, i * 4);
            ++found;
        }
    }
}

}  // namespace sx

extern "C" void sxs_BackTrace(u32 Ra, u32* Sp)
{
    hal_SoftAbort();
    sxs_fprintf(kTrace, "Back trace from 0x%08x, stack 0x%08x", Ra, AddressWord(Sp));
    if (!sxr_SchedulingStarted()) {
        sxs_fprintf(kTrace, "Scheduling has not started");
    } else {
        TraceOwner(AddressWord(Sp));
    }
    sx::TraceStackCode(hal_CpuContextCurrent(), Sp);
}
