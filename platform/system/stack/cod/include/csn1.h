// The CSN.1 interpreter: runs a description (a graph of constant action records) over a bit
// buffer with backtracking on alternatives, and records where each field of interest starts
// and ends. Extractors then copy the recorded fields into their records; encoders run a
// description whose actions take values from a record.
//
// One context, DataCSN1Context, serves every CSN.1 coder of the MM, RR and CC tasks. A run
// and its extraction must not be interleaved with another run: Csn1Session marks the context
// busy, and a run started while it is busy fails at once instead of overwriting the records
// the first run's extractor is reading.
#pragma once

#include "cs_types.h"

struct TCSN1Context;
struct TCSN1Action;
struct TCSN1FieldElement;

using TCSN1ActionFunction = void (*)(const TCSN1Action& self, TCSN1Context& ctx);

// What a leaf action reads (bits at the offset, nothing pushed), so that the interpreter can
// read it in place of dispatching it; Field: a recorded field whose content is such a leaf
// and whose closing action only closes it; None for every other action.
enum class Csn1Leaf : UINT8 { None, AnyBit, Bits, Bit0, Bit1, L, H, Match, Field };

// Every action record begins with its action function.
struct TCSN1Action {
    TCSN1ActionFunction Action;
    Csn1Leaf Leaf = Csn1Leaf::None;
};

// A sequence: PreAction lists its elements in the order they are read, ended by NULL;
// Count is their number (0: counted when the sequence runs).
struct TCSN1ActionStandardPush : TCSN1Action {
    const TCSN1Action* const* PreAction;
    INT32 Count;
};

// A recorded field: PostAction is the content, PreAction closes the field.
struct TCSN1ActionEnterField : TCSN1Action {
    const TCSN1Action* PreAction;
    INT32 FieldId;
    const TCSN1Action* PostAction;
};

constexpr int CSN1_STACK_SIZE = 128;
constexpr int CSN1_FIELDS_SIZE = 128;
constexpr int CSN1_USER_TAGS_SIZE = 16;
constexpr INT32 CSN1_OPT_ALL_AT_ONCE = 2;  // run once with all repetitions as the bit count
constexpr INT32 CSN1_OPEN_REPETITIONS = 0x7FFF;

struct TCSN1FieldState {
    INT32 fieldsTop;   // field records in use
    INT32 userTagTop;  // user tags in use
    INT32 level;       // current field nesting depth
    const TCSN1FieldElement* open;  // opening record of the innermost open field, or NULL
};

// One element stands for one pending action, or for the pending rest of a sequence (next,
// then the actions of rest in turn), which would take one slot per action. The limit
// CSN1_STACK_SIZE counts slots.
struct TCSN1StackElement {
    const TCSN1Action* next;
    const TCSN1Action* const* rest;  // the actions after next, NULL-ended (an empty list if none)
    INT32 backtrack;       // -1: executable; 0 or more: choice point resuming at this offset
    INT32 repetitions;     // how many more times next runs; below 1: exhausted or a choice point
    INT32 newUserTagsTop;  // user-tag top restored when this element runs; -1 none
    INT32 options;         // CSN1_OPT_ALL_AT_ONCE or 0
    INT32 depth;           // slots taken up to and including this element
    TCSN1FieldState fieldState;  // choice points only: restored when backtracking to it
};

struct TCSN1FieldElement {
    INT32 fieldId;
    INT32 index;  // opening record: occurrence under the same parent; -1 closing record
    INT32 pos;    // start (opening) or end (closing) bit offset
    INT32 level;
    const TCSN1FieldElement* parent;  // opening record of the enclosing field, or NULL
    INT32 previous;  // opening record: the slot of the number's previous opening record (0xFF none)
};

struct TCSN1UserTag {
    INT32 tagId;
    INT32 value;
};

// Why a run was ended as a failure although the bits may have matched: a limit of the
// context was reached or a description asked for something it never recorded.
enum class Csn1Abort : UINT8 { None, StackFull, FieldsFull, TagsFull, TagMissing, BadParent, EmptyLoop, Busy };

// Field numbers below this find their previous occurrence through lastOpening.
constexpr INT32 CSN1_INDEXED_FIELD_IDS = 128;

struct TCSN1Stack {
    TCSN1StackElement elements[CSN1_STACK_SIZE];
    INT32 top;
    INT32 depth;  // slots in use: the top element's depth, 0 when empty
    TCSN1FieldElement fields[CSN1_FIELDS_SIZE];
    // Per field number, the slot of its latest opening record (0xFF none); a failed branch
    // puts back what its records replaced.
    UINT8 lastOpening[CSN1_INDEXED_FIELD_IDS];
    TCSN1UserTag userTags[CSN1_USER_TAGS_SIZE];
    TCSN1FieldState fieldState;
    Csn1Abort aborted;
};

struct TCSN1Context {
    TCSN1Stack CSN1_Stack;
    const UINT8* Buffer;  // bits being read (decoding) or the output (encoding)
    UINT8* Output;        // encoding only; NULL while decoding
    INT32 BitOffset;      // where the run started
    INT32 CurrOfs;
    INT32 Length;         // bits available
    INT32 End;            // BitOffset + Length
    void* Data;           // record decoded into or encoded from
    INT32 BitsStored;     // encoding: bits of the value just written still to pass over
    INT32 LocalRepetitions;  // bit count n for the leaf action now running
    INT32 newUserTagsTop;    // user-tag top to restore after the running action; -1 none
    INT32 Continue;          // above 0 running, 0 success, -1 failure
    const TCSN1Action* Next;
    // An action an action pushed last, handed straight to the run loop: it runs next, as it
    // would after being pushed and taken back off at once.
    const TCSN1Action* Successor;
    bool Busy;               // a run or its extraction is in progress
};

extern TCSN1Context DataCSN1Context;

// Built-in actions: end the run with failure or success, or do nothing (a scope marker).
extern const TCSN1Action CSN1Action_FAIL;
extern const TCSN1Action CSN1Action_SUCCESS;
extern const TCSN1Action CSN1Action_NULL;

void CSN1ActionFunction_StandardPush(const TCSN1Action& self, TCSN1Context& ctx);
void CSN1ActionFunction_EnterField(const TCSN1Action& self, TCSN1Context& ctx);

// Runs StartTransition over Length bits from BitOffset. The outcome is Continue (0 success,
// -1 failure), CurrOfs and the field records; the record is neither cleared nor written.
void Csn1_Decode(TCSN1Context* CSN1Context, const UINT8* Buffer, long BitOffset, void* Destin,
                 long DestinSize, long Length, const TCSN1Action* StartTransition);

// Runs an encoding description on DataCSN1Context, writing at most Capacity bits from
// BitOffset. Returns the number of bits written, or -1.
long Csn1_Encode(UINT8* Buffer, long BitOffset, const void* Source, long Capacity,
                 const TCSN1Action* StartTransition);

// Field records and user tags of a run. The stack's operations (CSN1_StackInit, CSN1_StackPush,
// CSN1_StackNext, CSN1_StackBacktrack, CSN1_TerminateLoop) and the opening and closing of field
// records (CSN1_EnterField, CSN1_ExitField) run a few times per bit read: they are inline, in the
// interpreter's csn1_stack.h. A limit reached (stack, field or tag table full, a tag or parent the
// description does not have) marks the run aborted: it ends as a failure after the running action.
const TCSN1FieldElement* CSN1_LinkParent(const TCSN1Stack* sp);
INT32 CSN1_GetParentFieldId(const TCSN1Stack* sp);
void CSN1_PushValue(TCSN1Stack* sp, INT32 tag, INT32 value);
void CSN1_SetValue(TCSN1Stack* sp, INT32 tag, INT32 value);
INT32 CSN1_GetValue(TCSN1Stack* sp, INT32 tag);

// 1 when the bit at bitOffset equals the bit at the same position within fillOctet.
int CSN1_MatchFill(const UINT8* buffer, long bitOffset, UINT8 fillOctet);

// Marks a context (DataCSN1Context unless another is named) busy from a run's start to the
// end of its extraction.
class Csn1Session {
public:
    [[nodiscard]] Csn1Session() noexcept : Csn1Session(DataCSN1Context) {}
    [[nodiscard]] explicit Csn1Session(TCSN1Context& Ctx) noexcept;
    ~Csn1Session();
    Csn1Session(const Csn1Session&) = delete;
    Csn1Session& operator=(const Csn1Session&) = delete;
    // False when another run held the context: this one must not touch it.
    bool Acquired() const { return acquired_; }
private:
    TCSN1Context& ctx_;
    bool acquired_;
};
