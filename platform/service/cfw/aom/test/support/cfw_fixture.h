// The framework task on the simulated chip, as the firmware runs it: the kernel with its static
// mailboxes and the two heaps, "CFW" on mailbox 11, a double of the stack interface task on
// mailbox 10 that keeps what it receives and answers it as the test's script says, a double of the application side's default task that
// keeps the events delivered to it, and the test's own requester task, less urgent than all of
// them, so that everything a request causes has happened when the requester runs again.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_notify.h"
#include "cfw_task.h"
#include "cos.h"
#include "sim/chip.h"

namespace cfw_test {

// A message or event the stack interface task received.
struct StackMsg {
    UINT32 id;
    UINT32 sim;
    std::vector<UINT8> body;   // empty for an event
    bool event = false;
};
std::vector<StackMsg>& Stack();
// The messages of this id the stack interface task received, in order.
std::vector<StackMsg> Sent(UINT32 id);

// A message the scripted stack sends back to the framework: by default on the SIM of the request
// it answers.
struct Reply {
    UINT32 id;
    std::vector<UINT8> body = {};
    int sim = kRequestSim;
    static constexpr int kRequestSim = -1;
};
// A packed record's bytes, as a body.
template <typename T>
std::vector<UINT8> BodyOf(const T& record)
{
    const auto* p = reinterpret_cast<const UINT8*>(&record);
    return std::vector<UINT8>(p, p + sizeof record);
}

// The stack at the "API" message boundary as a test scripts it: each request the framework sends
// to mailbox 10 (API_START_REQ, API_STOP_REQ, API_NW_*, API_PDP_*, ...) is recorded and answered
// at once, from the stack interface task, with the replies its rule names, in order. A request
// without a rule stays unanswered, as a stack that is still busy would leave it. The script is
// emptied before each test.
class ApiScript {
public:
    using Answer = std::function<std::vector<Reply>(const StackMsg& request)>;
    // Every such request is answered with `replies` (replacing an earlier rule for it).
    void On(UINT32 request, std::vector<Reply> replies);
    // Every such request is answered with what `answer` builds from it (to echo a CID, a SIM...).
    void On(UINT32 request, Answer answer);
    // Only the next such request is answered with `replies`; these queue in order and come
    // before the standing rule.
    void Once(UINT32 request, std::vector<Reply> replies);
    // Such requests are left unanswered again.
    void Forget(UINT32 request);
    void Clear();
    // The replies for a request just received (the double's side).
    std::vector<Reply> Replies(const StackMsg& request);

private:
    std::map<UINT32, Answer> standing_;
    std::map<UINT32, std::deque<std::vector<Reply>>> once_;
};
ApiScript& Api();
// The events the default task received.
std::vector<COS_EVENT>& App();
// Free text the procedure doubles write, in order.
std::vector<std::string>& Log();
inline void Note(const std::string& line) { Log().push_back(line); }
// The framework's clock requests, "on" or "off" in order.
std::vector<std::string>& Clock();

class CfwTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};

    void SetUp() override;
    // Runs `body` in the requester task and expects the system to go quiet afterwards, within
    // `limit` of simulated time.
    void Run(const std::function<void()>& body, sim::Time limit = sim::Seconds(600));
    // The same, expecting a fatal stop whose message holds `text`.
    void ExpectStop(const std::function<void()>& body, const std::string& text);
    // Replaces the chip by a new one on the same board, as the next case in the process gets:
    // the stacks of the last run's tasks go with the old one.
    void NewChip();
};

// Powers the framework on (CFW_ShellControl(0)) and returns once it has started.
void PowerOn();

// A procedure double: notes "<name> start" or "<name> <event id in hex>" for every call, then does
// what `onEvent` says (it may claim the event, release itself, ...).
struct Proc {
    std::string name;
    UINT32 procCode = 0;                     // nProcCode set after each call
    bool releaseOnEvent = false;             // CFW_UnRegisterAO from inside the call
    std::vector<UINT32> params;              // nParam1 of the events seen
    HAO handle = 0;
};
UINT32 ProcFunction(HAO hAo, CFW_EV* pEvent);
// Registers a procedure double of the service and SIM with the UTI, and triggers it; the
// returned record lives as long as the test.
Proc& Request(UINT32 service, CFW_SIM_ID sim, UINT16 uti, const std::string& name);
// Releases it.
void Release(Proc& proc);

// Sends a stack message to the framework as the stack interface task does.
void FromStack(UINT32 id, CFW_SIM_ID sim, std::vector<UINT8> body = {});

// Blocks of the framework heap in use now.
UINT32 FrameworkBlocks();

}  // namespace cfw_test
