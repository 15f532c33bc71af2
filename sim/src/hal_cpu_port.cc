// The simulated processor's side of hal_cpu.h.
#include "hal_cpu.h"

#include <algorithm>
#include <cstdlib>

#include "sim/chip.h"

using sim::Chip;
using sim::Cpu;

namespace {
Cpu& TheCpu() { return Chip::Current().GetCpu(); }
Cpu::Context* ToContext(HAL_CPU_CONTEXT_T* c) { return reinterpret_cast<Cpu::Context*>(c); }
HAL_CPU_CONTEXT_T* ToHal(Cpu::Context* c) { return reinterpret_cast<HAL_CPU_CONTEXT_T*>(c); }
// Host frames are several times larger than the chip's, unoptimised and sanitized ones larger
// still. The firmware fills the whole stack it is given (its usage figures and guard): a margin
// beyond need costs every context's start.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr UINT32 kHostStackFactor = 32;
#else
constexpr UINT32 kHostStackFactor = 8;
#endif
}

extern "C" HAL_CPU_CONTEXT_T* hal_CpuContextCreate(void (*entry)(void*), void* arg, UINT32 stackBytes)
{
    return ToHal(TheCpu().Create(entry, arg, std::max<UINT32>(stackBytes * kHostStackFactor, Cpu::kMinStack)));
}

extern "C" void hal_CpuContextDelete(HAL_CPU_CONTEXT_T* context) { TheCpu().Delete(ToContext(context)); }
// The switch is where the firmware leaves a context: its frame and return address are what the
// context's back trace starts from, clear of the simulator's own switching frames.
extern "C" void hal_CpuContextSwitch(HAL_CPU_CONTEXT_T* to)
{
    Cpu::Context* self = TheCpu().Current();
    self->savedSp = static_cast<UINT32>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    self->savedPc = static_cast<UINT32>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    TheCpu().SwitchTo(ToContext(to));
}
extern "C" HAL_CPU_CONTEXT_T* hal_CpuContextCurrent(void) { return ToHal(TheCpu().Current()); }

extern "C" void hal_CpuContextStack(HAL_CPU_CONTEXT_T* context, UINT8** base, UINT32* size)
{
    TheCpu().GetStack(ToContext(context), base, size);
}

extern "C" void hal_CpuContextSaved(HAL_CPU_CONTEXT_T* context, UINT32* sp, UINT32* pc)
{
    if (ToContext(context) == TheCpu().Current()) {
        *sp = static_cast<UINT32>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
        *pc = static_cast<UINT32>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
        return;
    }
    TheCpu().GetSaved(ToContext(context), *sp, *pc);
}

extern "C" void hal_CpuSetIrqEntry(void (*entry)(void)) { TheCpu().SetIrqEntry(entry); }

extern "C" void hal_CpuBreakpoint(const char* reason)
{
    Chip::Current().Breakpoint(reason != nullptr ? reason : "");
    std::abort();   // outside a run there is nobody to hand over to
}

extern "C" UINT32 hal_CpuGetStatus(void) { return TheCpu().Status(); }
extern "C" void hal_CpuSetStatus(UINT32 status) { TheCpu().SetStatus(status); }
