// The PIN a card last accepted, kept in RAM only (never in the NV record or a trace) so that a
// card that fell mute and was reset gets it back without asking the user again. Forgotten when
// the card is reported removed and at power-off.
#pragma once

#include "cfw_types.h"

// Keeps `len` digits (at most 8) as the SIM's PIN1.
void CFW_SimKeepPin(CFW_SIM_ID sim, const UINT8* digits, UINT8 len);
void CFW_SimForgetKeptPin(CFW_SIM_ID sim);
// Enters the kept PIN1 for the power-on shell; false when none is kept or the entry could not
// start.
bool CFW_SimReenterKeptPin(CFW_SIM_ID sim);
