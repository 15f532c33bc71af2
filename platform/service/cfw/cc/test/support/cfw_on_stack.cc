#include "cfw_on_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "api_task.h"
#include "cfw_aom.h"
#include "cfw_cc.h"
#include "cfw_errors.h"
#include "cfw_nv.h"
#include "cfw_notify.h"
#include "cfw_ss.h"
#include "cfw_task.h"
#include "cos.h"
#include "mm_evt.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "task_bench.h"

namespace cfw_on_stack {
namespace {

constexpr UINT8 kDefaultTaskPriority = 210;

std::vector<Event> g_events;
std::vector<UINT32> g_history;
std::vector<UINT32> g_apiHistory;

void ApiMessage(void* msg)
{
    const auto* head = static_cast<const MsgHead_t*>(msg);
    const auto* body = static_cast<const u8*>(msg) + sizeof(MsgHead_t);
    task_bench::Received().push_back({MM_API_MBX, head->Id, head->SimId,
                                      task_bench::Bytes(body, body + (sxr_GetMemSize(msg) - sizeof(MsgHead_t))), false, msg,
                                      sim::Chip::Current().Now(), {}});
    g_apiHistory.push_back(head->Id);
    api_TaskParse.MsgParse(msg);
}

void ApiSignal(u32* evt)
{
    task_bench::RecordEvent(evt, MM_API_MBX);
    api_TaskParse.TimerParse(evt);
}

// The power-on shell's place: what reaches it (the reports of the card's opening and the stack's
// start, which the scenario plays on the stack itself) is let go.
UINT32 NoShell(CFW_EV*) { return 0; }

void DefaultTask(void*)
{
    COS_EVENT ev{};
    for (;;) {
        if (!COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER)) { continue; }
        g_events.push_back({ev.nEventId, ev.nParam1, ev.nParam2, static_cast<UINT16>(ev.nParam3 >> 16),
                            static_cast<UINT8>(ev.nParam3 >> 8), static_cast<UINT8>(ev.nParam3)});
        g_history.push_back(ev.nEventId);
    }
}

// The ids, each printed with `format`; " nothing" for none.
std::string Listed(const std::vector<UINT32>& ids, const char* format)
{
    std::string out;
    char one[16];
    for (UINT32 id : ids) {
        std::snprintf(one, sizeof one, format, static_cast<unsigned>(id));
        out += one;
    }
    return out.empty() ? " nothing" : out;
}

}  // namespace

const sxs_TaskParse_t kApiTask{api_TaskParse.TaskInit, ApiMessage, ApiSignal, MM_API_MBX};

void StartHeapsAndNv()
{
    g_events.clear();
    g_history.clear();
    g_apiHistory.clear();
    g_hCosMmiTask = 0;
    COS_SetSysTask(0);
    COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = CSW_CONFIG_T{358400, 1228800}; });
    ASSERT_TRUE(csw_MemIint());
    ASSERT_EQ(NV_Init(), 0);
}

void StartApplicationSide()
{
    StartHeapsAndNv();
    if (testing::Test::HasFatalFailure()) { return; }
    g_hCosMmiTask = COS_CreateTask(DefaultTask, nullptr, nullptr, 512, kDefaultTaskPriority, 0, 0, "API Main Task");
}

void StartFramework()
{
    StartApplicationSide();
    // The framework task's own start (which forgets the transaction numbers of an earlier power-on)
    // comes first, as it does before the power-on message in the image.
    task_bench::Sleep(10);
    // CFW_Init's steps less the SIM and network starts, which the scenario plays on the stack.
    CFW_EventQueueInit();
    ASSERT_EQ(CFW_AoInit(), ERR_SUCCESS);
    ASSERT_EQ(CFW_RegSysDefaultProc(NoShell), ERR_SUCCESS);
    ASSERT_EQ(CFW_SsInit(), ERR_SUCCESS);
    ASSERT_EQ(CFW_CcInit(), ERR_SUCCESS);
}

std::vector<Event> Events() { return g_events; }

std::vector<Event> Events(UINT32 id)
{
    std::vector<Event> out;
    for (const Event& e : g_events) {
        if (e.id == id) { out.push_back(e); }
    }
    return out;
}

bool AwaitEvent(UINT32 id, u32 limitMs, Event* got)
{
    return task_bench::WaitUntil([&] {
        const auto at = std::find_if(g_events.begin(), g_events.end(), [id](const Event& e) { return e.id == id; });
        if (at == g_events.end()) { return false; }
        if (got != nullptr) { *got = *at; }
        g_events.erase(at);
        return true;
    }, limitMs, 50);
}

std::string History() { return Listed(g_history, " %u"); }

std::string ApiHistory() { return Listed(g_apiHistory, " %x"); }

}  // namespace cfw_on_stack
