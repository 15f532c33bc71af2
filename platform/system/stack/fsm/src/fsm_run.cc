// Running an event through a machine: the transition of the current state, else of state 0,
// then the state change its handler asks for.
#include "fsm.h"
#include "fsm_trace.h"

namespace {

const char* StateName(const Fsm_t* fsm, u8 state) { return fsm->StateList[state].Name; }

// Whether the list of `owner` names `next` among its next states (`next` below StateNb).
bool Permitted(const Fsm_t* fsm, u8 owner, u8 next)
{
    return next < FSM_MAX_STATES && ((fsm->StateList[owner].Next >> next) & 1u) != 0;
}

}  // namespace

extern "C" bool fsm_Run(Fsm_t* Fsm, const InEvtDsc_t* EvtDsc)
{
    const u8 current = Fsm->CurState & FSM_STATE_MASK;
    if (current >= Fsm->StateNb) { FSM_FATAL(Fsm, "in state %u of %u", current, Fsm->StateNb); }
    const bool traced = (EvtDsc->Flags & FSM_FLAG_NO_TRACE) == 0;
    u8 owner = current;   // the state whose list holds the transition
    s16 index = fsm_FindEvt(&Fsm->StateList[current], EvtDsc->Id);
    if (index < 0) {
        owner = 0;
        index = fsm_FindEvt(&Fsm->StateList[0], EvtDsc->Id);
    }
    if (index < 0) {
        if (traced) {
            sxs_fprintf(Fsm->TrcId | fsm::TextArgs(1, 3), "%s %s: unhandled event %s", Fsm->Name,
                        StateName(Fsm, current), EvtDsc->Name);
        }
        return false;
    }
    const u8 result = Fsm->StateList[owner].EvtFuncList[index].Func();
    const u8 next = result & FSM_STATE_MASK;
    if (next == 0 || next == owner) {
        if (traced) {
            sxs_fprintf(Fsm->TrcId | fsm::TextArgs(1, 3), "%s %s: %s", Fsm->Name, StateName(Fsm, current), EvtDsc->Name);
        }
        return true;
    }
    if (next >= Fsm->StateNb) { FSM_FATAL(Fsm, "handler of %s asks for state %u of %u", EvtDsc->Name, next, Fsm->StateNb); }
    // A common transition may enter the current state again: the machine stays where it is.
    if (next != current && !Permitted(Fsm, owner, next)) {
        if (FSM_REFUSAL_IS_FATAL) {
            FSM_FATAL(Fsm, "handler of %s in %s asks for %s, not among its next states", EvtDsc->Name,
                      StateName(Fsm, owner), StateName(Fsm, next));
        }
        sxs_fprintf(Fsm->TrcId | fsm::TextArgs(1, 4), "%s %s: handler of %s asks for %s, refused", Fsm->Name,
                    StateName(Fsm, current), EvtDsc->Name, StateName(Fsm, next));
        return true;
    }
    if (Fsm->StateList[next].InitFunc != nullptr) { (void)Fsm->StateList[next].InitFunc(); }
    if (traced) {
        sxs_fprintf(Fsm->TrcId | fsm::TextArgs(1, 4), "%s %s -> %s on %s", Fsm->Name, StateName(Fsm, current),
                    StateName(Fsm, next), EvtDsc->Name);
    }
    Fsm->CurState = result;
    if ((result & FSM_RETRIEVE) != 0 && Fsm->SavMbx != FSM_NO_SAVE_MBX) { (void)fsm_Retrieve(Fsm); }
    return true;
}

extern "C" s16 fsm_FindEvt(const FsmState_t* State, u32 EvtId)
{
    for (u32 i = 0; i < State->EvtFuncNb; ++i) {
        const InEvtDsc_t* dsc = State->EvtFuncList[i].EvtDsc;
        if (dsc != nullptr && dsc->Id == EvtId) { return static_cast<s16>(i); }
    }
    return -1;
}

extern "C" s16 fsm_IdxEvt(const InEvtDsc_t* const* EvtDsc, u32 EvtId, u16 Size)
{
    for (u16 i = 0; i < Size; ++i) {
        if (EvtDsc[i] != nullptr && EvtDsc[i]->Id == EvtId) { return static_cast<s16>(i); }
    }
    return -1;
}
