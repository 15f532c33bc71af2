// The kinds of action records a CSN.1 description is made of, beyond the sequence and the
// recorded field of csn1.h. Each kind has one small action function.
#pragma once

#include "cod_bits.h"
#include "csn1.h"
#include "csn1_stack.h"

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


constexpr UINT8 kPaddingPattern = 0x2B;  // spare padding of TS 44.018 10.5.2.x rest octets

// The bit at offset; the single-bit tests read it without the general field reader.
inline UINT32 BitAt(const UINT8* buffer, INT32 offset)
{
    return (buffer[offset >> 3] >> (7 - (offset & 7))) & 1u;
}

inline bool Remain(const TCSN1Context& ctx, INT32 n)
{
    return ctx.End - ctx.CurrOfs >= n;
}

// The pattern a single-bit test matches at each position of an octet; false for any other
// action.
inline bool BitTestPattern(const TCSN1Action& action, UINT8* pattern)
{
    switch (action.Leaf) {
    case Csn1Leaf::Bit0: *pattern = 0x00; return true;
    case Csn1Leaf::Bit1: *pattern = 0xFF; return true;
    case Csn1Leaf::L: *pattern = kPaddingPattern; return true;
    case Csn1Leaf::H: *pattern = static_cast<UINT8>(~kPaddingPattern); return true;
    default: return false;
    }
}

// A bit remains at the offset and equals the bit of pattern at its position in the octet.
inline bool BitMatches(const TCSN1Context& ctx, UINT8 pattern)
{
    return Remain(ctx, 1) && BitAt(ctx.Buffer, ctx.CurrOfs) == ((pattern >> (7 - (ctx.CurrOfs & 7))) & 1u);
}

// A leaf (Csn1Leaf) read in place of its dispatch: the number of bits it matches at the
// offset, kLeafFails when it would fail there, kNotALeaf for any other action. Bits takes
// at most one stack slot above the one its own element would take; the others none.
constexpr INT32 kLeafFails = -1;
constexpr INT32 kNotALeaf = -2;
inline INT32 LeafWidth(const TCSN1Action& action, const TCSN1Context& ctx)
{
    INT32 width = 1;
    UINT8 pattern = 0;
    switch (action.Leaf) {
    case Csn1Leaf::None:
        return kNotALeaf;
    case Csn1Leaf::AnyBit:
        break;
    case Csn1Leaf::Bits:
        width = static_cast<const Repeat&>(action).Count;
        width = width > 0 ? width : 0;  // no repetition passes over nothing
        break;
    case Csn1Leaf::Match: {
        const auto& match = static_cast<const MatchValue&>(action);
        const bool matches = Remain(ctx, match.Width) &&
                             cod::ReadBits(ctx.Buffer, ctx.CurrOfs, match.Width) == match.Value;
        return matches ? match.Width : kLeafFails;
    }
    case Csn1Leaf::Bit0:
    case Csn1Leaf::Bit1:
    case Csn1Leaf::L:
    case Csn1Leaf::H:
        BitTestPattern(action, &pattern);
        return BitMatches(ctx, pattern) ? 1 : kLeafFails;
    default:
        return kNotALeaf;
    }
    return Remain(ctx, width) ? width : kLeafFails;
}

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

// An action run in place of its dispatch when it is a leaf or a field of one leaf (opened,
// read and closed): Done, Stopped (it failed back to a choice point or aborted the run), or
// No for any other action. The caller leaves room for the two slots a field would take.
enum class InPlace { Done, Stopped, No };
InPlace RunFieldInPlace(const TCSN1ActionEnterField& field, TCSN1Context& ctx);
inline InPlace RunInPlace(const TCSN1Action& action, TCSN1Context& ctx)
{
    if (action.Leaf == Csn1Leaf::None) {
        return InPlace::No;
    }
    if (action.Leaf == Csn1Leaf::Field) {
        return RunFieldInPlace(static_cast<const TCSN1ActionEnterField&>(action), ctx);
    }
    const INT32 width = LeafWidth(action, ctx);
    if (width == kLeafFails) {
        Fail(ctx);
        return InPlace::Stopped;
    }
    ctx.CurrOfs += width;
    return InPlace::Done;
}

}  // namespace csn1
