// What the task's files share about the kernel's jobs.
#pragma once

#include "cs_types.h"

// A stopped job starts its body again with its data; a waiting one is stopped first (reset).
void l1_ResumeJob(u8 job);
void l1_ResetJob(u8 job);
// Created and never started, or stopped.
bool l1_JobStopped(u8 job);
// Deletes a job that holds no slot any more: at once, or through the task when it runs in this
// frame.
void l1_DeleteJob(u8 job);
// Stops the job of a slot, deleting it (the slot empties) or keeping it.
void l1_StopSlot(u8 slot, bool deletion);
// A deferred call {function, argument} to the task: at the head of mailbox 2 with `first`, so
// that it runs before any waiting request, else at the tail.
void l1_PostDeferred(void (*function)(u32), u32 argument, bool first);
// The near job's mode when this SIM has no channel of its own: it works only in the frames
// the other SIM's connection leaves (1) when that SIM is busy without letting it run, else at will.
u8 l1_NearModeOf(u32 sim);
