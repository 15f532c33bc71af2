// The application's side for the network family's tests: the "API Main Task" started above the
// framework of the test, and an application main task and status callback that keep what they
// get. The main task is more urgent than the test's requester, so that everything a request
// causes has reached it when the requester runs again.
#pragma once

#include <cstdint>
#include <vector>

#include "api_event.h"
#include "api_network.h"
#include "api_time.h"
#include "cfw_types.h"

namespace net_test {

struct Heard {
    API_Event_ID_t id;
    uint32_t param1, param2;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard>& Events();
std::vector<Network_Status_t>& Statuses();
// The blocks behind GOT_TIME and CELL_INFO, copied when they came.
std::vector<RTC_Time_t>& Times();
std::vector<std::vector<Network_Location_t>>& Cells();
// Pointers the application freed, as it frees every one, that OS_Free refused: no block of its own.
int& FreesRefused();
std::vector<API_Event_ID_t> Ids();
void Clear();

// The "API Main Task" as the framework's application task, the main task named, the status
// callback set.
void StartApplication();

// A framework event handed to a family's handler as the "API Main Task" does (SIM 0, UTI 0).
CFW_EVENT Event(UINT32 id, UINT32 p1 = 0, UINT32 p2 = 0, UINT8 type = 0);

}  // namespace net_test
