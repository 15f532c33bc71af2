// The kernel started on the simulated chip the way the firmware's start-up starts it: heap 0 in
// PSRAM, the kernel tables, the tick time base on the OS timer, the five cluster pools and an
// idle task that halts the processor until the next interrupt. For the kernel's tests and
// benchmarks.
#pragma once

#include <functional>

#include "cs_types.h"
#include "sim/chip.h"

namespace sx_sim {

constexpr u32 kHeap0Bytes = 2421872;
constexpr u16 kTestStackWords = 256;

// Runs `setup` on a freshly started kernel, then starts scheduling. The run ends when the
// system goes quiet (every task waits and no timer is pending: the processor halts with
// nothing to wake it), when `limit` of simulated time has passed, or when it stops.
sim::RunResult RunKernel(sim::Chip& chip, const std::function<void()>& setup, sim::Time limit = sim::Seconds(600));

// The same without scheduling: `body` runs on the boot context after the kernel start.
sim::RunResult RunBoot(sim::Chip& chip, const std::function<void()>& body);

// Creates and starts a task; its descriptor lives until the next kernel start.
u8 StartTask(const char* name, u8 priority, void (*body)(void*), void* data = nullptr,
             u16 stackWords = kTestStackWords);

// What the boot loader's zeroing of the data does for the kernel tables that no kernel call
// initialises, for a start of the firmware's own main on a chip that ran before.
void ClearKernelData();

inline bool WentQuiet(const sim::RunResult& r) { return r.reason == sim::StopReason::Deadlock; }

}  // namespace sx_sim
