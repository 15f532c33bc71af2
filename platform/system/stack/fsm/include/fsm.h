// The state-machine engine every protocol layer runs its procedures on. A layer describes what it
// receives with event descriptors and each machine with a constant list of states, each holding
// its transitions {event, handler}. State 0 of every list holds the transitions valid in all
// states; the real states are 1 and up. Handlers take no arguments (they work on the layer's
// current context and message, which the layer selects before calling fsm_Run) and return the
// next state: bits 0-6 the state, 0 or the state whose list held the transition meaning no
// change; bit 7 asks, on a real change, for the events deferred with fsm_Save to be re-posted.
// Each state also lists the states its handlers may lead to: a handler asking for another is
// refused, as a table-driven machine refuses an undeclared transition, so a table says every path
// its machine can take and a change it does not list is a fault found where it happens.
#pragma once

#include <cstddef>

#include "cs_types.h"

// Handler result bit: after a real state change, re-post the deferred events.
#define FSM_RETRIEVE      0x80u
#define FSM_STATE_MASK    0x7Fu
// Fsm_t.SavMbx of a machine that defers nothing.
#define FSM_NO_SAVE_MBX   40u
// InEvtDsc_t.Flags bit: the engine writes no trace for this event.
#define FSM_FLAG_NO_TRACE 0x8000u

extern "C" {

typedef u8 (*FsmFunc_t)(void);

// What a layer's own dispatch finds beside an event: a handler of its own, a descriptor (for
// example the one of the message the event is relayed as), or nothing.
union InEvtFunc_t {
    constexpr InEvtFunc_t(std::nullptr_t = nullptr) : Data(nullptr) {}
    constexpr InEvtFunc_t(void (*handler)(void)) : Handler(handler) {}
    constexpr InEvtFunc_t(const void* data) : Data(data) {}
    void (*Handler)(void);
    const void* Data;
};

// One per message or timer a layer receives.
typedef struct {
    u32 Id;
    u16 Flags;            // routing bits of the layer; FSM_FLAG_NO_TRACE is the engine's
    InEvtFunc_t Func;
    const ascii* Name;    // for traces
} InEvtDsc_t;

// One per message a layer sends.
typedef struct {
    u32 Id;
    u16 Flags;
    u16 Size;             // body bytes
    const ascii* Name;
} OutEvtDsc_t;

typedef struct {
    const InEvtDsc_t* EvtDsc;   // NULL entries are skipped
    FsmFunc_t Func;
} FsmEvtFunc_t;

// The states a state's handlers may lead to: bit n for state n (fsm_Next builds it). Staying,
// by 0, by the state of the list that held the transition or by the current state, is always
// permitted and needs no bit.
typedef u32 FsmNext_t;
#define FSM_MAX_STATES 32u
// Every state: the default, for a test's stand-in machine; fsm_NextWithin refuses it in a table.
#define FSM_NEXT_ANY 0xFFFFFFFFu

typedef struct {
    const ascii* Name;
    u32 EvtFuncNb;
    const FsmEvtFunc_t* EvtFuncList;
    FsmFunc_t InitFunc;         // run on entering the state (result ignored); may be NULL
    FsmNext_t Next = FSM_NEXT_ANY;   // the states its handlers may lead to
} FsmState_t;

// One machine: per layer and SIM, or per transaction.
typedef struct {
    const ascii* Name;
    const FsmState_t* StateList;   // StateNb entries, entry 0 the common state
    u16 TrcId;                     // trace module and level of the machine
    u8 CurState;                   // state in bits 0-6; bit 7 as the last change's result left it
    u8 StateNb;
    u8 NbSavedEvt;                 // items deferred in SavMbx
    u8 SavMbx;                     // FSM_NO_SAVE_MBX: the machine defers nothing
    u8 MainMbx;                    // the layer's mailbox, where deferred items are re-posted
} Fsm_t;

// Runs the transition for EvtDsc->Id of the current state, else of state 0: TRUE when one ran,
// FALSE when neither has one (traced unless the descriptor says otherwise). A handler result
// of StateNb or above is fatal. A result outside the Next of the state whose list held the
// transition is refused: fatal where FSM_REFUSAL_IS_FATAL (the Debug build the tests run in, so
// the test that reaches a missed transition stops on it), traced in the Release build, the
// module's own, where the machine stays in its state (TRUE all the same: the handler ran).
bool fsm_Run(Fsm_t* Fsm, const InEvtDsc_t* EvtDsc);
// Defers an item: a message (IsMsg TRUE, Data the block, which the save mailbox then holds) or
// 4 event words (copied). Fatal for a machine without a save mailbox or a 256th deferral.
void fsm_Save(Fsm_t* Fsm, bool IsMsg, void* Data);
// Re-posts every deferred item at the head of MainMbx, in the order they were deferred, ahead
// of what waits there; TRUE when at least one was re-posted. Called by the task of the layer.
bool fsm_Retrieve(Fsm_t* Fsm);
// Index of the first transition of State whose descriptor has Id EvtId; -1 when none.
s16 fsm_FindEvt(const FsmState_t* State, u32 EvtId);
// Index of the first of Size descriptors with Id EvtId; -1 when none.
s16 fsm_IdxEvt(const InEvtDsc_t* const* EvtDsc, u32 EvtId, u16 Size);

}

#ifdef NDEBUG
#define FSM_REFUSAL_IS_FATAL 0
#else
#define FSM_REFUSAL_IS_FATAL 1
#endif

// Never defined: called for a state beyond the set's width, it makes fsm_Next no constant
// expression, so the table naming that state does not compile.
void fsm_StateBeyondTheSetOfNextStates();
constexpr FsmNext_t fsm_NextBit(unsigned State)
{
    if (State >= FSM_MAX_STATES) { fsm_StateBeyondTheSetOfNextStates(); }
    return FsmNext_t{1} << State;
}
// The set of next states holding each of States (none: the state never changes).
template <typename... S>
constexpr FsmNext_t fsm_Next(S... States)
{
    return (FsmNext_t{0} | ... | fsm_NextBit(static_cast<unsigned>(States)));
}
static_assert(fsm_Next() == 0 && fsm_Next(0, 3) == 0x9);

// A state of a constant list: its name, its transitions and the states they may lead to, no
// entry function.
template <size_t N>
constexpr FsmState_t fsm_State(const ascii* Name, const FsmEvtFunc_t (&List)[N], FsmNext_t Next = FSM_NEXT_ANY)
{
    return {Name, N, List, nullptr, Next};
}

// TRUE when every state of a list leads only to states of the list (for a static_assert beside it).
template <size_t N>
constexpr bool fsm_NextWithin(const FsmState_t (&States)[N])
{
    static_assert(N <= FSM_MAX_STATES);
    for (const FsmState_t& state : States) {
        if (N < FSM_MAX_STATES && (state.Next >> N) != 0) { return false; }
    }
    return true;
}
