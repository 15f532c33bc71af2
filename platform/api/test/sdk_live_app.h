// The application side of the SDK's runs on the network on loopback: the real "API Main Task"
// as the framework's application task, and a test task named as the application's main task that
// takes the SDK's events as an application does (reads what it needs, frees every block with
// OS_Free) and keeps what it read, with the statuses the network callback gave.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api_event.h"
#include "api_network.h"
#include "api_sms.h"
#include "cs_types.h"

namespace sdk_live {

// One SDK event as the main task read it.
struct Event {
    API_Event_ID_t id = API_EVENT_ID_MAX;
    uint32_t param1 = 0, param2 = 0;
    std::vector<Network_Location_t> cells;   // API_EVENT_ID_NETWORK_CELL_INFO: param1 records
    SMS_Message_Info_t message{};            // API_EVENT_ID_SMS_LIST_MESSAGE (its data pointer cleared)
    std::string text;                        // the listed or received message's content, the USSD text
    std::string header;                      // API_EVENT_ID_SMS_RECEIVED's header text
    SMS_Received_Header_t received{};        // and its whole block
};

// The framework's heaps and the NV record's defaults, then `storedSettings` (what the module keeps
// in its stores), the "API Main Task" as the framework's application task, and the test's main
// task named to the SDK with the status callback set.
void StartApplication(const std::function<void()>& storedSettings = nullptr);
// The device manager's power-on as it reaches the "API Main Task", which powers the framework on.
void PowerOn();

// The first event `id` not taken yet within `limitMs` of simulated time; taken out of the list.
bool Await(API_Event_ID_t id, u32 limitMs, Event* got = nullptr);
// Whether the status callback gave `status` in this run.
bool CallbackGave(Network_Status_t status);
// The ids of every event and the callback's statuses of this run, for a failure's message.
std::string History();

}  // namespace sdk_live
