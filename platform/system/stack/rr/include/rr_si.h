// System information of the BCCH (SI1, 2, 2bis, 2ter, 2quater, 3, 4, 7, 8, 13) and of the SACCH
// (SI5, 5bis, 5ter) decoded by hand into the cell records, with the received-information bits,
// the cell status bits that tell layer 1 or MM of a change, and the reading-schedule hooks.
// Radio input never stops the system: a block too short for its mandatory part is dropped and
// every list keeps its previous contents when the new one does not decode.
#pragma once

#include "cs_types.h"
#include "rr_cell.h"

// Received-information bits (rr_Cell_t.RecInfo, ReqInfo).
#define RR_REC_RACH       0x01u
#define RR_REC_SI3_SI4    0x02u
#define RR_REC_CELL_SEL   0x04u
#define RR_REC_RESEL_RO   0x08u
#define RR_REC_SI3_SERV   0x10u
#define RR_REC_SI1        0x20u
#define RR_REC_NCELL      0x40u
#define RR_REC_SI13       0x100u

// SI-type bits (rr_Cell_t.RcvSi, the schedule's needed sets).
#define RR_SI1     0x001u
#define RR_SI2     0x002u
#define RR_SI3     0x004u
#define RR_SI4     0x008u
#define RR_SI2BIS  0x010u
#define RR_SI2TER  0x020u
#define RR_SI2QUA  0x040u
#define RR_SI7     0x080u
#define RR_SI8     0x100u
#define RR_SI13    0x200u
#define RR_SI_ALL  0x3FFu

// A BCCH block: its first octet is the L2 pseudo length, the message type is octet 2.
#define RR_SI_BLOCK_LEN 23
// Identifier of a block that layer 1 read on the BCCH or CCCH.
#define RR_SI_FROM_L1 0x00020009u

// RR_BA_COMPLETE: the BA list of the cell on Arfcn can be built (Psi: from neighbour parameters).
typedef struct {
    u16 Arfcn;
    u8 Psi;
    u8 Pad;
} rr_BaComplete_t;

#ifdef __cplusplus
extern "C" {
#endif

// RRI_SYSINFO_IND and RRI_PSYS_INFO_IND of the received message's cell (RecCell).
void rri_StoreInfo(void);
// A BCCH or SACCH block of Len octets read at frame number Fn for Cell; FALSE when it was not
// stored (another protocol, not system information, too short, not for this cell).
BOOL rri_StoreBsi(rr_Cell_t* Cell, const u8* Data, u16 Len, u32 Fn);
// The SACCH's SI5, SI5bis and SI5ter of the serving cell (Data as for the BCCH, without the
// pseudo length's meaning): FALSE when not stored.
BOOL rri_StoreSacchSi(rr_Cell_t* Cell, const u8* Data, u16 Len);

void rri_StoreRachCtrlParam(rr_Cell_t* Cell, const u8* Data);
// The serving cell's system information is fresh for another 30 s (RR_FRESH_SI_EXP).
void rri_RestartFreshSi(const rr_Cell_t* Cell);
// SI13's rest octets after their first H bit (MT 0) or a PSI13 body after PAGE_MODE (MT 55),
// Len bits of Buffer from bit *NewOfs; *NewOfs is advanced past what was read.
void rri_StoreSiPsi13(rr_Cell_t* Cell, u16* NewOfs, const u8* Buffer, u16 Len, u8 MT);
void rri_StoreCellSelecParam(rr_Cell_t* Cell, const u8* Data);
// Copies and decodes the 16-octet neighbour description Raw into sub-list Idx; FALSE when it
// is unchanged and already decoded, or when it does not decode (the previous list is kept).
BOOL rri_StoreSubBaL(rr_Cell_t* Cell, const u8* Raw, u8 Idx);
// The ARFCNs of a 16-octet frequency list IE: the count, -1 when the decoder refuses it.
s16 rri_StoreFrqList(const u8* Raw, u16* ArfcnL);

// BA completeness: RR_BA_COMPLETE to RR itself when SI2 (or SI5) is in and SI2bis too when
// EXT-IND announces it.
void rri_CheckBaCmplte(rr_Cell_t* Cell);
void rri_BaNotRec(void);

#ifdef __cplusplus
}
#endif
