// RR's context of one SIM. Only the fields the built parts of RR use are here so far; the
// connection, idle-mode and MAC data join them with the machines that own them.
#pragma once

#include "cs_types.h"
#include "itf_stack_cfg.h"

#define RR_SIM_COUNT 2

// Bands in use (BandList), one bit per detailed band.
#define RR_BAND_450   0x01
#define RR_BAND_480   0x02
#define RR_BAND_900P  0x04
#define RR_BAND_900E  0x08
#define RR_BAND_900R  0x10
#define RR_BAND_850   0x20
#define RR_BAND_1800  0x40
#define RR_BAND_1900  0x80
#define RR_BAND_LIST_DEFAULT (RR_BAND_900P | RR_BAND_900E | RR_BAND_1800)

// The longest frequency list RR and layer 1 keep: every ARFCN list RR fills holds this many.
#define RR_MAX_FRQ 64

// Cell allocation of the serving cell: the raw Cell Channel Description and its ARFCNs.
typedef struct {
    u8 Nb;
    u8 Raw[16];
    u16* ArfcnL;   // heap list of Nb ARFCNs, or NULL
} rr_CaL_t;

typedef struct {
    u8 Len;
    u8 Val[12];
} rr_MsCm3_t;

// Circuit-switched dedicated context: the cause of the next RR STATUS or failure message.
typedef struct {
    u8 RrNwCause;
} rrg_Ctx_t;

typedef struct {
    rrg_Ctx_t GsmCtx;
} rrd_Data_t;

// Idle-mode data: so far the PLMN lists and the SIM data they are built from.
typedef struct {
    u16 ImsiMod1000;
    u8 MncLen;
    u8 HPlmn[3];
    u8* EHPlmnSimL;     // heap list of 3-octet PLMNs, or NULL
    u8 EHPlmnSimNb;
    u8 FPlmnQ;          // generic queues of 3- and 5-octet heap blocks, most recent first
    u8 FLaiQ;           // (FLaiQ and FLaiRegProQ oldest first)
    u8 FLaiRegProQ;
} rri_Data_t;

typedef struct {
    u32 SimIndex;
    u8 BandList;
    rr_CaL_t Ca;
    rri_Data_t Rri;
    rrd_Data_t Rrd;
    u8 MsCm2[3];
    rr_MsCm3_t MsCm3;
} rr_Data_t;

#ifdef __cplusplus
extern "C" {
#endif

extern rr_Data_t rr_Data[RR_SIM_COUNT];
extern rr_Data_t* pRRCtx;   // context of the SIM whose event is being processed
extern const api_StackCfg_t* psap_StackCfg;   // the same SIM's stack configuration

#ifdef __cplusplus
}
#endif
