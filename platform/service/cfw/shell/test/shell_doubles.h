// Doubles of the SMS service's SIM calls that the shell makes while a SIM starts: each notes its
// call and, as the test says, refuses it or answers the shell (UTI 0x100) as the SMS service
// would.
#pragma once

#include <string>
#include <vector>

#include "cfw_types.h"

namespace shell_test {

struct SmsSide {
    UINT32 parametersResult = 0;         // CFW_SimGetSmsParameters' return
    std::vector<UINT8> centre = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, 0, 0, 0, 0};
    UINT16 messageCount = 12;
    UINT8 countType = 0;                 // nType of the count's result
    bool answer = true;                  // answer each call with its result event
    std::vector<std::string> calls;      // "parameters", "patch", "count", "mo-init", in order
};
SmsSide& Sms();

}  // namespace shell_test
