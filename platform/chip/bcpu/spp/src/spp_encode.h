// Steps of the block encoder shared by its channel families.
#pragma once

#include "cs_types.h"

// The type's code over u (its input bits, the tail added), punctured, into c from bit `at`.
void spp_Convolve(UINT8 type, const UINT32* u, UINT32* c, UINT32 at);

// A SID_UPDATE or RATSCCH message (35 bits) with its 14 parity bits through the rate-1/4 code:
// 212 coded bits.
void spp_CodeSidMessage(UINT8 type, const UINT32* in, UINT32* coded);

// The AMR frames without speech that this encoder builds: the full-rate SID_UPDATE, SID_FIRST,
// ONSET and RATSCCH frames, the half-rate SID frames, ONSET, RATSCCH marker and RATSCCH data.
bool spp_IsAmrSilence(UINT8 type);
// Builds one of them and interleaves it at the block offset (see spp_EncodeBlock).
void spp_EncodeAmrSilence(UINT8 type, const UINT32* in, UINT8 inband, UINT8 blockOffset, UINT32* itlvBuffer);
