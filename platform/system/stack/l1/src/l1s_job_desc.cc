// The constant descriptors of the frame jobs the task creates at its start: the near job and
// the two monitoring jobs. The descriptors of the channel jobs join with their jobs.
#include "l1_jobs.h"

namespace {
constexpr u8 kJobStackWords = 250;
constexpr u8 kNearPriority = 130;
constexpr u8 kMonitoringPriority = 137;
}  // namespace

const sxr_JbDesc_t l1s_NearJbDesc = {l1s_NearJob, l1s_ExitNearJob, "Near job", L1_NEAR_JOB_ID, kJobStackWords,
                                     kNearPriority};
const sxr_JbDesc_t l1s_MonitoringAJbDesc = {l1s_MonitoringJob, l1s_ExitMonitoringA, "Monitoring A job",
                                            L1_MONITORING_A_JOB_ID, kJobStackWords, kMonitoringPriority};
const sxr_JbDesc_t l1s_MonitoringBJbDesc = {l1s_MonitoringJob, l1s_ExitMonitoringB, "Monitoring B job",
                                            L1_MONITORING_B_JOB_ID, kJobStackWords, kMonitoringPriority};
