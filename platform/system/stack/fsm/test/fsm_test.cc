// The state-machine engine driven from a task of the kernel on the simulated chip, as a layer's
// task drives it: a small machine with a common state and three real states.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fsm.h"
#include "sim_kernel.h"
#include "sxr_sbx.h"

namespace {

// ST_COMMON is state 0, whose list fsm_Run searches when the current state's list lacks the event.
// ST_COUNT is 4, so it serves both as StateNb and as the first index out of range.
enum : u32 { EV_GO = 0x00058001, EV_STAY = 0x00058002, EV_COMMON = 0x00058003, EV_BOTH = 0x00058004,
             EV_UNKNOWN = 0x00058005, EV_QUIET = 0x00058006 };
enum : u8 { ST_COMMON, ST_IDLE, ST_BUSY, ST_DONE, ST_COUNT };

// What the current handler returns, and what ran.
u8 g_result;
std::vector<std::string> g_ran;

// Every handler and entry function goes through here, so g_ran shows the order in which the engine
// called them. Entry functions return g_result too, which is harmless because fsm_Run discards
// what InitFunc returns.
u8 Handle(const char* name)
{
    g_ran.emplace_back(name);
    return g_result;
}
u8 IdleGo() { return Handle("IDLE/GO"); }
u8 IdleBoth() { return Handle("IDLE/BOTH"); }
u8 CommonCommon() { return Handle("COMMON/COMMON"); }
u8 CommonBoth() { return Handle("COMMON/BOTH"); }
u8 CommonQuiet() { return Handle("COMMON/QUIET"); }
u8 EnterIdle() { return Handle("enter IDLE"); }
u8 EnterBusy() { return Handle("enter BUSY"); }
void PreHandler() {}

constexpr InEvtDsc_t kGo{.Id = EV_GO, .Flags = 0, .Func = nullptr, .Name = "GO"};
constexpr InEvtDsc_t kStay{.Id = EV_STAY, .Flags = 0, .Func = nullptr, .Name = "STAY"};
constexpr InEvtDsc_t kCommon{.Id = EV_COMMON, .Flags = 0, .Func = nullptr, .Name = "COMMON"};
constexpr InEvtDsc_t kBoth{.Id = EV_BOTH, .Flags = 0, .Func = PreHandler, .Name = "BOTH"};
// No state lists this event, so fsm_Run returns false for it. Its Func is set from an object
// pointer, while kBoth's is set from a function.
constexpr InEvtDsc_t kUnknown{.Id = EV_UNKNOWN, .Flags = 0, .Func = &kGo, .Name = "UNKNOWN"};
constexpr InEvtDsc_t kQuiet{.Id = EV_QUIET, .Flags = FSM_FLAG_NO_TRACE, .Func = nullptr, .Name = "QUIET"};

constexpr FsmEvtFunc_t kCommonList[] = {{&kCommon, CommonCommon}, {&kBoth, CommonBoth}, {&kQuiet, CommonQuiet}};
// The empty first entry puts GO at index 1 and makes fsm_FindEvt step over a null descriptor. BOTH
// is also in the common list, which shows that the current state's list is searched first.
constexpr FsmEvtFunc_t kIdleList[] = {{nullptr, IdleBoth}, {&kGo, IdleGo}, {&kBoth, IdleBoth}};
// STAY reuses IdleGo, so its handler is recorded as "IDLE/GO" even though the machine is in BUSY.
constexpr FsmEvtFunc_t kBusyList[] = {{&kStay, IdleGo}};
// The rows must follow the order of the ST_ values, because fsm_Run uses CurState as an index
// here. Common transitions may lead only to BUSY; BUSY and DONE name no next state.
constexpr FsmState_t kStates[] = {
    {"COMMON", std::size(kCommonList), kCommonList, nullptr, fsm_Next(ST_BUSY)},
    {"IDLE", std::size(kIdleList), kIdleList, EnterIdle, fsm_Next(ST_BUSY, ST_DONE)},
    {"BUSY", std::size(kBusyList), kBusyList, EnterBusy, fsm_Next()},
    {"DONE", 0, nullptr, nullptr, fsm_Next()},
};
static_assert(std::size(kStates) == ST_COUNT && fsm_NextWithin(kStates));

Fsm_t g_fsm;

// The machine in IDLE with its two mailboxes.
void NewMachine()
{
    // This runs inside the kernel task, so each run gets its own pair of mailboxes. g_result is
    // not reset: a test must set it before an event that reaches a handler.
    g_fsm = Fsm_t{.Name = "Test", .StateList = kStates, .TrcId = 5, .CurState = ST_IDLE, .StateNb = ST_COUNT,
                  .NbSavedEvt = 0, .SavMbx = sxr_NewMailBox(), .MainMbx = sxr_NewMailBox()};
    g_ran.clear();
}

void PostEvent(u32 id, u8 mbx)
{
    // Without SXR_QUEUE_FIRST the event goes behind whatever already waits, unlike the items
    // fsm_Retrieve re-posts.
    u32 evt[4] = {id, 0, 0, 0};
    sxr_Send(evt, mbx, SXR_SEND_EVT);
}

void DeferEvent(u32 id)
{
    u32 evt[4] = {id, 0, 0, 0};
    fsm_Save(&g_fsm, false, evt);
}

// Word 0 of every item in the mailbox, emptying it.
std::vector<u32> Drain(u8 mbx)
{
    std::vector<u32> ids;
    while (sxr_SbxHot(mbx)) {
        u32 evt[4] = {};
        // A message comes back as a block pointer; for an event the result is null and its words
        // are in evt.
        void* msg = sxr_Wait(evt, mbx);
        ids.push_back(msg != nullptr ? *static_cast<u32*>(msg) : evt[0]);
    }
    return ids;
}

class FsmTest : public ::testing::Test {
protected:
    // The board must be declared before the chip, which is constructed from it.
    sim::Board board;
    sim::Chip chip{board};

    // Runs `body` in a task of a freshly started kernel; the machine is new.
    sim::RunResult InTask(void (*body)())
    {
        // The lambdas capture nothing and reach the body through this static. The bodies are plain
        // function pointers as well, so tests hand them data through statics or globals.
        static void (*current)();
        current = body;
        return sx_sim::RunKernel(chip, [] {
            sx_sim::StartTask("Layer", 30, [](void*) {
                NewMachine();
                current();
            });
        });
    }

    void ExpectFatal(void (*body)(), const std::string& text)
    {
        const sim::RunResult r = InTask(body);
        EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
        // Only a part of the message has to match, so the text may be surrounded by other output.
        EXPECT_NE(r.message.find(text), std::string::npos) << r.message;
    }
};

TEST_F(FsmTest, DeferredItemsComeBackInTheirOrderAheadOfQueuedOnes)
{
    static u32 message[8] = {0x00038002, 0};   // a message block stands for any
    EXPECT_TRUE(sx_sim::WentQuiet(InTask([] {
        // Saving at the head leaves 103, message, 101 in the save mailbox. Retrieving puts each in
        // turn at the head of the main mailbox, before 104 and 105, which gives 101, message, 103,
        // 104, 105.
        DeferEvent(0x00058101);
        fsm_Save(&g_fsm, true, message);
        DeferEvent(0x00058103);
        PostEvent(0x00058104, g_fsm.MainMbx);
        PostEvent(0x00058105, g_fsm.MainMbx);
        EXPECT_EQ(g_fsm.NbSavedEvt, 3);

        g_result = FSM_RETRIEVE | ST_BUSY;
        EXPECT_TRUE(fsm_Run(&g_fsm, &kGo));
        // fsm_Run stores the handler's result unmasked, so the retrieve bit stays in CurState
        // until the next change of state. Readers of CurState have to apply FSM_STATE_MASK.
        EXPECT_EQ(g_fsm.CurState, FSM_RETRIEVE | ST_BUSY);
        EXPECT_EQ(g_fsm.NbSavedEvt, 0);
        EXPECT_FALSE(sxr_SbxHot(g_fsm.SavMbx));
        u32 evt[4];
        EXPECT_EQ(sxr_Wait(evt, g_fsm.MainMbx), nullptr);
        EXPECT_EQ(evt[0], 0x00058101u);
        EXPECT_EQ(sxr_Wait(evt, g_fsm.MainMbx), message) << "the same block comes back";
        EXPECT_EQ(Drain(g_fsm.MainMbx), (std::vector<u32>{0x00058103, 0x00058104, 0x00058105}));
    })));
}

struct ResultCase {
    const char* what;
    u8 startState;
    const InEvtDsc_t* event;
    u8 result;
    std::vector<std::string> ran;
    u8 curState;
    bool reposted;
};
// In the first case 0x81 masks to 1, the owner's own index, so fsm_Run returns before it stores
// the result or retrieves. In the fourth, 0x83 leads to DONE, which has no entry function, and
// CurState becomes 0x83. In the fifth the owner is state 0, so returning BUSY is not "staying" and
// the entry function runs again.
const ResultCase kResults[] = {
    {"0x80 | the current state changes nothing",
     ST_IDLE, &kGo, FSM_RETRIEVE | ST_IDLE, {"IDLE/GO"}, ST_IDLE, false},
    {"0 changes nothing", ST_IDLE, &kGo, 0, {"IDLE/GO"}, ST_IDLE, false},
    {"another state without bit 7 re-posts nothing",
     ST_IDLE, &kGo, ST_BUSY, {"IDLE/GO", "enter BUSY"}, ST_BUSY, false},
    {"0x80 | another state re-posts",
     ST_IDLE, &kGo, FSM_RETRIEVE | ST_DONE, {"IDLE/GO"}, FSM_RETRIEVE | ST_DONE, true},
    {"a common transition returning the current state enters it again",
     ST_BUSY, &kCommon, ST_BUSY, {"COMMON/COMMON", "enter BUSY"}, ST_BUSY, false},
    {"an event of the current state and of state 0 runs the current state's handler",
     ST_IDLE, &kBoth, 0, {"IDLE/BOTH"}, ST_IDLE, false},
    {"an event of state 0 only is handled in any state", ST_DONE, &kBoth, 0, {"COMMON/BOTH"}, ST_DONE, false},
    {"an event without an engine trace is handled the same", ST_BUSY, &kQuiet, 0, {"COMMON/QUIET"}, ST_BUSY, false},
};

TEST_F(FsmTest, TheHandlerResultDecidesStateEntryAndReposting)
{
    static const ResultCase* c;
    for (const ResultCase& each : kResults) {
        SCOPED_TRACE(each.what);
        c = &each;
        EXPECT_TRUE(sx_sim::WentQuiet(InTask([] {
            // The start state is set directly, so no entry function runs and g_ran holds only what
            // the event causes.
            g_fsm.CurState = c->startState;
            DeferEvent(0x00058101);
            g_result = c->result;
            EXPECT_TRUE(fsm_Run(&g_fsm, c->event));
            EXPECT_EQ(g_ran, c->ran);
            EXPECT_EQ(g_fsm.CurState, c->curState);
            EXPECT_EQ(sxr_SbxHot(g_fsm.MainMbx) != 0, c->reposted);
            // Exactly one item was deferred, so the count is 0 if it was re-posted and 1 if it
            // still waits.
            EXPECT_EQ(g_fsm.NbSavedEvt, c->reposted ? 0 : 1);
        })));
    }
}

// Which results the state whose list held the transition permits: its next states, and staying.
struct NextCase {
    const char* what;
    u8 startState;
    const InEvtDsc_t* event;
    u8 result;
    const char* refusal;   // the fatal error's text; nullptr where permitted
};
// Permission comes from the state whose list held the transition, not from the current one. In the
// last case IDLE names DONE, but COMMON was found in state 0's list, which names only BUSY.
// Staying in DONE through a common transition passes because the next state equals the current
// one, so the list is not consulted.
const NextCase kNextCases[] = {
    {"a listed next state", ST_IDLE, &kGo, ST_DONE, nullptr},
    {"0 where the state lists none", ST_BUSY, &kStay, 0, nullptr},
    {"the state's own index where it lists none", ST_BUSY, &kStay, FSM_RETRIEVE | ST_BUSY, nullptr},
    {"a common transition staying in the current state", ST_DONE, &kBoth, ST_DONE, nullptr},
    {"a common transition to a state the common list names", ST_DONE, &kBoth, ST_BUSY, nullptr},
    {"a state its list does not name", ST_BUSY, &kStay, FSM_RETRIEVE | ST_IDLE,
     "Test: handler of STAY in BUSY asks for IDLE, not among its next states"},
    {"a state the current state names but not the common list, from a common transition",
     ST_IDLE, &kCommon, ST_DONE, "Test: handler of COMMON in COMMON asks for DONE, not among its next states"},
};

const NextCase* g_nextCase;

// The case's event in its start state, with an item deferred.
void RunNextCase()
{
    g_fsm.CurState = g_nextCase->startState;
    // The deferred item lets the refusal branch check that nothing was re-posted.
    DeferEvent(0x00058101);
    g_result = g_nextCase->result;
    // A refusal that is not fatal still returns true, since a handler ran for the event.
    EXPECT_TRUE(fsm_Run(&g_fsm, g_nextCase->event));
}

TEST_F(FsmTest, AHandlerLeadsOnlyToTheNextStatesItsStateLists)
{
    for (const NextCase& each : kNextCases) {
        SCOPED_TRACE(each.what);
        const NextCase* c = g_nextCase = &each;
        if (c->refusal == nullptr) {
            EXPECT_TRUE(sx_sim::WentQuiet(InTask([] {
                RunNextCase();
                const u8 next = g_nextCase->result & FSM_STATE_MASK;
                // Both sides are compared without the retrieve bit, and a masked result of 0 means
                // the start state is kept.
                EXPECT_EQ(g_fsm.CurState & FSM_STATE_MASK, next == 0 ? g_nextCase->startState : next);
            })));
        } else if (FSM_REFUSAL_IS_FATAL) {
            ExpectFatal(RunNextCase, c->refusal);
        } else {
            // The module's own build: the handler ran, the machine stays and re-posts nothing.
            EXPECT_TRUE(sx_sim::WentQuiet(InTask([] {
                RunNextCase();
                EXPECT_EQ(g_fsm.CurState, g_nextCase->startState);
                // The single entry is the handler: a refusal returns before the entry function of
                // the requested state is called.
                EXPECT_EQ(g_ran.size(), 1u);
                EXPECT_FALSE(sxr_SbxHot(g_fsm.MainMbx));
                EXPECT_EQ(g_fsm.NbSavedEvt, 1);
            })));
        }
    }
}

TEST_F(FsmTest, UnknownEventsAreReportedAndFindersSkipEmptyEntries)
{
    EXPECT_TRUE(sx_sim::WentQuiet(InTask([] {
        EXPECT_FALSE(fsm_Run(&g_fsm, &kUnknown));
        EXPECT_FALSE(fsm_Run(&g_fsm, &kStay)) << "STAY belongs to BUSY only";
        EXPECT_TRUE(g_ran.empty());
        EXPECT_EQ(fsm_FindEvt(&kStates[ST_IDLE], EV_GO), 1);
        // DONE has a null list with a count of 0, so the search ends without touching the list.
        EXPECT_EQ(fsm_FindEvt(&kStates[ST_DONE], EV_GO), -1);
        const InEvtDsc_t* const received[] = {&kGo, nullptr, &kCommon, &kCommon};
        // The null at index 1 is skipped and the first of the two equal entries wins. With a size
        // of 2 only indexes 0 and 1 are searched, so the same event is not found.
        EXPECT_EQ(fsm_IdxEvt(received, EV_COMMON, 4), 2);
        EXPECT_EQ(fsm_IdxEvt(received, EV_COMMON, 2), -1);
        EXPECT_EQ(kUnknown.Func.Data, &kGo);
        EXPECT_EQ(kBoth.Func.Handler, PreHandler);
    })));
}

TEST_F(FsmTest, RetrieveWithAnEmptySaveMailboxResetsTheCount)
{
    EXPECT_TRUE(sx_sim::WentQuiet(InTask([] {
        // The count claims two items while the mailbox is empty. fsm_Retrieve sees this before
        // waiting, clears the count and reports that nothing was re-posted.
        g_fsm.NbSavedEvt = 2;
        EXPECT_FALSE(fsm_Retrieve(&g_fsm));
        EXPECT_EQ(g_fsm.NbSavedEvt, 0);
    })));
}

TEST_F(FsmTest, MisuseStopsTheSystemWithTheMachinesName)
{
    ExpectFatal([] {
        // State 4 of 4 is the smallest index out of range. fsm_Run checks the range before it
        // looks up permission or the state's name, so the message gives numbers.
        g_result = ST_COUNT;
        (void)fsm_Run(&g_fsm, &kGo);
    }, "Test: handler of GO asks for state 4 of 4");
    ExpectFatal([] {
        g_fsm.SavMbx = FSM_NO_SAVE_MBX;
        DeferEvent(0x00058101);
    }, "Test: defers 0x00058101 without a save mailbox");
    ExpectFatal([] {
        // Setting the count directly avoids 255 real deferrals. The check comes before the send,
        // so the next item is never queued.
        g_fsm.NbSavedEvt = 255;
        DeferEvent(0x00058101);
    }, "Test: defers more than 255 items");
}

}  // namespace
