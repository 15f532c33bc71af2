// Speech frames in the channel coder's order, shared by the encoder and the decoder.
#pragma once

#include "cs_types.h"

// d: 260 bits in class order; parity: the 3 parity bits; u: the coder's 185 input bits.
void spp_FrClassToCoder(const UINT32* d, const UINT32* parity, UINT32* u);
// A codec-order FR frame (260 bits) or EFR frame (244 bits) to the 260 class-order bits.
void spp_SpeechToClass(const UINT32* speech, BOOL efr, UINT32* d);
