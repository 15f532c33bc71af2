// What the job scheduler's files share.
#pragma once

#include "sxr_jbsd.h"

namespace sx::job {

inline sxr_JbCtx_t& Ctx(u8 job) { return sxr_Job.Ctx[job]; }
inline u32 Bit(u32 n) { return 1u << n; }

// Context word 0 of a job's frame timer: the job number with bit 31 set; word 1 carries its
// descriptor Id the same way.
constexpr u32 kTimerTag = 0x80000000u;

// Fatal when no job runs; otherwise the running job.
u8 RunningJob(const char* what);

// Runs `job` on its own context until it waits, stops or returns; the caller goes on then.
// A job run from a task holds the scheduling lock meanwhile (see sxr_job_switch.cc).
void RunJob(u8 job);
// The running job gives the processor back to whoever ran it; returns when it is run again.
void LeaveJob();
// Fills a fresh job stack with the 0xFD pattern; the guard is its lowest word.
void PrepareStack(sxr_JbCtx_t& ctx);
// Fatal when the job has written into its guard word.
void CheckStackGuard(u8 job);

// The running job reaches a wait: a job at its first wait is no longer starting.
void EnterWait(sxr_JbCtx_t& ctx, u16 state);

// Ready bits: positions in sxr_Job.Sorted.
void MakeReady(u8 job);
void ClearReady(u8 job);
void InsertSorted(u8 job);
void RemoveSorted(u8 job);

}  // namespace sx::job
