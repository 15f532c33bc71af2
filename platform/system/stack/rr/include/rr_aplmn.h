// The PLMNs found on the air with the cells that carry them, and the work list that orders the
// PLMNs to try: the SIM's preference first, then the order found. Everything works on the
// current SIM's context.
#pragma once

#include "cs_types.h"
#include "rr_cell.h"

#define RR_APLMN_CELLS 20   // cells listed per PLMN
#define RR_MAX_APLMN 32     // PLMNs listed; one more found is not listed

typedef struct {
    u16 Arfcn;
    u16 Rssi;           // the cell's Rla
    u16 CellId[2];      // the two octets of the cell's identity
    u8 Bsic;
    u8 Lai[5];
    BOOL GprsInd;
} ArfRssi_Aplmn_t;

typedef struct {
    u8 PlmnId[3];
    u16 ARssiNb;
    ArfRssi_Aplmn_t ARssiL[RR_APLMN_CELLS];
} rr_APlmn_t;

#ifdef __cplusplus
static_assert(sizeof(ArfRssi_Aplmn_t) == 16 && sizeof(rr_APlmn_t) == 326);
extern "C" {
#endif

// Octet index of Plmn in a list of Nb 3-octet entries, 255 when absent.
u8 rri_FindPlmn(const u8* Plmn, const u8* List, u8 Nb);
// The PLMN comes before the last registered PLMN in the SIM's preference list.
BOOL rri_HigherPrio(const u8* Plmn);

// A cell whose system information has been read: its PLMN is listed (RR_PLMN_AVAILABLE_IND to
// RR for a new one) and the cell under it.
void rri_InsAvailPlmn(rr_Cell_t* Cell);
void rri_AddAvailCell(rr_APlmn_t* APlmn, rr_Cell_t* Cell);
rr_APlmn_t* rri_GiveAPlmnPtr(const u8* Plmn);
void rri_DelAPlmnQ(void);

// The work list into Buf (3 x (listed PLMNs + 1) octets): First when found, the SIM's order,
// then the order found, never Excl. Its count.
u8 rri_MakeWPlmnL(const u8* First, const u8* Excl, u8* Buf);
// The next PLMN of the work list, or NULL; forbidden PLMNs are skipped until the list wraps.
const u8* rri_NextPlmn(const u8* List, u8 Nb);

#ifdef __cplusplus
}
#endif
