/*
 * Fills the live task table with the call stack's entries at their own positions, except slots 7,
 * 8 and 13, which get the SMS, API and framework tasks.
 */
#include "sms_live_stack.h"

#include "cfw_task.h"
#include "sms.h"

namespace sms_test {

const sxs_TaskCfg_t kLiveStack[14] = {
    cs_live::kCsStack[0], cs_live::kCsStack[1], cs_live::kCsStack[2], cs_live::kCsStack[3], cs_live::kCsStack[4],
    cs_live::kCsStack[5], cs_live::kCsStack[6],
    sxs_StackTask(SXS_TASK_SMS, sms_TaskParse),
    sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask),
    cs_live::kCsStack[9], cs_live::kCsStack[10], cs_live::kCsStack[11], cs_live::kCsStack[12],
    sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse),
};

}  // namespace sms_test
