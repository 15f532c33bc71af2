// The application's side of an SDK test above the framework of the tests: the fixture's stand-in
// for the application steps aside, the "API Main Task" takes the framework's events, and an
// application main task is named. It is more urgent than the test's requester, so that what a
// request causes has reached it when the requester runs again; it hands each event to `onEvent`,
// which frees what the event's pointers hold, and then frees the event's record.
#pragma once

#include "api_event.h"

namespace sdk_test {

void StartApplicationTask(void (*onEvent)(const API_Event_t& event));

}  // namespace sdk_test
