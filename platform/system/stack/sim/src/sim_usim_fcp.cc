// The FCP template of a directory, as a UICC answers STATUS or SELECT.
#include "sim_usim.h"

namespace {

constexpr u16 kApplicationDf = 0x7FFF;

// Reads one object's header at `i`: its tag and length; false when it runs past `end`.
bool Object(const u8* data, u16 i, u16 end, u8& tag, u8& length)
{
    if (i + 2u > end) { return false; }
    tag = data[i];
    length = data[i + 1];
    return i + 2u + length <= end;
}

void SetPinStatus(sim_UsimCtx_t* ctx, u8 key, BOOL used, BOOL enabled)
{
    if ((key & 0x0F) == 0) { return; }
    if (key >= USIM_ACCESS_PIN1_APP1 && key <= USIM_ACCESS_PIN1_APP8) {
        ctx->pin1 = key;
        UsimPinStatus_t& s = ctx->pinAppStatus[key - 1];
        s.enabled = enabled;
        s.used = used;
        s.secretCodeInitialised = TRUE;
        ctx->usimSpecificData.pinStatus = s;
        ctx->usimSpecificData.applicationPin = key;
    } else if (key == USIM_ACCESS_UNIVERSAL_PIN) {
        ctx->UniversalPinSupportedByCard = TRUE;
        ctx->UniversalPin.enabled = enabled;
        ctx->UniversalPin.used = used;
    } else if (key >= 0x80 && key <= USIM_ACCESS_PIN2_APP8) {
        ctx->usimSpecificData.localPin = key;
        UsimPinStatus_t& s = ctx->usimSpecificData.pin2Status;
        s.enabled = enabled;
        s.used = used;
        s.secretCodeInitialised = TRUE;
    }
}

// C6: a PS_DO bitmap (90) then key references (83), each after an optional usage qualifier (95).
UsimDecodeStatus_t PinStatusTemplate(sim_UsimCtx_t* ctx, const u8* data, u16 i, u16 end)
{
    ctx->pin1 = 0;
    ctx->usimSpecificData.localPin = 0;
    u8 tag, length;
    if (!Object(data, i, end, tag, length)) { return USIM_DEC_BAD_LENGTH; }
    if (tag != 0x90) { return USIM_DEC_COMM_OK; }
    const u8 bitmap = length > 0 ? data[i + 2] : 0;
    i = static_cast<u16>(i + 2 + length);
    BOOL used = TRUE;
    unsigned n = 0;
    while (i < end) {
        if (!Object(data, i, end, tag, length)) { return USIM_DEC_BAD_LENGTH; }
        if (tag == 0x95 && length == 1) { used = data[i + 2] == 0x08 ? TRUE : FALSE; }
        if (tag == 0x83 && length == 1) {
            const BOOL enabled = n < 8 && ((bitmap >> (7 - n)) & 1) != 0 ? TRUE : FALSE;
            SetPinStatus(ctx, data[i + 2], used, enabled);
            used = TRUE;
            ++n;
        }
        i = static_cast<u16>(i + 2 + length);
    }
    return USIM_DEC_COMM_OK;
}

UsimDecodeStatus_t ProprietaryInfo(sim_UsimCtx_t* ctx, const u8* data, u16 i, u16 end)
{
    u8 tag, length;
    while (i < end) {
        if (!Object(data, i, end, tag, length)) { return USIM_DEC_BAD_LENGTH; }
        const u8* v = data + i + 2;
        if (tag == 0x80) {
            if (length != 1) { return USIM_DEC_BAD_LENGTH; }
            const u8 stop = v[0] & 0x0D;
            if (stop >= 1 && stop <= 9) {
                ctx->ClockOffAllowed = 1;
                ctx->ClockStopMode = stop == 4 || stop == 5 ? 2 : 1;
                ctx->ClockOffHigh = static_cast<u8>(ctx->ClockStopMode - 1);
            } else {
                ctx->ClockOffAllowed = ctx->ClockStopMode = ctx->ClockOffHigh = 0;
            }
        } else if (tag == 0x81) {
            if (length != 3) { return USIM_DEC_BAD_LENGTH; }
            ctx->AppPowerConsumption = static_cast<s8>((v[1] & 0x3F) < 60 ? v[1] : 0);
        } else if (tag == 0x82 && length != 1) {
            return USIM_DEC_BAD_LENGTH;
        }
        i = static_cast<u16>(i + 2 + length);
    }
    return USIM_DEC_COMM_OK;
}

UsimState_t LifeCycle(u8 v, UsimState_t current)
{
    if (v == 0 || v == 1 || v == 3) { return static_cast<UsimState_t>(v); }
    if (v == 4 || v == 6) { return USIM_DEACTIVATED_STATE; }
    if (v == 5 || v == 7) { return USIM_ACTIVATED_STATE; }
    if (v >= 0x0C && v <= 0x0F) { return USIM_TERMINATED_STATE; }
    return current;
}

}  // namespace

extern "C" UsimDecodeStatus_t Usim_DecodeDFFcp(sim_UsimCtx_t* ctx, const u8* data, u16 available)
{
    if (available < 2 || data[0] != 0x62) { return USIM_DEC_UNEXPECTED_TAG; }
    const u16 total = data[1];
    if (total == 0) { return USIM_DEC_COMM_OK; }
    if (ctx->CurrentDF != kApplicationDf) { ctx->CurrentDF = 0; }
    const u16 end = static_cast<u16>(total + 2u < available ? total + 2u : available);
    UsimDecodeStatus_t result = USIM_DEC_COMM_OK;
    u16 i = 2;
    while (i <= total + 1 && result == USIM_DEC_COMM_OK) {
        u8 tag, length;
        if (!Object(data, i, end, tag, length)) { return USIM_DEC_BAD_LENGTH; }
        const u8* v = data + i + 2;
        switch (tag) {
        case 0x82:
            if (length != 2) { result = USIM_DEC_BAD_LENGTH; }
            break;
        case 0x83:
            if (length == 2) { ctx->CurrentDF = static_cast<u16>(v[0] << 8 | v[1]); }
            else {
                ctx->CurrentDF = 0;
                result = USIM_DEC_BAD_LENGTH;
            }
            break;
        case 0x84: {
            const u8 kept = length > sizeof ctx->Aid.data ? sizeof ctx->Aid.data : length;
            for (u8 k = 0; k < kept; ++k) { ctx->Aid.data[k] = v[k]; }
            ctx->Aid.length = kept;
            if (kept != length) { result = USIM_DEC_BAD_LENGTH; }
            break;
        }
        case 0x8A:
            if (length != 1) { result = USIM_DEC_BAD_LENGTH; }
            else { ctx->FileState = LifeCycle(v[0], ctx->FileState); }
            break;
        case 0xA5: result = ProprietaryInfo(ctx, data, static_cast<u16>(i + 2), static_cast<u16>(i + 2 + length)); break;
        case 0xC6: result = PinStatusTemplate(ctx, data, static_cast<u16>(i + 2), static_cast<u16>(i + 2 + length)); break;
        default: break;   // sizes, security attributes and others are not kept
        }
        i = static_cast<u16>(i + 2 + length);
    }
    return result;
}
