// The run loop of the CSN.1 interpreter and its built-in actions.
#include "csn1_actions.h"
#include "csn1_stack.h"

#include "cod_trace.h"

TCSN1Context DataCSN1Context;

namespace {

void RunFail(const TCSN1Action&, TCSN1Context& ctx)
{
    ctx.Continue = -1;
}

void RunSuccess(const TCSN1Action&, TCSN1Context& ctx)
{
    ctx.Continue = 0;
}

void RunNothing(const TCSN1Action&, TCSN1Context&) {}

constexpr const char* kAbortNames[] = {
    "", "CSN1StackFull", "CSN1FieldsFull", "CSN1TagsFull", "CSN1TagMissing",
    "CSN1BadParent", "CSN1EmptyLoop", "CSN1ContextBusy",
};

void Run(TCSN1Context& ctx)
{
    TCSN1Stack& stack = ctx.CSN1_Stack;
    while (ctx.Continue > 0) {
        const TCSN1Action* action = ctx.Successor;
        if (action != nullptr) {
            ctx.Successor = nullptr;
            ctx.newUserTagsTop = -1;
            ctx.LocalRepetitions = 1;
        } else {
            action = CSN1_StackNext(&stack, &ctx.newUserTagsTop, ctx.CurrOfs, &ctx.LocalRepetitions);
        }
        ctx.Next = action;
        if (ctx.CurrOfs > ctx.End) {
            CSN1_StackBacktrack(&stack, &ctx.CurrOfs);
            continue;
        }
        action->Action(*action, ctx);
        if (stack.aborted != Csn1Abort::None) {
            cod_TraceError(1, CodTrace::ErrorDecoding, kAbortNames[static_cast<UINT8>(stack.aborted)]);
            ctx.Continue = -1;
        } else if (ctx.newUserTagsTop >= 0) {
            stack.fieldState.userTagTop = ctx.newUserTagsTop;  // tags of the finished scope
        }
    }
}

void Start(TCSN1Context& ctx, const UINT8* buffer, UINT8* output, long bitOffset, void* data,
           long length, const TCSN1Action* start)
{
    // Only the tops of the stack, the field records and the user tags are reset: nothing
    // reads an element, a record or a tag above its top, so clearing the tables would only
    // cost the run their whole size.
    CSN1_StackInit(&ctx.CSN1_Stack);
    ctx.Buffer = buffer;
    ctx.Output = output;
    ctx.BitOffset = bitOffset;
    ctx.CurrOfs = bitOffset;
    ctx.Length = length;
    ctx.End = bitOffset + length;
    ctx.Data = data;
    ctx.BitsStored = 0;
    ctx.LocalRepetitions = 0;
    ctx.newUserTagsTop = -1;
    ctx.Continue = 1;
    ctx.Next = nullptr;
    ctx.Successor = start;
}

}  // namespace

constexpr TCSN1Action CSN1Action_FAIL{RunFail};
constexpr TCSN1Action CSN1Action_SUCCESS{RunSuccess};
constexpr TCSN1Action CSN1Action_NULL{RunNothing};

void CSN1ActionFunction_StandardPush(const TCSN1Action& self, TCSN1Context& ctx)
{
    // The elements are listed in reading order: the first runs next, the rest wait in one
    // element that gives them up in turn.
    const auto& sequence = static_cast<const TCSN1ActionStandardPush&>(self);
    const TCSN1Action* const* parts = sequence.PreAction;
    const INT32 count = csn1::PartsOf(sequence);
    if (count == 0) {
        return;
    }
    TCSN1Stack& stack = ctx.CSN1_Stack;
    if (!csn1::Room(stack, count)) {
        return;
    }
    // Leading leaves and fields of one leaf run here, as each would in turn straight off the
    // stack, where there is room for the slots they would take there.
    INT32 first = 0;
    if (csn1::Depth(stack) + count + 2 <= CSN1_STACK_SIZE) {
        for (; first < count; ++first) {
            const csn1::InPlace done = csn1::RunInPlace(*parts[first], ctx);
            if (done == csn1::InPlace::Stopped) {
                return;
            }
            if (done == csn1::InPlace::No) {
                break;
            }
        }
    }
    if (first == count) {
        return;
    }
    if (first + 1 < count) {
        csn1::PushSlots(stack, parts[first + 1], parts + first + 2, count - first - 1);
    }
    ctx.Successor = parts[first];
}

void CSN1ActionFunction_EnterField(const TCSN1Action& self, TCSN1Context& ctx)
{
    const auto& field = static_cast<const TCSN1ActionEnterField&>(self);
    TCSN1Stack& stack = ctx.CSN1_Stack;
    // A field of one leaf opens, reads and closes here, as its closing action and its content
    // would run straight off the stack (they take two slots).
    if (self.Leaf == Csn1Leaf::Field && csn1::Depth(stack) + 2 <= CSN1_STACK_SIZE) {
        csn1::RunFieldInPlace(field, ctx);
        return;
    }
    CSN1_StackPush(&stack, field.PreAction, -1, 1, -1, 0);
    CSN1_EnterField(&stack, field.FieldId, ctx.CurrOfs);
    csn1::RunNext(ctx, field.PostAction);
}

void Csn1_Decode(TCSN1Context* CSN1Context, const UINT8* Buffer, long BitOffset, void* Destin,
                 long /*DestinSize*/, long Length, const TCSN1Action* StartTransition)
{
    Start(*CSN1Context, Buffer, nullptr, BitOffset, Destin, Length, StartTransition);
    Run(*CSN1Context);
}

long Csn1_Encode(UINT8* Buffer, long BitOffset, const void* Source, long Capacity,
                 const TCSN1Action* StartTransition)
{
    TCSN1Context& ctx = DataCSN1Context;
    // Encoding actions only read the source record.
    Start(ctx, Buffer, Buffer, BitOffset, const_cast<void*>(Source), Capacity, StartTransition);
    Run(ctx);
    return ctx.Continue == 0 ? ctx.CurrOfs - BitOffset : -1;
}

Csn1Session::Csn1Session(TCSN1Context& Ctx) noexcept : ctx_(Ctx), acquired_(!Ctx.Busy)
{
    if (acquired_) {
        ctx_.Busy = true;
    } else {
        cod_TraceError(2, CodTrace::ErrorDecoding, kAbortNames[static_cast<UINT8>(Csn1Abort::Busy)]);
    }
}

Csn1Session::~Csn1Session()
{
    if (acquired_) {
        ctx_.Busy = false;
    }
}
