// The interpreter's stack of pending actions and choice points. Every run passes through
// these a few times per bit it reads, so they are inline.
#pragma once

#include "csn1.h"

#include <cstring>

namespace csn1 {

inline constexpr const TCSN1Action* kNoRest[] = {nullptr};
inline constexpr UINT8 kNoSlot = 0xFF;  // in lastOpening: the number has not opened in this run
static_assert(CSN1_FIELDS_SIZE < kNoSlot, "a record slot fits lastOpening");

inline void Abort(TCSN1Stack& sp, Csn1Abort why)
{
    if (sp.aborted == Csn1Abort::None) {
        sp.aborted = why;
    }
}

// Slots in use.
inline INT32 Depth(const TCSN1Stack& sp)
{
    return sp.depth;
}

// False, the run marked aborted, when `slots` more slots do not fit.
inline bool Room(TCSN1Stack& sp, INT32 slots)
{
    if (Depth(sp) + slots > CSN1_STACK_SIZE) {
        Abort(sp, Csn1Abort::StackFull);
        return false;
    }
    return true;
}

// Field numbers noted in lastOpening.
inline bool Indexed(INT32 fieldId)
{
    return fieldId >= 0 && fieldId < CSN1_INDEXED_FIELD_IDS;
}

// The slot of the latest opening record of fieldId at or above `from`, or -1, looked up over
// the records (numbers without a note).
inline INT32 LatestOpening(const TCSN1Stack& sp, INT32 fieldId, INT32 from)
{
    for (INT32 i = sp.fieldState.fieldsTop - 1; i >= from; --i) {
        if (sp.fields[i].fieldId == fieldId && sp.fields[i].index >= 0) {
            return i;
        }
    }
    return -1;
}

// Drops the records from slot `top` on, and their notes in lastOpening.
inline void DropRecords(TCSN1Stack& sp, INT32 top)
{
    for (INT32 i = sp.fieldState.fieldsTop - 1; i >= top; --i) {
        const TCSN1FieldElement& record = sp.fields[i];
        if (record.index >= 0 && Indexed(record.fieldId)) {
            sp.lastOpening[record.fieldId] = static_cast<UINT8>(record.previous);
        }
    }
}

// next, then the actions of rest, as one element of 1 + (actions in rest) slots.
inline TCSN1StackElement* PushSlots(TCSN1Stack& sp, const TCSN1Action* next, const TCSN1Action* const* rest,
                                    INT32 slots, INT32 repetitions = 1, INT32 popUserTags = -1, INT32 options = 0)
{
    if (!Room(sp, slots)) {
        return nullptr;
    }
    const INT32 depth = sp.depth + slots;
    sp.depth = depth;
    TCSN1StackElement& element = sp.elements[sp.top++];
    element.next = next;
    element.rest = rest;
    element.backtrack = -1;
    element.repetitions = repetitions;
    element.newUserTagsTop = popUserTags;
    element.options = options;
    element.depth = depth;
    return &element;
}

}  // namespace csn1

// The stack's operations and the opening and closing of field records, in the global namespace
// under the interpreter's interface names.

// Clears the stack, the field records and the user tags of a run.
inline void CSN1_StackInit(TCSN1Stack* sp)
{
    sp->top = 0;
    sp->depth = 0;
    sp->fieldState = {0, 0, 0, nullptr};
    sp->aborted = Csn1Abort::None;
    std::memset(sp->lastOpening, csn1::kNoSlot, sizeof sp->lastOpening);
}

// Pushes nxt to run `repetitions` times (options: CSN1_OPT_ALL_AT_ONCE or 0), restoring the user-tag
// top popUserTags when it runs (-1: none). With bcktrk 0 or more the element is a choice point
// instead: a failure before it is dropped resumes with nxt at bit bcktrk, with the field records
// and tags of now. A full stack marks the run aborted.
inline void CSN1_StackPush(TCSN1Stack* sp, const TCSN1Action* nxt, INT32 bcktrk, INT32 repetitions,
                           INT32 popUserTags, INT32 options)
{
    TCSN1StackElement* element = csn1::PushSlots(*sp, nxt, csn1::kNoRest, 1, repetitions, popUserTags, options);
    if (element != nullptr && bcktrk >= 0) {
        element->backtrack = bcktrk;
        element->fieldState = sp->fieldState;  // only a choice point restores it, so only it keeps it
    }
}

// Takes the next action off the stack: the topmost element with repetitions left, those above
// it (finished choice points and loops) discarded. SUCCESS when none is left. The offset plays no
// part in the choice.
inline const TCSN1Action* CSN1_StackNext(TCSN1Stack* sp, INT32* newUserTagsTop, INT32 /*CurrOfs*/,
                                         INT32* LocalRepetitions)
{
    *LocalRepetitions = 1;
    INT32 i = sp->top - 1;
    while (i >= 0 && sp->elements[i].repetitions < 1) {
        --i;
    }
    if (i < 0) {
        sp->top = 0;
        sp->depth = 0;
        *newUserTagsTop = -1;
        return &CSN1Action_SUCCESS;
    }
    TCSN1StackElement& element = sp->elements[i];
    const TCSN1Action* action = element.next;
    *newUserTagsTop = element.newUserTagsTop;
    sp->top = i + 1;
    sp->depth = element.depth;
    if (element.repetitions >= 2) {
        if ((element.options & CSN1_OPT_ALL_AT_ONCE) != 0) {
            *LocalRepetitions = element.repetitions;
            element.repetitions = 0;
        } else {
            --element.repetitions;
        }
    } else if (*element.rest != nullptr) {
        element.next = *element.rest++;  // the rest of a sequence moves up by one action
        sp->depth = --element.depth;
    } else {
        sp->top = i;
        sp->depth = element.depth - 1;
    }
    return action;
}

// Resumes at the latest choice point (*pos its offset), or pushes FAIL when there is none.
inline void CSN1_StackBacktrack(TCSN1Stack* sp, INT32* pos)
{
    for (INT32 i = sp->top - 1; i >= 0; --i) {
        TCSN1StackElement& element = sp->elements[i];
        if (element.backtrack >= 0) {
            *pos = element.backtrack;
            csn1::DropRecords(*sp, element.fieldState.fieldsTop);
            sp->fieldState = element.fieldState;  // records and tags made since are dropped
            element.backtrack = -1;
            element.repetitions = 1;
            sp->top = i + 1;
            sp->depth = element.depth;
            return;
        }
    }
    sp->top = 0;
    sp->depth = 0;
    CSN1_StackPush(sp, &CSN1Action_FAIL, -1, 1, -1, 0);
}

// Drops the topmost slot: the element below a finished loop iteration's choice point.
inline void CSN1_TerminateLoop(TCSN1Stack* sp)
{
    if (sp->top == 0) {
        csn1::Abort(*sp, Csn1Abort::EmptyLoop);
        return;
    }
    TCSN1StackElement& element = sp->elements[sp->top - 1];
    if (*element.rest != nullptr) {
        element.next = *element.rest++;
        sp->depth = --element.depth;
    } else {
        --sp->top;
        sp->depth = element.depth - 1;
    }
}

// Opening and closing records; false when the run was marked aborted instead.
inline bool CSN1_EnterField(TCSN1Stack* sp, INT32 fieldId, INT32 pos)
{
    TCSN1FieldState& state = sp->fieldState;
    const INT32 top = state.fieldsTop;
    if (top == CSN1_FIELDS_SIZE) {
        csn1::Abort(*sp, Csn1Abort::FieldsFull);
        return false;
    }
    const TCSN1FieldElement* parent = state.level == 0 ? nullptr : state.open;
    if (state.level > 0 && parent == nullptr) {
        csn1::Abort(*sp, Csn1Abort::BadParent);
        return false;
    }
    // Occurrence number: one more than the last earlier occurrence under the same parent.
    INT32 index = 0;
    INT32 previous = csn1::kNoSlot;
    if (csn1::Indexed(fieldId)) {
        previous = sp->lastOpening[fieldId];
        if (previous != csn1::kNoSlot && (parent == nullptr || &sp->fields[previous] > parent)) {
            index = sp->fields[previous].index + 1;
        }
        sp->lastOpening[fieldId] = static_cast<UINT8>(top);
    } else {
        const INT32 latest = csn1::LatestOpening(*sp, fieldId, parent != nullptr ? static_cast<INT32>(parent - sp->fields) + 1 : 0);
        index = latest >= 0 ? sp->fields[latest].index + 1 : 0;
    }
    TCSN1FieldElement& record = sp->fields[top];
    record = {fieldId, index, pos, state.level, parent, previous};
    state.open = &record;
    state.fieldsTop = top + 1;
    ++state.level;
    return true;
}

inline bool CSN1_ExitField(TCSN1Stack* sp, INT32 fieldId, INT32 pos)
{
    TCSN1FieldState& state = sp->fieldState;
    const INT32 top = state.fieldsTop;
    if (top == CSN1_FIELDS_SIZE) {
        csn1::Abort(*sp, Csn1Abort::FieldsFull);
        return false;
    }
    const INT32 level = --state.level;
    const TCSN1FieldElement* open = state.open != nullptr ? state.open->parent : nullptr;
    state.open = open;
    sp->fields[top] = {fieldId, -1, pos, level + 1, level == 0 ? nullptr : open, csn1::kNoSlot};
    state.fieldsTop = top + 1;
    return true;
}

namespace csn1 {

// The number of parts of a sequence.
inline INT32 PartsOf(const TCSN1ActionStandardPush& sequence)
{
    INT32 count = sequence.Count;
    if (count == 0) {
        while (sequence.PreAction[count] != nullptr) {
            ++count;
        }
    }
    return count;
}

// Hands `action` to the run loop to run next, as a push taken back off at once would.
inline void RunNext(TCSN1Context& ctx, const TCSN1Action* action)
{
    if (Room(ctx.CSN1_Stack, 1)) {
        ctx.Successor = action;
    }
}

// A failure of the running action: back to the latest choice point.
inline void Fail(TCSN1Context& ctx)
{
    ctx.Successor = nullptr;
    CSN1_StackBacktrack(&ctx.CSN1_Stack, &ctx.CurrOfs);
}

}  // namespace csn1
