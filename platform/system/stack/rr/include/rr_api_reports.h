// What RR reports to the stack interface task (mailbox 10), which relays each body unchanged to
// the framework: the networks or the cells found, the abort of such a list, and the circuit- and
// packet-switched registration status. Everything works on the current SIM's context.
#pragma once

#include "cs_types.h"

#define API_NW_LIST_MAX 20

typedef struct {
    u8 PlmnNb;                      // at most API_NW_LIST_MAX
    u8 PlmnL[3 * API_NW_LIST_MAX];
    u8 Restr[API_NW_LIST_MAX];      // per PLMN: bit 0 forbidden; 0x80 a cell with GPRS, else 0x40
} api_NwListInd_t;

typedef struct {
    u8 Cause;                       // 0 aborted on request, 1 any other reason
} api_NwListAbortInd_t;

typedef struct {
    u16 Arfcn;
    u8 CellId[2];
    u8 Rla;
    u8 Bsic;
    u8 BcchDec;
    u8 MTxPower;
    u8 Ram;
    s8 C1;
    u8 Lai[5];
} api_AdjCellElem_t;

typedef struct {
    u8 AdjCellNb;
    api_AdjCellElem_t* AdjCellElem; // heap array of AdjCellNb elements; the receiver frees it
} api_CellInfoInd_t;

// Engineering reports: the serving cell, and the neighbours inline (RR_ADJCELL_INFO_IND).
#define API_ADJ_CELL_MAX 10
typedef struct {
    u16 Arfcn;                      // 0xFFFF without a serving cell
    u8 Rla;                         // minus dBm
    u8 Lai[5];
    u8 Rac;
    u8 CellId[2];
    u8 Bsic;
    u8 BcchDec;
    u8 Nmo;
    u8 MTxPower;
    s8 C1;
    u8 Ber;                         // RXQUAL-FULL
    u8 Ta;
    u8 CCCHconf;                    // 0 combined, 1-4 one to four basic CCCHs, 255 other
    u8 BsPaMfrms;                   // multiframes between pagings, 2-9
    u8 RxQualFull;
    u8 RxQualSub;
    s16 C2;
    u8 CurrBand;                    // 9 GSM 900, 18 DCS 1800, 19 PCS 1900, 255 other
    u8 CurrChanType;                // 3 TCH/F, 1 or 2 TCH/H sub-channel 0 or 1, 0 SDCCH, 255 none
    u32 CurrChanMode;               // 1 signalling, 2 speech full rate, 4 enhanced, 8 AMR, 0xFFFFFFFF none
    u8 MaxRetrans;
    u8 BsAgBlkRes;
    u8 AC[2];
    u8 RxLevAccMin;
    u8 EC;                          // emergency calls barred to ordinary access classes
    u8 SI7_8;
    u8 ATT;
} api_CurCellInfoInd_t;

typedef struct {
    u8 AdjCellNb;
    api_AdjCellElem_t AdjCellElem[API_ADJ_CELL_MAX];
} api_AdjCellInfoInd_t;

typedef struct {
    u8 Status;                      // 0 no service, 1 normal service, 2 limited service
    u8 LAI[5];
    u8 CellId[2];
    u8 Roaming;
    u8 Cause;                       // the reject cause while a refused location update stands, else 0
} api_NwCsRegStatusInd_t;

typedef struct {
    u8 Status;                      // 0 not attached, 1 attached, 4 routing area update status 11
    u8 Cause;
    u8 RAI[6];
    u8 CellId[2];
    u8 Roaming;
    u8 NwType;
} api_NwPsRegStatusInd_t;

#ifdef __cplusplus
static_assert(sizeof(api_NwListInd_t) == 81 && sizeof(api_AdjCellElem_t) == 16 &&
              sizeof(api_CellInfoInd_t) == 8 && sizeof(api_CurCellInfoInd_t) == 40 &&
              sizeof(api_AdjCellInfoInd_t) == 162 && sizeof(api_NwCsRegStatusInd_t) == 10 &&
              sizeof(api_NwPsRegStatusInd_t) == 12);
extern "C" {
#endif

// The network list (the cell list in cell-list mode).
void rri_SendAPlmnList(void);
// An empty network list (the cell list in cell-list mode).
void rri_Send0PlmnList(void);
void rri_SendCellList(void);
void rri_SendListAbort(u8 Cause);
void rri_SendApiReg(u8 Status);
void rri_SendApiPsReg(u8 Status, u8 Cause);

// Stores the serving cell's BA list for the next start (RR_NW_STORE_LIST_IND).
void rri_StoreBaLToCsw(void);

#ifdef __cplusplus
}
#endif
