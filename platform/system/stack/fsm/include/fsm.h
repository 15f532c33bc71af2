// The state-machine engine every protocol layer runs its procedures on. A layer describes what it
// receives with event descriptors and each machine with a constant list of states, each holding
// its transitions {event, handler}. State 0 of every list holds the transitions valid in all
// states; the real states are 1 and up. Handlers take no arguments (they work on the layer's
// current context and message, which the layer selects before calling fsm_Run) and return the
// next state: bits 0-6 the state, 0 or the state whose list held the transition meaning no
// change; bit 7 asks, on a real change, for the events deferred with fsm_Save to be re-posted.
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

typedef struct {
    const ascii* Name;
    u32 EvtFuncNb;
    const FsmEvtFunc_t* EvtFuncList;
    FsmFunc_t InitFunc;         // run on entering the state (result ignored); may be NULL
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
// of StateNb or above is fatal.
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

// A state of a constant list: its name and its transitions, no entry function.
template <size_t N>
constexpr FsmState_t fsm_State(const ascii* Name, const FsmEvtFunc_t (&List)[N])
{
    return {Name, N, List, nullptr};
}
