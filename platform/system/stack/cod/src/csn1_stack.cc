// The interpreter's field records and user tags.
#include "csn1_stack.h"

#include "cod_bits.h"

using csn1::Abort;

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

void CSN1_EnterField(TCSN1Stack* sp, INT32 fieldId, INT32 pos)
{
    TCSN1FieldState& state = sp->fieldState;
    if (state.fieldsTop == CSN1_FIELDS_SIZE) {
        Abort(*sp, Csn1Abort::FieldsFull);
        return;
    }
    const TCSN1FieldElement* parent = CSN1_LinkParent(sp);
    if (state.level > 0 && parent == nullptr) {
        Abort(*sp, Csn1Abort::BadParent);
        return;
    }
    // Occurrence number: one more than the last earlier occurrence under the same parent.
    INT32 index = 0;
    for (INT32 i = state.fieldsTop - 1; i >= 0 && &sp->fields[i] != parent; --i) {
        if (sp->fields[i].fieldId == fieldId && sp->fields[i].index >= 0) {
            index = sp->fields[i].index + 1;
            break;
        }
    }
    sp->fields[state.fieldsTop] = {fieldId, index, pos, state.level, parent};
    state.open = &sp->fields[state.fieldsTop];
    ++state.fieldsTop;
    ++state.level;
}

void CSN1_ExitField(TCSN1Stack* sp, INT32 fieldId, INT32 pos)
{
    TCSN1FieldState& state = sp->fieldState;
    if (state.fieldsTop == CSN1_FIELDS_SIZE) {
        Abort(*sp, Csn1Abort::FieldsFull);
        return;
    }
    sp->fields[state.fieldsTop] = {fieldId, -1, pos, state.level, nullptr};
    ++state.fieldsTop;
    --state.level;
    state.open = state.open != nullptr ? state.open->parent : nullptr;
    sp->fields[state.fieldsTop - 1].parent = CSN1_LinkParent(sp);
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
    const int fillBit = (fillOctet >> (7 - (bitOffset & 7))) & 1;
    return EDBitsToInt(buffer, bitOffset, 1) == fillBit ? 1 : 0;
}
