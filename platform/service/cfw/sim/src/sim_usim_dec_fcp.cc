// The FCP templates a USIM answers SELECT with (TS 102 221 11.1.1.3): the file size and
// structure of an elementary file, and the PIN status template of the application.
#include <cstring>

#include "sim_usim_dec_tlv.h"

using usim_dec::TakeTlv;
using usim_dec::TemplateBody;
using usim_dec::Tlv;

// Turns the templates a card returns for SELECT into records the caller passes in.
// CFW_UsimDecodeEFFcp takes the size and structure of a file, while CFW_UsimDecodeDFFcp hands each
// PIN template to DecodePinTemplate, which gives each one-octet key reference to
// CFW_UsimSetPinStatus. The walk rests on TakeTlv and TemplateBody, which call back into
// CFW_UsimDecodeDataLength for the lengths. These arrays hold one entry per SIM; the decoders
// write only through their pointer arguments.
CFW_UsimEfStatus gUsimEfStatus[CFW_SIM_COUNT];
CFW_UsimAid gUsimAid[CFW_SIM_COUNT];
CFW_UsimAidLabel gUsimLabel[CFW_SIM_COUNT];
CFW_UsimPin gUsimPin[CFW_SIM_COUNT];

namespace {

constexpr UINT8 kFcpTag = 0x62;
constexpr UINT8 kFileSizeTag = 0x80;
constexpr UINT8 kDescriptorTag = 0x82;
constexpr UINT8 kPinTemplateTag = 0xC6;
constexpr UINT8 kPsDoTag = 0x90;
constexpr UINT8 kUsageQualifierTag = 0x95;
constexpr UINT8 kKeyReferenceTag = 0x83;
constexpr UINT8 kUserVerificationUsed = 0x08;   // usage qualifier: PIN verification (TS 102 221 9.5.2)

// The descriptor 42 21 00 1C 0A gives structure 2 (0x42 & 0x07), record length 28 and 10 records.
// With any size but five octets both record fields become 0, so nothing lingers from a file
// decoded before.
void DecodeDescriptor(std::span<const UINT8> v, CFW_UsimEfStatus& status)
{
    if (v.empty()) { return; }
    status.efStructure = v[0] & 0x07;
    // A record file's descriptor adds the record length (2 octets) and the record count.
    const bool records = v.size() == 5;
    status.recordLength = records ? v[3] : 0;
    status.numberOfRecords = records ? v[4] : 0;
}

// The PS_DO's bits tell, from bit 8 of its first octet on, which of the template's key
// references are enabled; a reference beyond the bits the card sent counts as disabled.
bool KeyEnabled(std::span<const UINT8> ps, std::size_t n)
{
    // The tenth reference, n = 9, is octet 1 under mask 0x40.
    const std::size_t octet = n / 8;
    return octet < ps.size() && (ps[octet] & (0x80u >> (n % 8))) != 0;
}

void DecodePinTemplate(std::span<const UINT8> body, CFW_UsimPin& pin)
{
    // Cleared first, so a template that names no PIN leaves both as "no PIN".
    pin.pin1 = CFW_USIM_NO_PIN;
    pin.usimSpecificData.localPin = CFW_USIM_NO_PIN;
    Tlv psDo{};
    // The PS_DO must be the first object, since each key reference after it needs its bits.
    if (!TakeTlv(body, psDo) || psDo.tag != kPsDoTag) { return; }
    BOOL usePin = TRUE;
    std::size_t n = 0;
    Tlv t{};
    while (TakeTlv(body, t)) {
        if (t.tag == kUsageQualifierTag && t.value.size() == 1) {
            // A usage qualifier holds for the next key reference only; without one the PIN counts
            // as used.
            usePin = t.value[0] == kUserVerificationUsed;
        } else if (t.tag == kKeyReferenceTag && t.value.size() == 1) {
            CFW_UsimSetPinStatus(t.value[0], usePin, KeyEnabled(psDo.value, n), &pin);
            // Counted even when CFW_UsimSetPinStatus ignores the reference, because the PS_DO has
            // a bit for it all the same.
            ++n;
            usePin = TRUE;
        }
    }
}

void MarkPin(CFW_UsimPinStatus& s, BOOL usePin, BOOL enabled)
{
    s.used = usePin;
    s.enabled = enabled;
    s.secretCodeInitialised = TRUE;
}

}  // namespace

extern "C" void CFW_UsimDecodeEFFcp(const UINT8* RespData, CFW_UsimEfStatus* pSimEfStatus)
{
    if (RespData == nullptr || pSimEfStatus == nullptr) { return; }
    std::span<const UINT8> body = TemplateBody({RespData, CFW_USIM_ANSWER_MAX}, kFcpTag);
    Tlv t{};
    while (TakeTlv(body, t)) {
        if (t.tag == kFileSizeTag) {
            // Big-endian: 01 2C is 300. A size object of any other length gives 0.
            pSimEfStatus->fileSize = t.value.size() == 2 ? static_cast<UINT16>(t.value[0] << 8 | t.value[1]) : 0;
        } else if (t.tag == kDescriptorTag) {
            DecodeDescriptor(t.value, *pSimEfStatus);
        }
    }
}

extern "C" BOOL CFW_UsimDecodeDFFcp(const UINT8* RespData, CFW_UsimPin* UsimPin)
{
    if (RespData == nullptr || UsimPin == nullptr || RespData[0] != kFcpTag) { return FALSE; }
    std::span<const UINT8> body = TemplateBody({RespData, CFW_USIM_ANSWER_MAX}, kFcpTag);
    Tlv t{};
    while (TakeTlv(body, t)) {
        if (t.tag == kPinTemplateTag) { DecodePinTemplate(t.value, *UsimPin); }
    }
    // TRUE means the FCP tag was there, even if no PIN template followed and UsimPin is unchanged.
    return TRUE;
}

extern "C" void CFW_UsimSetPinStatus(UINT8 keyReference, BOOL usePin, BOOL enabled, CFW_UsimPin* UsimPin)
{
    if ((keyReference & 0x0F) == 0 || UsimPin == nullptr) { return; }
    CFW_UsimSpecificData& specific = UsimPin->usimSpecificData;
    if (keyReference >= CFW_USIM_PIN1_APP1 && keyReference <= CFW_USIM_PIN1_APP8) {
        CFW_UsimPinStatus& app = UsimPin->pinAppStatus[keyReference - 1];
        MarkPin(app, usePin, enabled);
        UsimPin->pin1 = keyReference;
        // Copied after MarkPin, so the application's own record carries the new state; the last
        // PIN1 reference in a template wins.
        specific.pinStatus = app;
        specific.applicationPin = keyReference;
    } else if (keyReference == CFW_USIM_UNIVERSAL_PIN) {
        UsimPin->UniversalPinSupportedByCard = TRUE;
        UsimPin->UniversalPin.enabled = enabled;
        UsimPin->UniversalPin.used = usePin;
    } else if (keyReference >= CFW_USIM_PIN2_APP1 && keyReference <= CFW_USIM_PIN2_APP8) {
        specific.localPin = keyReference;
        MarkPin(specific.pin2Status, usePin, enabled);
    }
}

// Returns how many octets the length takes, or 0 for a form it does not take, which the callers
// treat as malformed. 81 8F gives 143 in two octets. The caller must make sure data[1] exists when
// data[0] is 0x81.
extern "C" UINT8 CFW_UsimDecodeDataLength(UINT8* dataLgth, const UINT8* data)
{
    if (data[0] < 0x80) {
        *dataLgth = data[0];
        return 1;
    }
    if (data[0] == 0x81) {
        *dataLgth = data[1] >= 0x80 ? data[1] : 0;
        return 2;
    }
    *dataLgth = 0;
    return 0;
}
