// Frequency lists and bands: the Frequency List, Cell Channel Description and Neighbour Cell
// Description formats turned into sorted ARFCN lists, and the band of an ARFCN. Pure functions
// on the current SIM's context (pRRCtx): its BandList is read, its RrNwCause written on error.
#pragma once

#include "cod_rr_ies.h"
#include "cs_types.h"

typedef enum {
    RR_D_450_BAND = 0,
    RR_D_480_BAND = 1,
    RR_D_900P_BAND = 2,
    RR_D_900E_BAND = 3,
    RR_D_900R_BAND = 4,
    RR_D_850_BAND = 5,
    RR_D_1800_BAND = 6,
    RR_D_1900_BAND = 7,
    RR_D_LAST_BAND = 8,
    RR_D_UKN_BAND = 9,
} rr_DetailedFrqBand_t;

// Band groups of rr_GiveBand, in the order of the per-band report offsets.
#define RR_BAND_GROUP_900  0
#define RR_BAND_GROUP_1800 1
#define RR_BAND_GROUP_1900 2
#define RR_BAND_GROUP_850  3
#define RR_BAND_GROUP_400  4
#define RR_BAND_GROUP_UKN  255

#ifdef __cplusplus
extern "C" {
#endif

// Rows {detailed band, BandList bit}.
typedef struct {
    u8 Band;
    u8 Bit;
} rr_RrToApiFrqBand_t;
extern const rr_RrToApiFrqBand_t rr_RrToApiFrqBand[RR_D_LAST_BAND];

// Dst holds RR_MAX_FRQ ARFCNs. The count written, ascending with ARFCN 0 (when present) last;
// -1 with RrNwCause 95 for an unknown list type or a range list longer than Dst holds.
s16 rr_DecFrqList(u16* Dst, const c_TFrqList* Src);
// The ARFCNs a bit-map list holds, without the RR_MAX_FRQ limit (0 for a range list): a caller
// that must not take a cut list compares it with RR_MAX_FRQ.
u16 rr_FrqListBitMapCount(const c_TFrqList* Src);
// Bit map 0 and the variable bit map: at most RR_MAX_FRQ ARFCNs, the first ones of the map.
u16 DecodeBitMap0(const u8* BitMap, u8 Offset, u16* OutList);
u16 DecodeVarBitMap(u16 OrigArfcn, const u8* VarBitMap, u8 Offset, u16 Len, u16* OutL);
// Range 1024, 512, 256 or 128; -1 for another range or when the list would not fit in
// RR_MAX_FRQ entries (nothing is written then).
s16 DecodeRange(u16 Range, u16 OrigArfcn, const u32* Wi, u16 WiNb, u16* OutList);
// Fills ArfcnL[k] for every node k <= WNb of the W tree below Node (W indexed from 1: WTree[0]
// is W(1)); ArfcnL holds WNb + 1 entries.
void WalkWTree(u16 Range, u16 Node, u16 LevPow2, u16* ArfcnL, u16 WNb, const u32* WTree);
u16 Node2Arfcn(u16 Range, u16 Node, u16 LevPow2, const u32* WTree);
u16 SimpMod(s16 Val, u16 Mod);

rr_DetailedFrqBand_t rr_GiveDetailedBand(u16 Arfcn);
u8 rr_GiveBand(u16 Arfcn);
BOOL rr_SameBand(u8 Band, u16 Arfcn);
BOOL rr_IsFrqBandSupported(rr_DetailedFrqBand_t Band);
u16 rr_ArfcnInFrqList(u16 Arfcn, const u16* FrqList, u16 NbFrq);

void DispArfcnL(const u16* List, u16 Nb);
void Dispu8(const u8* List, u16 Nb);
void Dispu32(const u32* List, u16 Nb);

#ifdef __cplusplus
}
#endif
