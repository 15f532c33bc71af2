// The application's side for the socket family's tests: the "API Main Task" started above the
// framework of the test, and an application main task that keeps each event with the texts
// behind its pointers. The main task is more urgent than the test's requester, so that what a
// request causes has reached it when the requester runs again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api_event.h"

namespace sdk_socket {

struct Heard {
    API_Event_ID_t id;
    uint32_t param1, param2;
    std::string text1, text2;
    std::string record;   // a resolved name's address record (behind param1), as text
};
std::vector<Heard>& Events();
std::vector<API_Event_ID_t> Ids();

// The fixture's stand-in for the application side steps aside; the "API Main Task" takes the
// framework's events, and the application's main task is named.
void StartApplication();

}  // namespace sdk_socket
