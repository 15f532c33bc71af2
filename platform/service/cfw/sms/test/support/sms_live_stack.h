// The live stack of the call and USSD tests (cfw_cs_live) with the real "SMS" task in the
// recorder's place, for the runs that send and receive short messages on the network.
#pragma once

#include "cfw_cs_live.h"

namespace sms_test {

extern const sxs_TaskCfg_t kLiveStack[14];

}  // namespace sms_test
