// The main processor's execution contexts and exception vector, as the kernel uses them.
// On the chip these are the register save and restore of a task switch and the interrupt
// exception vector; in the host build the simulated processor supplies them, each context on
// a host stack of its own (host code needs far more stack than the chip's task stacks).
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HAL_CPU_CONTEXT_T HAL_CPU_CONTEXT_T;

// A context that starts in entry(arg), with interrupts enabled, when first switched to. Its entry
// must never return. stackBytes is the stack the chip would give it; the host stack is larger.
HAL_CPU_CONTEXT_T* hal_CpuContextCreate(void (*entry)(void*), void* arg, UINT32 stackBytes);
// Frees a context that is not running.
void hal_CpuContextDelete(HAL_CPU_CONTEXT_T* context);
// Saves the running context (including its interrupt enable) and resumes `to`.
void hal_CpuContextSwitch(HAL_CPU_CONTEXT_T* to);
HAL_CPU_CONTEXT_T* hal_CpuContextCurrent(void);
// The host stack of a context, for filling and measuring it.
void hal_CpuContextStack(HAL_CPU_CONTEXT_T* context, UINT8** base, UINT32* size);
// Where a context resumes: the stack pointer and program counter it was switched out with; for
// one never run, the top of its stack and the address it starts at. For the running context, the
// caller's own frame and return address.
void hal_CpuContextSaved(HAL_CPU_CONTEXT_T* context, UINT32* sp, UINT32* pc);

// The function the processor calls when it takes a module interrupt: the processor interrupt
// is off on entry and back on when the function returns.
void hal_CpuSetIrqEntry(void (*entry)(void));

// The processor's status register (interrupt enable in bit 0, debug interrupt enable in bit 14).
UINT32 hal_CpuGetStatus(void);
void hal_CpuSetStatus(UINT32 status);

// The breakpoint a fatal error ends in: on the chip the processor stops for the debugger; the
// simulated chip ends its run and reports `reason`. Never returns.
void hal_CpuBreakpoint(const char* reason) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
