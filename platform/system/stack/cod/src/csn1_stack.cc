// The interpreter's field records and user tags.
#include "csn1_stack.h"

#include "cod_bits.h"

using csn1::Abort;

// Reports the open field and its number, keeps a run's tag and value pairs as a stack, and
// compares single bits with a fill octet. The tag top is part of the field state, so backtracking
// also drops newer tags.
const TCSN1FieldElement* CSN1_LinkParent(const TCSN1Stack* sp)
{
    // Fields nest: the latest opening record one level up is the field still open.
    return sp->fieldState.level == 0 ? nullptr : sp->fieldState.open;
}

INT32 CSN1_GetParentFieldId(const TCSN1Stack* sp)
{
    const TCSN1FieldElement* parent = CSN1_LinkParent(sp);
    return parent != nullptr ? parent->fieldId : -1;
}

void CSN1_PushValue(TCSN1Stack* sp, INT32 tag, INT32 value)
{
    TCSN1FieldState& state = sp->fieldState;
    if (state.userTagTop == CSN1_USER_TAGS_SIZE) {
        Abort(*sp, Csn1Abort::TagsFull);
        return;
    }
    sp->userTags[state.userTagTop++] = {tag, value};
}

namespace {

TCSN1UserTag* FindTag(TCSN1Stack* sp, INT32 tag)
{
    // Searched from the newest down, so a repeated tag hides the older pair.
    for (INT32 i = sp->fieldState.userTagTop - 1; i >= 0; --i) {
        if (sp->userTags[i].tagId == tag) {
            return &sp->userTags[i];
        }
    }
    Abort(*sp, Csn1Abort::TagMissing);
    return nullptr;
}

}  // namespace

void CSN1_SetValue(TCSN1Stack* sp, INT32 tag, INT32 value)
{
    if (TCSN1UserTag* found = FindTag(sp, tag)) {
        found->value = value;
    }
}

INT32 CSN1_GetValue(TCSN1Stack* sp, INT32 tag)
{
    const TCSN1UserTag* found = FindTag(sp, tag);
    return found != nullptr ? found->value : 0;
}

int CSN1_MatchFill(const UINT8* buffer, long bitOffset, UINT8 fillOctet)
{
    // Bit 0 is the octet's highest: at offset 10, 10 & 7 is 2, and shifting 0x2B by 5 gives 1.
    const int fillBit = (fillOctet >> (7 - (bitOffset & 7))) & 1;
    return EDBitsToInt(buffer, bitOffset, 1) == fillBit ? 1 : 0;
}
