// What the SMS family's files share: the family works on SIM 0 in the framework's text mode.
#pragma once

#include "api_sms.h"
#include "cfw_types.h"

namespace sdk::sms {

constexpr CFW_SIM_ID kSim = CFW_SIM_0;
constexpr UINT8 kTextFormat = 1;
constexpr UINT8 kTypeInternational = 145;
constexpr UINT8 kTypeUnknown = 129;
constexpr UINT8 kTypeNational = 161;
constexpr UINT8 kTypeAlphanumeric = 208;
// The longest number the family takes: 20 digits, after an optional "+".
constexpr size_t kMaxDigits = 20;

// The delete answer for the caller that waits for it.
void OnDeleteAnswer(const CFW_EVENT& ev);

// The length check of a PDU {centre address, TPDU} of `size` octets, an SMS-SUBMIT's or else an
// SMS-DELIVER's: its user data within one message, its fields within the octets given (a
// received one within 175), a submit's centre within 10 octets. The length its fields give; 0
// when it is refused (traced).
UINT16 CheckPdu(const UINT8* pdu, UINT16 size);
// A checked PDU traced as hexadecimal text ("PDU content:"); false when it was refused or no
// room was left for the text.
bool TracePdu(const UINT8* pdu, UINT16 size);
// A stored PDU: one without a centre address gets the parameters' one in front first.
bool TraceStoredPdu(const UINT8* pdu, UINT16 size);

}  // namespace sdk::sms

// A number the family sends to or keeps: an optional leading "+" (then *isInternational is set),
// then digits, "#" and "*".
extern "C" bool IsPhoneNumberValid(uint8_t* number, BOOL* isInternational);
// Each byte as two upper-case hexadecimal characters; *pLen, the byte count, is doubled.
extern "C" BOOL SMS_PDUBCDToASCII(UINT8* pBCD, UINT16* pLen, UINT8* pStr);
