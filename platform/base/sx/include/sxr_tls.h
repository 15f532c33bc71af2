// Kernel tools: four independent pseudo-random generators, the 24-bit frame check sequence of
// GPRS LLC frames (3GPP TS 44.064 5.5) and the median of a run of 16-bit samples.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
#include <array>

// Bit reversal of a byte, and the byte-wise table of the frame check sequence (register after
// shifting in one octet, most significant bit first; low 24 bits significant).
extern const std::array<u8, 256> sxr_MsbToLsb;
extern const std::array<u32, 256> sxr_FcsTab;
#endif

#define SXR_NB_RANDOM_USER 4

#ifdef __cplusplus
extern "C" {
#endif

// Seeds the four generators from the up-time counter, keeping what was stirred in before;
// RandomTab is not used.
void sxr_RandomInit(u16* RandomTab);
// Stirs Len octets of start material into the four generators: what differs from one start of
// the module to the next (a stored start count, the unit's identity) makes each start draw anew.
void sxr_RandomStir(const u8* Data, u32 Len);
u16 sxr_GenPrbs(u8 Usr);
// A value in 0..Max for user Usr, uniform over the range. Max must stay below 65535.
u16 _sxr_Random(u16 Max, u8 Usr);

// The FCS over Len bytes from register R; with Final the finished 24-bit value, else the
// register for a further call.
u32 sxr_ComputeFcsM(u32 Len, const u8* Frm, u32 R, BOOL Final);
// The FCS of a whole frame, least significant octet first in Fcs[0..2] as sent on the air.
void sxr_ComputeFcs(u32 Len, const u8* Frm, u8* Fcs);

u16 sxr_ComputeMedian_u16(const u16* Data, u16 Len);
s16 sxr_ComputeMedian_s16(const s16* Data, u16 Len);

#ifdef __cplusplus
}
#endif
