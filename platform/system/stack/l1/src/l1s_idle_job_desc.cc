// The constant descriptors of the idle-mode jobs: CCH control, and per SIM the CCCH, BCCH and
// CBCH jobs.
#include "l1_idle.h"
#include "l1_jobs.h"

namespace {
// Shared by all seven descriptors; being a u8, it cannot go above 255.
constexpr u8 kStackWords = 250;
}  // namespace

const sxr_JbDesc_t l1s_CchControlJbDesc = {l1s_CchControlJob, l1s_ExitCchControl, "Cch control job",
                                           L1_CCHCONTROL_JOB_ID, kStackWords, 110};
// Both CCCH descriptors enter the same job function but leave through an exit of their own per
// SIM, unlike the BCCH and CBCH pairs below, which share the exit too and differ just in name and
// job id.
const sxr_JbDesc_t l1s_CchAJbDesc = {l1s_RxCchCOMJob, l1s_ExitRxCchA, "CchA job", L1_CCHA_JOB_ID, kStackWords, 111};
const sxr_JbDesc_t l1s_CchBJbDesc = {l1s_RxCchCOMJob, l1s_ExitRxCchB, "CchB job", L1_CCHB_JOB_ID, kStackWords, 111};
const sxr_JbDesc_t l1s_BcchAJbDesc = {l1s_RxBcchJob, l1s_ExitRxBcch, "BcchA job", L1_BCCHA_JOB_ID, kStackWords, 115};
const sxr_JbDesc_t l1s_BcchBJbDesc = {l1s_RxBcchJob, l1s_ExitRxBcch, "BcchB job", L1_BCCHB_JOB_ID, kStackWords, 115};
const sxr_JbDesc_t l1s_CbchAJbDesc = {l1s_RxCbchJob, l1s_ExitRxCbch, "CbchA job", L1_CBCHA_JOB_ID, kStackWords, 119};
const sxr_JbDesc_t l1s_CbchBJbDesc = {l1s_RxCbchJob, l1s_ExitRxCbch, "CbchB job", L1_CBCHB_JOB_ID, kStackWords, 119};
