// The FCP template of a directory, as a UICC answers STATUS or SELECT. The template's loop
// checks that each object fits before its decoder runs; a decoder takes the index of its tag
// and leaves it past its object.
#include "sim_usim.h"

namespace {

// Walks the tag-length-value objects of a card's directory answer and stores what it learns in a
// sim_UsimCtx_t: directory identifier, application name, life cycle state, clock stop rules, power
// consumption and PIN states. Usim_DecodeDFFcp drives the walk and hands tags A5 and C6 to
// decoders that run a nested walk of their own. One index travels by pointer through the decoders,
// and the next object is found only because the previous decoder moved it. The first status other
// than USIM_DEC_COMM_OK ends the walk, and fields stored before it keep their new values.
constexpr u16 kApplicationDf = 0x7FFF;

// Reads one object's header at `i`: its tag and length; false when it runs past `end`.
bool Object(const u8* data, u16 i, u16 end, u8& tag, u8& length)
{
    if (i + 2u > end) { return false; }
    tag = data[i];
    length = data[i + 1];
    // With i at 2, a length of 2 and end at 5, the object would finish at 6 and is refused.
    return i + 2u + length <= end;
}

// The value of the object whose tag is at *index, `length` bytes; *index steps past it.
const u8* Value(const u8* data, u16* index, u8* length)
{
    // Moves from the tag to the length byte, which Usim_DecodeDataLength reads and steps over. No
    // bound is checked here, so the caller must have passed this tag through Object first.
    ++*index;
    *length = Usim_DecodeDataLength(index, data);
    const u8* v = data + *index;
    *index = static_cast<u16>(*index + *length);
    return v;
}

// Skips the object at *index; `expected` is its only valid length (0: any).
UsimDecodeStatus_t Skip(const u8* data, u16* index, u8 expected)
{
    u8 length;
    (void)Value(data, index, &length);
    return expected == 0 || length == expected ? USIM_DEC_COMM_OK : USIM_DEC_BAD_LENGTH;
}

// Folds the coded life cycle byte into UsimState_t. A value outside the listed ones, such as 2 or
// 8, keeps the state the context already had.
UsimState_t LifeCycle(u8 v, UsimState_t current)
{
    // These three are cast unchanged, so the matching enumerators of UsimState_t must keep the
    // values 0, 1 and 3.
    if (v == 0 || v == 1 || v == 3) { return static_cast<UsimState_t>(v); }
    if (v == 4 || v == 6) { return USIM_DEACTIVATED_STATE; }
    if (v == 5 || v == 7) { return USIM_ACTIVATED_STATE; }
    if (v >= 0x0C && v <= 0x0F) { return USIM_TERMINATED_STATE; }
    return current;
}

}  // namespace

extern "C" u8 Usim_DecodeDataLength(u16* index, const u8* data) { return data[(*index)++]; }

extern "C" UsimDecodeStatus_t Usim_DecTotalDirFileSize(const u8* data, u16* index) { return Skip(data, index, 0); }
extern "C" UsimDecodeStatus_t Usim_DecDirSecurityAttributes(const u8* data, u16* index) { return Skip(data, index, 0); }
extern "C" UsimDecodeStatus_t Usim_DecDirFileDescriptor(const u8* data, u16* index) { return Skip(data, index, 2); }

extern "C" UsimDecodeStatus_t Usim_DecDirId(sim_UsimCtx_t* ctx, const u8* data, u16* index)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    // A wrong length also wipes the identifier, even an application's 7FFF that Usim_DecodeDFFcp
    // had left in place.
    if (length != 2) {
        ctx->CurrentDF = 0;
        return USIM_DEC_BAD_LENGTH;
    }
    ctx->CurrentDF = static_cast<u16>(v[0] << 8 | v[1]);
    return USIM_DEC_COMM_OK;
}

extern "C" UsimDecodeStatus_t Usim_DecDfName(sim_UsimCtx_t* ctx, const u8* data, u16* index)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    // The copy is cut to the array's size, but the status still reports the excess, which ends the
    // template before its later objects are decoded.
    const u8 kept = length > sizeof ctx->Aid.data ? sizeof ctx->Aid.data : length;
    for (u8 k = 0; k < kept; ++k) { ctx->Aid.data[k] = v[k]; }
    ctx->Aid.length = kept;
    return kept == length ? USIM_DEC_COMM_OK : USIM_DEC_BAD_LENGTH;
}

extern "C" UsimDecodeStatus_t Usim_DecLifeCycleStatus(sim_UsimCtx_t* ctx, const u8* data, u16* index)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    if (length != 1) { return USIM_DEC_BAD_LENGTH; }
    ctx->FileState = LifeCycle(v[0], ctx->FileState);
    return USIM_DEC_COMM_OK;
}

extern "C" UsimDecodeStatus_t Usim_DecUiccCharacteristics(sim_UsimCtx_t* ctx, const u8* data, u16* index)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    if (length != 1) { return USIM_DEC_BAD_LENGTH; }
    // The mask keeps bits 1, 3 and 4, counted from 1. A byte of 71 gives 1, so mode 1 with
    // ClockOffHigh 0; 04 gives mode 2 with ClockOffHigh 1; 0D gives 13, beyond 9, and clears the
    // three fields.
    const u8 stop = v[0] & 0x0D;
    if (stop >= 1 && stop <= 9) {
        ctx->ClockOffAllowed = 1;
        ctx->ClockStopMode = stop == 4 || stop == 5 ? 2 : 1;
        ctx->ClockOffHigh = static_cast<u8>(ctx->ClockStopMode - 1);
    } else {
        ctx->ClockOffAllowed = ctx->ClockStopMode = ctx->ClockOffHigh = 0;
    }
    return USIM_DEC_COMM_OK;
}

extern "C" UsimDecodeStatus_t Usim_DecAppPowerConsumption(sim_UsimCtx_t* ctx, const u8* data, u16* index)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    if (length != 3) { return USIM_DEC_BAD_LENGTH; }
    // Of the three bytes only the middle one is used, and its low six bits must be under 60: 3B is
    // stored as 59, 3C becomes 0.
    ctx->AppPowerConsumption = static_cast<s8>((v[1] & 0x3F) < 60 ? v[1] : 0);
    return USIM_DEC_COMM_OK;
}

extern "C" UsimDecodeStatus_t Usim_DecMinClockFrequency(const u8* data, u16* index) { return Skip(data, index, 1); }
extern "C" UsimDecodeStatus_t Usim_DecMemAvailable(const u8* data, u16* index) { return Skip(data, index, 0); }

extern "C" UsimDecodeStatus_t Usim_DecProprietaryInfo(sim_UsimCtx_t* ctx, const u8* data, u16* index)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    const u16 end = static_cast<u16>(v - data + length);
    u16 i = static_cast<u16>(v - data);
    u8 tag, inner;
    while (i < end) {
        // Inner objects are held to the end of this object, not of the template, so a wrong inner
        // length cannot reach into the next outer object.
        if (!Object(data, i, end, tag, inner)) { return USIM_DEC_BAD_LENGTH; }
        UsimDecodeStatus_t r = USIM_DEC_COMM_OK;
        switch (tag) {
        case 0x80: r = Usim_DecUiccCharacteristics(ctx, data, &i); break;
        case 0x81: r = Usim_DecAppPowerConsumption(ctx, data, &i); break;
        case 0x82: r = Usim_DecMinClockFrequency(data, &i); break;
        case 0x83: r = Usim_DecMemAvailable(data, &i); break;
        default: r = Skip(data, &i, 0); break;
        }
        if (r != USIM_DEC_COMM_OK) { return r; }
    }
    return USIM_DEC_COMM_OK;
}

extern "C" void Usim_SetPinStatus(sim_UsimCtx_t* ctx, u8 keyReference, BOOL usePin, BOOL enabled)
{
    const u8 key = keyReference;
    if ((key & 0x0F) == 0) { return; }
    if (key >= USIM_ACCESS_PIN1_APP1 && key <= USIM_ACCESS_PIN1_APP8) {
        ctx->pin1 = key;
        // Reference 1 lands in entry 0. The state is also copied to usimSpecificData, so when a
        // template lists several application PINs, the last one stays there and in pin1.
        UsimPinStatus_t& s = ctx->pinAppStatus[key - 1];
        s.enabled = enabled;
        s.used = usePin;
        s.secretCodeInitialised = TRUE;
        ctx->usimSpecificData.pinStatus = s;
        ctx->usimSpecificData.applicationPin = key;
    } else if (key == USIM_ACCESS_UNIVERSAL_PIN) {
        ctx->UniversalPinSupportedByCard = TRUE;
        ctx->UniversalPin.enabled = enabled;
        ctx->UniversalPin.used = usePin;
    } else if (key >= 0x80 && key <= USIM_ACCESS_PIN2_APP8) {
        ctx->usimSpecificData.localPin = key;
        UsimPinStatus_t& s = ctx->usimSpecificData.pin2Status;
        s.enabled = enabled;
        s.used = usePin;
        s.secretCodeInitialised = TRUE;
    }
}

extern "C" void Usim_DecUsageQualifier(const u8* data, u16* index, BOOL* usePin)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    if (length == 1) { *usePin = v[0] == 0x08 ? TRUE : FALSE; }
}

// Pairs a key with its enabled bit by its position among the key references. The use flag set by a
// preceding qualifier is consumed here and goes back to TRUE, so a key without a qualifier counts
// as used.
extern "C" void Usim_DecKeyReference(sim_UsimCtx_t* ctx, const u8* data, u16* index, u8 keyBitmap, u8* keyNb, BOOL* usePin)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    if (length != 1) { return; }
    const u8 n = *keyNb;
    // The bitmap is read from its high bit: A0 enables keys 0 and 2 but not key 1. The n < 8 test
    // keeps the shift from going negative, so a ninth key counts as disabled.
    const BOOL enabled = n < 8 && ((keyBitmap >> (7 - n)) & 1) != 0 ? TRUE : FALSE;
    Usim_SetPinStatus(ctx, v[0], *usePin, enabled);
    *usePin = TRUE;
    if (n < 0xFF) { *keyNb = static_cast<u8>(n + 1); }
}

extern "C" UsimDecodeStatus_t Usim_DecPinStatusTemplateDO(sim_UsimCtx_t* ctx, const u8* data, u16* index)
{
    u8 length;
    const u8* v = Value(data, index, &length);
    const u16 end = static_cast<u16>(v - data + length);
    u16 i = static_cast<u16>(v - data);
    // Cleared before the walk, so PINs the new template does not list leave no old reference
    // behind.
    ctx->pin1 = 0;
    ctx->usimSpecificData.localPin = 0;
    u8 tag, inner;
    if (!Object(data, i, end, tag, inner)) { return USIM_DEC_BAD_LENGTH; }
    if (tag != 0x90) { return USIM_DEC_COMM_OK; }   // no PS_DO: the template is skipped
    // Only the first bitmap byte is kept, enough for eight keys; an empty object leaves the keys
    // disabled.
    const u8 bitmap = inner > 0 ? data[i + 2] : 0;
    i = static_cast<u16>(i + 2 + inner);
    BOOL usePin = TRUE;
    u8 keyNb = 0;
    while (i < end) {
        if (!Object(data, i, end, tag, inner)) { return USIM_DEC_BAD_LENGTH; }
        if (tag == 0x95) {
            Usim_DecUsageQualifier(data, &i, &usePin);
        } else if (tag == 0x83) {
            Usim_DecKeyReference(ctx, data, &i, bitmap, &keyNb, &usePin);
        } else {
            (void)Skip(data, &i, 0);
        }
    }
    return USIM_DEC_COMM_OK;
}

extern "C" UsimDecodeStatus_t Usim_DecodeDFFcp(sim_UsimCtx_t* ctx, const u8* data, u16 available)
{
    if (available < 2 || data[0] != 0x62) { return USIM_DEC_UNEXPECTED_TAG; }
    const u16 total = data[1];
    if (total == 0) { return USIM_DEC_COMM_OK; }
    // Cleared so that a template without tag 83 does not keep the previous directory's identifier;
    // 7FFF stays until a tag 83 replaces it.
    if (ctx->CurrentDF != kApplicationDf) { ctx->CurrentDF = 0; }
    const u16 end = static_cast<u16>(total + 2u < available ? total + 2u : available);
    UsimDecodeStatus_t result = USIM_DEC_COMM_OK;
    u16 i = 2;
    // The bound is the claimed length, not end: when fewer bytes arrived, the walk reaches an
    // object that does not fit and returns USIM_DEC_BAD_LENGTH instead of passing a cut template
    // as complete.
    while (i <= total + 1 && result == USIM_DEC_COMM_OK) {
        u8 tag, length;
        if (!Object(data, i, end, tag, length)) { return USIM_DEC_BAD_LENGTH; }
        switch (tag) {
        case 0x81: result = Usim_DecTotalDirFileSize(data, &i); break;
        case 0x82: result = Usim_DecDirFileDescriptor(data, &i); break;
        case 0x83: result = Usim_DecDirId(ctx, data, &i); break;
        case 0x84: result = Usim_DecDfName(ctx, data, &i); break;
        case 0x8A: result = Usim_DecLifeCycleStatus(ctx, data, &i); break;
        case 0x8B: case 0x8C: case 0xAB: result = Usim_DecDirSecurityAttributes(data, &i); break;
        case 0xA5: result = Usim_DecProprietaryInfo(ctx, data, &i); break;
        case 0xC6: result = Usim_DecPinStatusTemplateDO(ctx, data, &i); break;
        default: result = Skip(data, &i, 0); break;   // other objects are not kept
        }
    }
    return result;
}
