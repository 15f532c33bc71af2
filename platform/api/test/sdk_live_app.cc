/*
 * Plays the application for the SDK's live runs. StartApplication brings up the heaps, the NV
 * record and any stored settings, then the API main task, then a task of its own that waits for
 * SDK events, copies each into an Event and frees its blocks. The copies and the network
 * callback's statuses collect in globals that each start clears. After that, PowerOn sets the
 * module going, and Await, CallbackGave and History read what has collected.
 */
#include "sdk_live_app.h"

#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include <algorithm>
#include <cstdio>

#include "api_services.h"
#include "cfw_events.h"
#include "cfw_on_stack.h"
#include "cos.h"
#include "sdk_core.h"
#include "task_bench.h"

namespace sdk_live {
namespace {

constexpr UINT8 kAppMainPriority = 200;
constexpr u32 kPollMs = 50;

// A global because the SDK is given its address, so the variable has to outlive StartApplication.
HANDLE g_appMain;
std::vector<Event> g_events;
std::vector<Network_Status_t> g_statuses;
std::string g_history;

std::string Text(const uint8_t* p, size_t n) { return p == nullptr ? std::string() : std::string(p, p + n); }

// The USSD record's string in the default alphabet (packed septets) or as it came.
std::string UssdText(const USSD_Type_t& u)
{
    if (u.usdString == nullptr) { return {}; }
    if ((u.dcs & 0xF0u) != 0x00u && u.dcs != 0x0Fu) { return Text(u.usdString, u.usdStringSize); }
    char text[200] = {};
    // Octets are turned into septets: 7 octets hold 7 * 8 / 7 = 8 characters, 5 octets hold 5.
    gsm_7bit_decode_n_ussd(text, sizeof text, u.usdString, static_cast<uint8_t>(u.usdStringSize * 8 / 7));
    return text;
}

// What the application reads of each event; every block behind it is freed as the SDK asks.
Event Read(API_Event_t& e)
{
    Event out;
    out.id = e.id;
    out.param1 = e.param1;
    out.param2 = e.param2;
    switch (e.id) {
    case API_EVENT_ID_NETWORK_CELL_INFO:
        if (e.pParam1 != nullptr) {
            const auto* cells = reinterpret_cast<const Network_Location_t*>(e.pParam1);
            // param1 counts the records, and at most 7 are copied whatever it says.
            out.cells.assign(cells, cells + std::min<uint32_t>(e.param1, 7));
        }
        break;
    case API_EVENT_ID_SMS_LIST_MESSAGE:
        if (e.pParam1 != nullptr) {
            auto* m = reinterpret_cast<SMS_Message_Info_t*>(e.pParam1);
            out.message = *m;
            // The content is copied into text and its block freed below, so the kept record must
            // not carry the old pointer.
            out.message.data = nullptr;
            out.text = Text(m->data, m->dataLen);
            (void)OS_Free(m->data);
        }
        break;
    case API_EVENT_ID_SMS_RECEIVED:
        // The block is read twice: here as text up to its first NUL, and below as the whole
        // record.
        out.header = e.pParam1 != nullptr ? reinterpret_cast<const char*>(e.pParam1) : "";
        if (e.pParam1 != nullptr) { out.received = *reinterpret_cast<const SMS_Received_Header_t*>(e.pParam1); }
        out.text = Text(e.pParam2, e.param2);
        break;
    case API_EVENT_ID_USSD_IND:
    case API_EVENT_ID_USSD_SEND_SUCCESS:
        if (e.pParam1 != nullptr) {
            auto* u = reinterpret_cast<USSD_Type_t*>(e.pParam1);
            out.text = UssdText(*u);
            (void)OS_Free(u->usdString);
        }
        break;
    default:
        break;
    }
    (void)OS_Free(e.pParam1);
    (void)OS_Free(e.pParam2);
    return out;
}

void AppMainTask(void*)
{
    for (;;) {
        API_Event_t* event = nullptr;
        if (!OS_WaitEvent(g_appMain, reinterpret_cast<void**>(&event), OS_TIME_OUT_WAIT_FOREVER) || event == nullptr) {
            continue;
        }
        g_events.push_back(Read(*event));
        g_history += " " + std::to_string(static_cast<int>(event->id));
        (void)OS_Free(event);
    }
}

void OnStatus(Network_Status_t status)
{
    g_statuses.push_back(status);
    g_history += " cb" + std::to_string(static_cast<int>(status));
}

}  // namespace

void StartApplication(const std::function<void()>& storedSettings)
{
    g_events.clear();
    g_statuses.clear();
    g_history.clear();
    cfw_on_stack::StartHeapsAndNv();
    // A fatal assertion returns from the function it stands in and not from the caller, so a
    // failure has to be looked for here before going on.
    if (testing::Test::HasFatalFailure()) { return; }
    // The settings go in after the NV defaults and before the API main task exists, so that the
    // task starts with them in place.
    if (storedSettings) {
        storedSettings();
        if (testing::Test::HasFatalFailure()) { return; }
    }
    Platform_ApiMainTaskCreate();
    g_appMain = OS_CreateTask(AppMainTask, nullptr, nullptr, 1024, kAppMainPriority, OS_CREATE_DEFAULT, 0, "app main");
    ASSERT_NE(g_appMain, 0u);
    OS_SetUserMainHandle(&g_appMain);
    Network_SetStatusChangedCallback(OnStatus);
}

void PowerOn()
{
    COS_EVENT ev{.nEventId = EV_DM_POWER_ON_IND, .nParam1 = 1, .nParam2 = 0, .nParam3 = 0};
    ASSERT_TRUE(COS_SendEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER, 0));
}

bool Await(API_Event_ID_t id, u32 limitMs, Event* got)
{
    return task_bench::WaitUntil([&] {
        const auto at = std::find_if(g_events.begin(), g_events.end(), [id](const Event& e) { return e.id == id; });
        if (at == g_events.end()) { return false; }
        if (got != nullptr) { *got = *at; }
        // Taken out, so that a second Await for the same id needs a second event; events of other
        // ids stay for later calls.
        g_events.erase(at);
        return true;
    }, limitMs, kPollMs);
}

bool CallbackGave(Network_Status_t status)
{
    // Statuses are not taken out as events are, so the same question can be asked again.
    return std::find(g_statuses.begin(), g_statuses.end(), status) != g_statuses.end();
}

std::string History() { return g_history.empty() ? " nothing" : g_history; }

}  // namespace sdk_live
