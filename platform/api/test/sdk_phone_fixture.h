// The phone families on the real framework over the scripted stack: the framework powered on,
// the real "API Main Task" receiving its events, and an application main task that keeps the
// SDK events it gets (with the text their blocks carried) and frees them as an application does.
#pragma once

#include <string>
#include <vector>

#include "cc_script.h"
#include "sdk_core.h"

namespace sdk_phone {

struct AppEvent {
    API_Event_ID_t id;
    uint32_t param1 = 0, param2 = 0;
    std::string text{};   // the caller's number, the USSD string
    uint8_t option = 0, dcs = 0;
    bool operator==(const AppEvent&) const = default;
};
std::vector<AppEvent>& Events();

// Allocations of the SDK's heap of exactly this size fail (0: none).
extern uint32_t g_failMallocOfSize;

class PhoneTest : public cfw_test::CfwTest {
protected:
    void SetUp() override;
};

// In the requester task: powers the framework on, starts the "API Main Task" and the application's
// main task, and marks the card of SIM 0 ready.
void StartSdk();

}  // namespace sdk_phone
