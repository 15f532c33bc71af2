// What the scheduler's files share with each other and with the mailboxes.
#pragma once

#include "sxr_tksd.h"

namespace sx {

constexpr u8 kNoTask = 0xFF;

inline sxr_TaskCtx_t& Task(u8 id) { return sxr_Task.Ctx[id]; }
inline u8 PriorityOf(u8 id) { return Task(id).Desc->Priority; }

// Interrupt nesting of the processor now. A switch saves it with the task it leaves and
// restores the one of the task it resumes, as the chip keeps it in the saved context.
extern u8 g_irqDepth;
inline bool InIrq() { return g_irqDepth != 0; }
// Makes the kernel the processor's interrupt vector.
void InstallIrqEntry();

// Takes a task out of the ready or suspended list that starts at `head`; false when it is not
// there.
bool Unlink(u8& head, u8 id);

// sxr_WakeUpTask and sxr_RunNextTask for callers already inside a critical section (the
// mailboxes, on every message): a nested section would cost two more interrupt-controller
// accesses each and change nothing.
void WakeUpTaskLocked(u8 id);
void RunNextTaskLocked();

// Fills a task's fresh stack with the 0xFD pattern, whose first word is the overflow guard.
void PrepareStack(sxr_TaskCtx_t& task);
// Fatal when the task has written into its guard word.
void CheckStackGuard(u8 id);

// Fatal when the caller is not a task that may block: an interrupt handler, the time before
// scheduling starts, or the idle task. `what` names the call in the message.
void CheckBlockingCall(const char* what);

}  // namespace sx
