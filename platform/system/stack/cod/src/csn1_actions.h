// The kinds of action records a CSN.1 description is made of, beyond the sequence and the
// recorded field of csn1.h. Each kind has one small action function.
#pragma once

#include "csn1.h"

namespace csn1 {

// Item runs Count times, or once over Count bits with CSN1_OPT_ALL_AT_ONCE.
struct Repeat : TCSN1Action {
    const TCSN1Action* Item;
    INT32 Count;
    INT32 Options;
};

// First is tried; any failure inside it resumes at Otherwise from the same bit.
struct Choice : TCSN1Action {
    const TCSN1Action* First;
    const TCSN1Action* Otherwise;
};

// Open repetition: Iteration runs until its item fails, which ends the loop where that
// iteration began.
struct Loop : TCSN1Action {
    const TCSN1Action* Iteration;
};
struct Iteration : TCSN1Action {
    const TCSN1Action* Item;
};

// Item repeated (user tag Tag) + Add times, or once over that many bits.
struct Counted : TCSN1Action {
    const TCSN1Action* Item;
    INT32 Tag;
    INT32 Add;
    INT32 Options;
};

// Closes field FieldId; with CaptureTag not 0, keeps the field's last CaptureBits bits as a
// user tag for a later counted repetition.
struct ExitField : TCSN1Action {
    INT32 FieldId;
    INT32 CaptureTag;
    INT32 CaptureBits;
};

// A field whose number depends on the enclosing field: IdA under ParentA, IdB under ParentB.
struct FieldByParent : TCSN1Action {
    INT32 ParentA;
    const ExitField* ExitA;
    INT32 ParentB;
    const ExitField* ExitB;
    const TCSN1Action* Content;
};

// User tags pushed inside Body are dropped when it ends.
struct TagScope : TCSN1Action {
    const TCSN1Action* Body;
};

// Bits up to the next octet boundary counted from the start mark (user tag 1), each
// checked (decoding) or written (encoding) by BitTest.
struct OctetPadding : TCSN1Action {
    const TCSN1Action* BitTest;
};

// Fails unless *Flag equals Required.
struct Predicate : TCSN1Action {
    const UINT8* Flag;
    UINT8 Required;
};

// Encoding: writes element `index` of the open field's source array, Width bits; Value
// returns false when index reaches the array's item count (the repetition ends there).
struct EncodeValue : TCSN1Action {
    INT32 Width;
    bool (*Value)(const void* record, INT32 index, UINT32* value);
};

// Width bits equal to Value.
struct MatchValue : TCSN1Action {
    INT32 Width;
    UINT32 Value;
};

constexpr INT32 kStartMarkTag = 1;

void RunAnyBits(const TCSN1Action&, TCSN1Context& ctx);
void RunBit0(const TCSN1Action&, TCSN1Context& ctx);
void RunBit1(const TCSN1Action&, TCSN1Context& ctx);
void RunL(const TCSN1Action&, TCSN1Context& ctx);
void RunH(const TCSN1Action&, TCSN1Context& ctx);
void RunEmit(const TCSN1Action&, TCSN1Context& ctx);
void RunEncodeBit0(const TCSN1Action&, TCSN1Context& ctx);
void RunStartMark(const TCSN1Action&, TCSN1Context& ctx);
void RunRepeat(const TCSN1Action& self, TCSN1Context& ctx);
void RunChoice(const TCSN1Action& self, TCSN1Context& ctx);
void RunLoop(const TCSN1Action& self, TCSN1Context& ctx);
void RunIteration(const TCSN1Action& self, TCSN1Context& ctx);
void RunCounted(const TCSN1Action& self, TCSN1Context& ctx);
void RunExitField(const TCSN1Action& self, TCSN1Context& ctx);
void RunFieldByParent(const TCSN1Action& self, TCSN1Context& ctx);
void RunTagScope(const TCSN1Action& self, TCSN1Context& ctx);
void RunOctetPadding(const TCSN1Action& self, TCSN1Context& ctx);
void RunPredicate(const TCSN1Action& self, TCSN1Context& ctx);
void RunEncodeValue(const TCSN1Action& self, TCSN1Context& ctx);
void RunMatchValue(const TCSN1Action& self, TCSN1Context& ctx);

}  // namespace csn1
