/*
 * Runs the real framework task in a simulated kernel between doubles of its neighbours and records
 * what passes between them. Start brings up the tasks, and the requester executes the test's body
 * through g_body. What the framework sends to mailbox 10 is kept in Stack and answered from the
 * ApiScript, while events for the application side collect in App. A lower priority number is more
 * urgent, so the effects of a request are complete before the body continues. The records outlive
 * a run, which is why SetUp empties them before each test.
 */
#include "cfw_fixture.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <new>

#include "cfw_shell.h"
#include "csw_clock.h"
#include "msg_head.h"
#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

extern "C" {

// The device manager's clock requests: the framework's are kept.
void csw_SetResourceActivity(CSW_LP_RESOURCE_T resource, CSW_SYS_FREQ_T freq)
{
    // Requests for other resources are ignored. Asking for 32K counts as giving the clock back;
    // any other frequency counts as taking it.
    if (resource == CSW_LP_RESOURCE_CSW) { cfw_test::Clock().push_back(freq == CSW_SYS_FREQ_32K ? "off" : "on"); }
}

}

namespace cfw_test {
namespace {

constexpr UINT8 kApiPriority = 150;
constexpr UINT8 kCfwPriority = 201;
constexpr UINT8 kDefaultTaskPriority = 210;
// Must stay the largest of these numbers: tests check results right after a call, without waiting
// for the other tasks.
constexpr UINT8 kRequesterPriority = 240;
constexpr UINT8 kStaticMailboxes = 40;

// A deque, because Request hands out references to its elements and adding at the end leaves these
// valid; a vector would move them.
std::deque<Proc> g_procs;
// Points to the caller's function and does not copy it. A global is needed since the task entries
// and the kernel's start lambda capture nothing.
const std::function<void()>* g_body;

void ApiMessage(void* msg)
{
    auto* head = static_cast<MsgHead_t*>(msg);
    const UINT16 size = sxr_GetMemSize(msg);
    const auto* body = reinterpret_cast<const UINT8*>(head + 1);
    // The body is copied out before the block is freed below. Its length is the block size less
    // the header.
    const StackMsg request{head->Id, head->SimId, std::vector<UINT8>(body, body + (size - sizeof(MsgHead_t)))};
    Stack().push_back(request);
    _sxr_HFree(&msg);
    for (Reply& r : Api().Replies(request)) {
        // Reply::kRequestSim (-1) stands for the SIM of the request; any other value is used as
        // given, so a request on SIM 1 can be answered on SIM 0.
        const auto sim = static_cast<CFW_SIM_ID>(r.sim == Reply::kRequestSim ? static_cast<int>(request.sim) : r.sim);
        EXPECT_EQ(CFW_BalSendMessage(CFW_MBX, r.id, r.body.data(), static_cast<UINT32>(r.body.size()), sim), ERR_SUCCESS);
    }
}

// An event has no body, and its SIM is recorded as 0 whatever the id says.
void ApiEvent(u32* evt) { Stack().push_back({evt[0], 0, {}, true}); }

const sxs_TaskParse_t kApiDouble{.TaskInit = nullptr, .MsgParse = ApiMessage, .TimerParse = ApiEvent, .MailBox = 10};

void DefaultTask(void*)
{
    COS_EVENT ev{};
    for (;;) {
        if (COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER)) { App().push_back(ev); }
    }
}

void Requester(void*) { (*g_body)(); }

sim::RunResult Start(sim::Chip& chip, const std::function<void()>& body, sim::Time limit = sim::Seconds(600))
{
    g_body = &body;
    return sx_sim::RunKernel(chip, [] {
        // The mailboxes are made before any task starts, because the tasks are bound to fixed
        // numbers such as 10 for the stack double.
        for (int i = 0; i < kStaticMailboxes; ++i) { (void)sxr_NewMailBox(); }
        COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = CSW_CONFIG_T{358400, 1228800}; });
        ASSERT_TRUE(csw_MemIint());
        sx_sim::StartTask("API", kApiPriority, sxs_Task, const_cast<sxs_TaskParse_t*>(&kApiDouble));
        sx_sim::StartTask("CFW", kCfwPriority, sxs_Task, const_cast<sxs_TaskParse_t*>(&cfw_TaskParse), 1024);
        g_hCosMmiTask = COS_CreateTask(DefaultTask, nullptr, nullptr, 512, kDefaultTaskPriority, 0, 0, "API Main Task");
        (void)COS_CreateTask(Requester, nullptr, nullptr, 1024, kRequesterPriority, 0, 0, "Requester");
    }, limit);
}

}  // namespace

std::vector<StackMsg>& Stack() { static std::vector<StackMsg> v; return v; }
std::vector<StackMsg> Sent(UINT32 id)
{
    std::vector<StackMsg> out;
    for (const StackMsg& m : Stack()) {
        if (m.id == id && !m.event) { out.push_back(m); }
    }
    return out;
}

void ApiScript::On(UINT32 request, std::vector<Reply> replies)
{
    // The closure owns the list and returns a copy on each call, so the rule can answer any number
    // of requests.
    standing_[request] = [replies = std::move(replies)](const StackMsg&) { return replies; };
}

void ApiScript::On(UINT32 request, Answer answer) { standing_[request] = std::move(answer); }

void ApiScript::Once(UINT32 request, std::vector<Reply> replies) { once_[request].push_back(std::move(replies)); }

// Drops the one-time answers still queued as well as the standing rule.
void ApiScript::Forget(UINT32 request)
{
    standing_.erase(request);
    once_.erase(request);
}

void ApiScript::Clear()
{
    standing_.clear();
    once_.clear();
}

std::vector<Reply> ApiScript::Replies(const StackMsg& request)
{
    // One-time answers go first, oldest first. With A standing and B queued, the first request
    // gets B and later ones A. A used-up queue stays in the map, hence the test for empty. A
    // queued empty list also counts as an answer: that one request gets no reply, even if a
    // standing rule exists.
    if (auto q = once_.find(request.id); q != once_.end() && !q->second.empty()) {
        std::vector<Reply> replies = std::move(q->second.front());
        q->second.pop_front();
        return replies;
    }
    const auto rule = standing_.find(request.id);
    return rule != standing_.end() ? rule->second(request) : std::vector<Reply>{};
}

ApiScript& Api() { static ApiScript script; return script; }

std::vector<COS_EVENT>& App() { static std::vector<COS_EVENT> v; return v; }
std::vector<std::string>& Log() { static std::vector<std::string> v; return v; }
std::vector<std::string>& Clock() { static std::vector<std::string> v; return v; }

void CfwTest::SetUp()
{
    Stack().clear();
    Api().Clear();
    App().clear();
    Log().clear();
    Clock().clear();
    // Ends the life of every Proc reference that Request returned in the last test.
    g_procs.clear();
    // These handles belong to the tasks of the previous run and mean nothing in the next kernel.
    g_hCosMmiTask = 0;
    COS_SetSysTask(0);
}

void CfwTest::NewChip()
{
    // Destroyed and rebuilt in place, so references to the chip member stay usable; the board and
    // its state are kept.
    chip.~Chip();
    new (&chip) sim::Chip{board};
}

void CfwTest::Run(const std::function<void()>& body, sim::Time limit)
{
    const sim::RunResult r = Start(chip, body, limit);
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << "stopped with " << static_cast<int>(r.reason) << ": " << r.message;
}

void CfwTest::ExpectStop(const std::function<void()>& body, const std::string& text)
{
    const sim::RunResult r = Start(chip, body);
    // Both checks are needed: a stop for another reason, or a breakpoint with a different message,
    // must not pass.
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    EXPECT_NE(r.message.find(text), std::string::npos) << r.message;
}

void PowerOn()
{
    // A failed ASSERT returns only from this function; the calling body goes on with the framework
    // off.
    ASSERT_EQ(CFW_ShellControl(0), ERR_SUCCESS);
}

UINT32 ProcFunction(HAO hAo, CFW_EV* pEvent)
{
    // The user data holds an index into g_procs, not a pointer; at() throws if it names no record.
    Proc& p = g_procs.at(*static_cast<UINT32*>(CFW_GetAoUserData(hAo)));
    // The start is recognised by the pointer value alone and must be tested before pEvent is read
    // as an event.
    if (pEvent == CFW_AO_START) {
        Note(p.name + " start");
    } else {
        char id[16];
        std::snprintf(id, sizeof id, "%X", pEvent->nEventId);
        Note(p.name + " " + id);
        p.params.push_back(pEvent->nParam1);
    }
    // The start call is left out because Request still works with the handle around it. After the
    // release the function returns at once, so that the handle is not used again below.
    if (p.releaseOnEvent && pEvent != CFW_AO_START) {
        EXPECT_EQ(CFW_UnRegisterAO(0, hAo), ERR_SUCCESS);
        return 0;
    }
    (void)CFW_SetAoProcCode(hAo, p.procCode);
    return 0;
}

Proc& Request(UINT32 service, CFW_SIM_ID sim, UINT16 uti, const std::string& name)
{
    g_procs.emplace_back();
    g_procs.back().name = name;
    // The index lies in a framework heap block handed to the procedure as its user data, so each
    // Request raises the FrameworkBlocks count.
    auto* index = static_cast<UINT32*>(CSW_Malloc(sizeof(UINT32)));
    *index = static_cast<UINT32>(g_procs.size() - 1);
    Proc& p = g_procs.back();
    p.handle = CFW_RegisterAo(service, index, ProcFunction, sim);
    EXPECT_NE(p.handle, 0u);
    // The UTI is set before the procedure is triggered by the next call, so it is in place when
    // the start runs.
    EXPECT_EQ(CFW_SetUTI(p.handle, uti, 0), ERR_SUCCESS);
    EXPECT_EQ(CFW_SetAoProcCode(p.handle, CFW_AO_PROC_CODE_CONTINUE), ERR_SUCCESS);
    return p;
}

void Release(Proc& proc)
{
    // The record stays in g_procs, so its params can still be read afterwards.
    EXPECT_EQ(CFW_UnRegisterAO(0, proc.handle), ERR_SUCCESS);
}

void FromStack(UINT32 id, CFW_SIM_ID sim, std::vector<UINT8> body)
{
    ASSERT_EQ(CFW_BalSendMessage(CFW_MBX, id, body.data(), static_cast<UINT32>(body.size()), sim), ERR_SUCCESS);
}

// SetUp does not reset this counter, so tests compare two readings instead of expecting a fixed
// value.
UINT32 FrameworkBlocks() { return g_CswMallocNum; }

}  // namespace cfw_test
