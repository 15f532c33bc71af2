// The stacks of tasks and jobs: filled with 0xFD before their first run, so that the lowest
// word (the guard) shows an overflow and the untouched words measure the deepest use. The code
// runs on the host stack of its processor context, so that is the stack filled and measured.
#pragma once

#include "hal_cpu.h"
#include "sxr_tksd.h"

namespace sx {

// Fills the stack of a context that has not run yet, leaving the frame it starts from;
// returns its lowest word and sets `bytes` to its size.
u32* FillStack(HAL_CPU_CONTEXT_T* context, u32& bytes);
inline bool GuardIntact(const u32* lowest) { return lowest == nullptr || *lowest == SXR_STACK_PATTERN; }
// Deepest use in bytes of a stack filled so.
u32 StackUse(const u32* lowest, u32 bytes);

}  // namespace sx
