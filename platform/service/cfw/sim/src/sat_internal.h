// What the toolkit's own files share.
#pragma once

#include "cfw_sat.h"

namespace sat {

// Command details (5), device identities (4) and the result object (3).
constexpr UINT8 kCommonResponseLength = 12;

// Sends the plain terminal response with `result` for the SIM's last fetched command; no
// procedure waits for the card's answer. The sending result.
UINT32 AnswerCard(UINT8 result, CFW_SIM_ID sim);

// SEND SHORT MESSAGE with packing by the terminal: the TPDU's user data packed into septets
// where its coding scheme asks for the default alphabet and every octet is there.
void PackShortMessage(CFW_SAT_SMS_RSP& sms);

}  // namespace sat
