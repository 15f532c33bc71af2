// One action function per element kind; n is the running element's LocalRepetitions.
#include "csn1_actions.h"

#include "cod_bits.h"
#include "csn1_stack.h"

#include <bit>
#include <cstring>

namespace csn1 {
namespace {

// The bit of the padding pattern at the same position within its octet.
UINT32 PaddingBitAt(INT32 offset)
{
    return (kPaddingPattern >> (7 - (offset & 7))) & 1u;
}

// Every one of the n bits at the offset passes test, and n bits remain.
template <typename Test>
void AdvanceIfAll(TCSN1Context& ctx, Test test)
{
    const INT32 n = ctx.LocalRepetitions;
    if (!Remain(ctx, n)) {
        Fail(ctx);
        return;
    }
    for (INT32 i = 0; i < n; ++i) {
        if (!test(ctx.CurrOfs + i)) {
            Fail(ctx);
            return;
        }
    }
    ctx.CurrOfs += n;
}

void TerminateLoop(const TCSN1Action&, TCSN1Context& ctx)
{
    CSN1_TerminateLoop(&ctx.CSN1_Stack);
}

constexpr TCSN1Action kTerminateLoop{TerminateLoop};
constexpr TCSN1Action kEmit{RunEmit};

void Push(TCSN1Context& ctx, const TCSN1Action* action, INT32 repetitions = 1, INT32 options = 0)
{
    CSN1_StackPush(&ctx.CSN1_Stack, action, -1, repetitions, -1, options);
}

}  // namespace

void RunAnyBits(const TCSN1Action&, TCSN1Context& ctx)
{
    AdvanceIfAll(ctx, [](INT32) { return true; });
}

void RunBit0(const TCSN1Action&, TCSN1Context& ctx)
{
    AdvanceIfAll(ctx, [&ctx](INT32 at) { return BitAt(ctx.Buffer, at) == 0; });
}

void RunBit1(const TCSN1Action&, TCSN1Context& ctx)
{
    AdvanceIfAll(ctx, [&ctx](INT32 at) { return BitAt(ctx.Buffer, at) == 1; });
}

void RunL(const TCSN1Action&, TCSN1Context& ctx)
{
    AdvanceIfAll(ctx, [&ctx](INT32 at) { return BitAt(ctx.Buffer, at) == PaddingBitAt(at); });
}

void RunH(const TCSN1Action&, TCSN1Context& ctx)
{
    AdvanceIfAll(ctx, [&ctx](INT32 at) { return BitAt(ctx.Buffer, at) != PaddingBitAt(at); });
}

void RunEmit(const TCSN1Action&, TCSN1Context& ctx)
{
    const INT32 n = ctx.LocalRepetitions;
    if (ctx.Output == nullptr || !Remain(ctx, n)) {
        Fail(ctx);
        return;
    }
    // Stored bits were written when their field opened; the bits beyond them are zeros.
    if (ctx.BitsStored < n) {
        EDIntToBits(ctx.Output, ctx.CurrOfs + ctx.BitsStored, 0, n - ctx.BitsStored);
        ctx.BitsStored = 0;
    } else {
        ctx.BitsStored -= n;
    }
    ctx.CurrOfs += n;
}

void RunEncodeBit0(const TCSN1Action& self, TCSN1Context& ctx)
{
    const INT32 stored = ctx.BitsStored < ctx.LocalRepetitions ? ctx.BitsStored : ctx.LocalRepetitions;
    if (ctx.Output != nullptr && stored > 0 && Remain(ctx, stored) &&
        EDBitsToInt(ctx.Output, ctx.CurrOfs, stored) != 0) {
        Fail(ctx);
        return;
    }
    RunEmit(self, ctx);
}

void RunStartMark(const TCSN1Action&, TCSN1Context& ctx)
{
    CSN1_PushValue(&ctx.CSN1_Stack, kStartMarkTag, ctx.CurrOfs);
}

void RunRepeat(const TCSN1Action& self, TCSN1Context& ctx)
{
    const auto& repeat = static_cast<const Repeat&>(self);
    if (repeat.Count == 1) {
        RunNext(ctx, repeat.Item);
    } else if (repeat.Count > 1 && repeat.Item->Action == RunAnyBits && (repeat.Options & CSN1_OPT_ALL_AT_ONCE) != 0) {
        // bit (n) passes over its bits here: pushed, it would run next over all n at once and
        // leave only an exhausted element, which nothing sees before it is discarded.
        if (Room(ctx.CSN1_Stack, 1)) {
            ctx.LocalRepetitions = repeat.Count;
            RunAnyBits(*repeat.Item, ctx);
        }
    } else {
        Push(ctx, repeat.Item, repeat.Count, repeat.Options);
    }
}

// Bits from `from` on, at most limit, that equal the bit at the same position within
// pattern; the octets are compared four at a time where they are aligned.
INT32 MatchingBits(const UINT8* buffer, INT32 from, INT32 limit, UINT8 pattern)
{
    constexpr UINT32 kSpread = 0x01010101u;
    INT32 count = 0;
    while (count < limit) {
        const INT32 at = from + count;
        const INT32 shift = at & 7;
        if (shift == 0 && limit - count >= 32) {
            UINT32 word;
            std::memcpy(&word, buffer + (at >> 3), sizeof word);
            if (word == pattern * kSpread) {
                count += 32;
                continue;
            }
        }
        const auto differing = static_cast<UINT8>((buffer[at >> 3] ^ pattern) << shift);
        if (differing != 0) {
            count += std::countl_zero(differing);
            return count < limit ? count : limit;
        }
        count += 8 - shift;
    }
    return limit;
}

namespace {

// Keeps the last bits of the field just closed as a user tag; false when aborted.
bool Capture(const ExitField& exit, TCSN1Context& ctx)
{
    const INT32 value = EDBitsToInt(ctx.Buffer, ctx.CurrOfs - exit.CaptureBits, exit.CaptureBits);
    CSN1_PushValue(&ctx.CSN1_Stack, exit.CaptureTag, value);
    return ctx.CSN1_Stack.aborted == Csn1Abort::None;
}

// Closes a field, with its capture; false when aborted.
bool Close(const ExitField& exit, TCSN1Context& ctx)
{
    return CSN1_ExitField(&ctx.CSN1_Stack, exit.FieldId, ctx.CurrOfs) && (exit.CaptureTag == 0 || Capture(exit, ctx));
}

}  // namespace

InPlace RunFieldInPlace(const TCSN1ActionEnterField& field, TCSN1Context& ctx)
{
    const INT32 width = LeafWidth(*field.PostAction, ctx);
    if (!CSN1_EnterField(&ctx.CSN1_Stack, field.FieldId, ctx.CurrOfs)) {
        return InPlace::Stopped;
    }
    if (width == kLeafFails) {
        Fail(ctx);
        return InPlace::Stopped;
    }
    ctx.CurrOfs += width;
    return Close(static_cast<const ExitField&>(*field.PreAction), ctx) ? InPlace::Done : InPlace::Stopped;
}

namespace {

// How an alternative starts: with a single-bit test (alone, as the content of a field, or
// leading a sequence) that matches or fails on the bit at the offset, or otherwise.
enum class Start { Other, BitMatches, BitFails };

// `slots`: 1, or the parts of a sequence; `lone`: the alternative is the bit test itself.
Start StartOf(const TCSN1Action& alternative, const TCSN1Context& ctx, INT32* slots, bool* lone)
{
    const TCSN1Action* step = &alternative;
    *slots = 1;
    *lone = true;
    if (alternative.Action == CSN1ActionFunction_StandardPush) {
        const auto& sequence = static_cast<const TCSN1ActionStandardPush&>(alternative);
        step = sequence.PreAction[0];
        *slots = PartsOf(sequence);
        *lone = false;
        if (step == nullptr) {
            return Start::Other;
        }
    }
    if (step->Leaf == Csn1Leaf::Field) {
        step = static_cast<const TCSN1ActionEnterField*>(step)->PostAction;
        *lone = false;
    }
    UINT8 pattern = 0;
    if (!BitTestPattern(*step, &pattern)) {
        return Start::Other;
    }
    return BitMatches(ctx, pattern) ? Start::BitMatches : Start::BitFails;
}

// Room for entering an alternative of `slots` and its first step (a field takes two more):
// where it is short the alternative is entered step by step, which fails as it must.
bool RoomToSkip(const TCSN1Stack& stack, INT32 slots)
{
    return Depth(stack) + slots + 3 <= CSN1_STACK_SIZE;
}

}  // namespace

void RunChoice(const TCSN1Action& self, TCSN1Context& ctx)
{
    const auto& choice = static_cast<const Choice&>(self);
    TCSN1Stack& stack = ctx.CSN1_Stack;
    INT32 slots = 0;
    bool lone = false;
    switch (StartOf(*choice.First, ctx, &slots, &lone)) {
    case Start::BitFails:
        // First would fail on its first bit straight back to this choice: Otherwise runs now
        // (records First would open are dropped by that failure).
        if (RoomToSkip(stack, slots)) {
            ctx.Successor = choice.Otherwise;
            return;
        }
        break;
    case Start::BitMatches:
        if (lone && RoomToSkip(stack, slots)) {
            // First is that one bit: once it is read nothing can fail back to this choice.
            ctx.CurrOfs += 1;
            return;
        }
        break;
    case Start::Other:
        break;
    }
    CSN1_StackPush(&stack, choice.Otherwise, ctx.CurrOfs, 0, -1, 0);
    RunNext(ctx, choice.First);
}

void RunLoop(const TCSN1Action& self, TCSN1Context& ctx)
{
    const TCSN1Action* iteration = static_cast<const Loop&>(self).Iteration;
    TCSN1Stack& stack = ctx.CSN1_Stack;
    // An open repetition of one bit test (spare padding, the rest of a block) takes every
    // matching bit at once: each iteration would only advance by its bit, and the first that
    // fails would end the loop there. The stack room its iterations would take is still
    // required, so that a run at the limit fails as it would bit by bit.
    const TCSN1Action* item =
        iteration->Action == RunIteration ? static_cast<const Iteration*>(iteration)->Item : nullptr;
    UINT8 pattern = 0;
    const bool anyBit = item != nullptr && item->Action == RunAnyBits;
    if (item != nullptr && Depth(stack) + 3 <= CSN1_STACK_SIZE && (anyBit || BitTestPattern(*item, &pattern))) {
        const INT32 remaining = ctx.End - ctx.CurrOfs;
        const INT32 limit = remaining < CSN1_OPEN_REPETITIONS ? remaining : CSN1_OPEN_REPETITIONS;
        ctx.CurrOfs += anyBit ? limit : MatchingBits(ctx.Buffer, ctx.CurrOfs, limit, pattern);
        return;
    }
    Push(ctx, iteration, CSN1_OPEN_REPETITIONS);
}

void RunIteration(const TCSN1Action& self, TCSN1Context& ctx)
{
    const TCSN1Action* item = static_cast<const Iteration&>(self).Item;
    INT32 slots = 0;
    bool lone = false;
    if (StartOf(*item, ctx, &slots, &lone) == Start::BitFails && RoomToSkip(ctx.CSN1_Stack, slots)) {
        // The item would fail on its first bit: the loop ends here.
        ctx.Successor = &kTerminateLoop;
        return;
    }
    CSN1_StackPush(&ctx.CSN1_Stack, &kTerminateLoop, ctx.CurrOfs, 0, -1, 0);
    RunNext(ctx, item);
}

void RunCounted(const TCSN1Action& self, TCSN1Context& ctx)
{
    const auto& counted = static_cast<const Counted&>(self);
    const INT32 count = CSN1_GetValue(&ctx.CSN1_Stack, counted.Tag) + counted.Add;
    if (count > 0) {
        Push(ctx, counted.Item, count, counted.Options);
    }
}

void RunExitField(const TCSN1Action& self, TCSN1Context& ctx)
{
    Close(static_cast<const ExitField&>(self), ctx);
}

void RunFieldByParent(const TCSN1Action& self, TCSN1Context& ctx)
{
    const auto& field = static_cast<const FieldByParent&>(self);
    const INT32 parent = CSN1_GetParentFieldId(&ctx.CSN1_Stack);
    const ExitField* exit = parent == field.ParentA ? field.ExitA
                          : parent == field.ParentB ? field.ExitB
                                                    : nullptr;
    if (exit == nullptr) {
        ctx.CSN1_Stack.aborted = Csn1Abort::BadParent;
        return;
    }
    Push(ctx, exit);
    CSN1_EnterField(&ctx.CSN1_Stack, exit->FieldId, ctx.CurrOfs);
    RunNext(ctx, field.Content);
}

void RunTagScope(const TCSN1Action& self, TCSN1Context& ctx)
{
    CSN1_StackPush(&ctx.CSN1_Stack, &CSN1Action_NULL, -1, 1, ctx.CSN1_Stack.fieldState.userTagTop, 0);
    RunNext(ctx, static_cast<const TagScope&>(self).Body);
}

void RunOctetPadding(const TCSN1Action& self, TCSN1Context& ctx)
{
    const INT32 used = ctx.CurrOfs - CSN1_GetValue(&ctx.CSN1_Stack, kStartMarkTag);
    const INT32 padding = (8 - used % 8) % 8;
    if (padding > 0) {
        Push(ctx, static_cast<const OctetPadding&>(self).BitTest, padding);
    }
}

void RunPredicate(const TCSN1Action& self, TCSN1Context& ctx)
{
    const auto& predicate = static_cast<const Predicate&>(self);
    if (*predicate.Flag != predicate.Required) {
        Fail(ctx);
    }
}

void RunEncodeValue(const TCSN1Action& self, TCSN1Context& ctx)
{
    const auto& encode = static_cast<const EncodeValue&>(self);
    const TCSN1FieldState& state = ctx.CSN1_Stack.fieldState;
    const INT32 index = state.fieldsTop > 0 ? ctx.CSN1_Stack.fields[state.fieldsTop - 1].index : 0;
    UINT32 value = 0;
    if (ctx.Output == nullptr || !Remain(ctx, encode.Width) || !encode.Value(ctx.Data, index, &value)) {
        Fail(ctx);
        return;
    }
    EDIntToBits(ctx.Output, ctx.CurrOfs, value, encode.Width);
    ctx.BitsStored = encode.Width;
    Push(ctx, &kEmit, encode.Width, CSN1_OPT_ALL_AT_ONCE);
}

void RunMatchValue(const TCSN1Action& self, TCSN1Context& ctx)
{
    const auto& match = static_cast<const MatchValue&>(self);
    if (!Remain(ctx, match.Width) ||
        static_cast<UINT32>(EDBitsToInt(ctx.Buffer, ctx.CurrOfs, match.Width)) != match.Value) {
        Fail(ctx);
        return;
    }
    ctx.CurrOfs += match.Width;
}

}  // namespace csn1
