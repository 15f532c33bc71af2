// GPRS mobile allocations and reference frequency lists of a cell: the lists PSI2 broadcasts, the
// allocations that refer to them or to the cell allocation, and their ARFCN lists for layer 1.
#pragma once

#include "cs_types.h"

#define RR_NB_RFL 4
#define RR_NB_GMA 8
#define RR_NB_PSI2_GMA 6
#define RR_GMA_SLOT_MA14 6
#define RR_GMA_SLOT_MA15 7
#define RR_NO_SLOT 255
#define RR_MAX_RFL_NB_IN_MA 4
#define RR_MAX_MA_BITMAP_BITS 64

typedef struct {
    u8 RflNb;     // list number
    u8 FreqNb;
    u16* FreqL;   // heap list of FreqNb ARFCNs, or NULL
} rr_Rfl_t;

// An allocation kept undecoded until the reference lists it names are known.
typedef struct {
    u8 NbRflL;
    u8 RflNbL[RR_MAX_RFL_NB_IN_MA];
    u8 MaLen;          // bits of MaBitMap (0: an ARFCN index list instead)
    u8 MaBitMap[8];    // the bitmap's bits from the first octet's most significant bit
    u8 NbArfcnIdx;
    u8* ArfcnIdxL;     // heap list of NbArfcnIdx indexes, or NULL
} rr_RawGMa_t;

typedef struct {
    u16* FreqL;        // heap list of at most 64 ARFCNs, or NULL: no usable list
    u8 FreqNb;
    u8 Hsn;
    u8 MaNb;           // MA_NUMBER: 0-13 from PSI2, 14 from SI13 or PSI13, 15 in an assignment
    rr_RawGMa_t* RawGMa;
} rr_GprsMa_t;

// The decoded GPRS Mobile Allocation IE.
typedef struct {
    u8 ArfcnIdxList_Present;
    u8 Hsn;
    u8 MaBitMap_Present;
    u8 MaLen;
    u8 MaLen_Present;
    u8 RflNbList_Present;
    struct {
        u8 data[20];
        u8 items;
    } ArfcnIdxList;
    struct {
        u8 data[8];
        u8 bits;
    } MaBitMap;
    struct {
        u8 data[RR_MAX_RFL_NB_IN_MA];
        u8 items;
    } RflNbList;
} ed_GprsMa_t;

// A serving cell's parameters (rr_cell.h), whose reference lists and allocations these keep.
typedef struct rr_ServPar_t rr_ServPar_t;

#ifdef __cplusplus
extern "C" {
#endif

u8 rr_FindRfl(const rr_ServPar_t* ServP, u8 RflNb);
u8 rr_AllocRfl(rr_ServPar_t* ServP, u8 RflNb);
u8 rr_FindGMa(const rr_ServPar_t* ServP, u8 MaNb);
u8 rr_AllocGMa(rr_ServPar_t* ServP, u8 MaNb);

// Store an allocation into its slot and build its ARFCN list; the slot, or RR_NO_SLOT when no
// memory is left. A slot whose FreqL is NULL has no usable list.
u8 rr_StoreGMa(rr_ServPar_t* ServP, const ed_GprsMa_t* Ma, u8 MaNb);
void rr_BuildGMa(rr_ServPar_t* ServP, rr_GprsMa_t* GMa, const ed_GprsMa_t* Ma);
// The same from the IE's bits at *NewOfs (advanced past it), through the raw form; bits from
// EndOfs on are not read: an IE that does not end by then is not stored (RR_NO_SLOT).
u8 rr_StoreGMa2(rr_ServPar_t* ServP, const u8* Buffer, u16 EndOfs, u16* NewOfs, u8 MaNb);
void rr_BuildGMa2(rr_ServPar_t* ServP, rr_GprsMa_t* GMa, const rr_RawGMa_t* RawGMa);
// Advances *NewOfs past the IE; FALSE when it does not end before EndOfs.
BOOL rr_SkipGMa(const u8* Buffer, u16 EndOfs, u16* NewOfs);
void rri_FreeRawGMa(rr_ServPar_t* ServP, u8 i);
// Drops the lists and the raw form of allocation MaNb, when the cell has it.
void rr_CleanGMa(rr_ServPar_t* ServP, u8 MaNb);
// Frees every list and raw form of the record.
void rr_FreeGMaRfl(rr_ServPar_t* ServP);

// Why a Frequency List IE gave no ARFCNs: the network sent a list that does not decode (what
// carries it is invalid), or no memory was left to decode it (the list is unknown, not bad).
#define RR_FRQ_LIST_BAD       (-1)
#define RR_FRQ_LIST_NO_MEMORY (-2)
// A Frequency List IE of Len bits at *Offset (advanced by Len) into RR_MAX_FRQ ARFCNs: their
// count, 0 for a list that does not decode (taken as empty), or RR_FRQ_LIST_NO_MEMORY.
s16 rr_StoreFrqList2(const u8* SrcBuffer, u16* Offset, u16* OutArfcnList, u16 Len);
// The same list's ARFCNs, or RR_FRQ_LIST_BAD or RR_FRQ_LIST_NO_MEMORY.
s16 rr_DecFrqListAt(const u8* SrcBuffer, u16 Offset, u16 Len, u16* OutArfcnList);

// Union of the named reference lists, ascending without duplicates, into FreqL (room for
// RR_NB_RFL x RR_MAX_FRQ ARFCNs); 0 when a list is missing.
u16 rr_CombineRfl(const rr_ServPar_t* ServP, u16* FreqL, const ed_GprsMa_t* Ma);
u16 rr_CombineRfl2(const rr_ServPar_t* ServP, u16* FreqL, const u8* IdxList, u8 NbIdx);
// The reference entries an MA bitmap of SrcSize bits selects (its last bit the first entry) into
// Dst (RR_MAX_FRQ); -1 when a set bit lies beyond the reference list.
s16 rr_DecMa(u16* Dst, const u8* Src, u8 SrcSize, const u16* RefList, u16 NbRefFrq);
// The same for a bitmap of Size bits at bit Ofs of Src.
s16 rr_DecMa2(u16* Dst, const u8* Src, const u16* RefL, u16 NbRefFrq, u16 Ofs, u8 Size);

#ifdef __cplusplus
}
#endif
