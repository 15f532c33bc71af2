// RR's context of one SIM. Only the fields the built parts of RR use are here so far; the
// connection, idle-mode and MAC data join them with the machines that own them.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "itf_stack_cfg.h"

struct Msg_t;                    // a kernel message block: MsgHead_t, then the body
typedef struct rr_Cell rr_Cell_t;   // a cell record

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
    u8 FreshKc[8];         // the ciphering key of EF KC
} rrg_Ctx_t;

// A random access in progress: whether the channel requests are being sent, and for what
// (0 a circuit-switched access, else a packet access).
typedef struct {
    BOOL RachOn;
    u8 Type;
} rrd_Access_t;

// The connection layer 1 holds: 1 a dedicated circuit-switched channel, else a packet one.
typedef struct {
    u8 CxType;
} rrd_L1Con_t;

typedef struct {
    rrg_Ctx_t GsmCtx;
    Msg_t* L3InitMsg;      // the connection request waiting for its channel, or NULL
    rrd_Access_t* Access;  // the running access, or NULL
    rrd_L1Con_t* L1ConI;   // the connection in use, or NULL
    u8 SimAcc[2];          // access classes of EF ACC
} rrd_Data_t;

// One SIM's stored list of a network and the carriers its cells were found on.
#define RR_STORE_LIST_ARFCNS 33
typedef struct {
    u8 Plmn[3];
    u8 Count;
    u16 ArfcnL[RR_STORE_LIST_ARFCNS];
} rr_NwStoreListInd_t;

// Idle-mode data: so far the PLMN lists and the SIM data they are built from.
typedef struct {
    u16 ImsiMod1000;
    u8 MncLen;
    u8 AdminSize;       // sizes of EF AD and of EF SST / EF UST
    u8 SstSize;
    u8 UPlmnWatNb;      // records of the user and operator PLMN-with-access-technology files
    u8 OPlmnWatNb;
    u8 PlmnSelecNb;     // records of EF PLMNsel
    u8* PlmnSimL;       // heap list of 3-octet PLMNs: the SIM's preference order, or NULL
    u8 PlmnSimNb;
    u8 HPlmn[3];
    u8 LRPlmn[3];       // last registered PLMN of EF LOCI, FF FF FF when none
    u8 HPlmnDur;        // HPLMN search period of the SIM
    u8* EHPlmnSimL;     // heap list of 3-octet PLMNs, or NULL
    u8 EHPlmnSimNb;
    rr_NwStoreListInd_t* MsStoreL;   // the two stored lists of the SIM-open indication, or NULL
    u8 SimType;         // 0 SIM, 1 USIM
    BOOL CalibMode;     // calibration mode: nothing is deferred
    u8 FPlmnQ;          // generic queues of 3- and 5-octet heap blocks, most recent first
    u8 FLaiQ;           // (FLaiQ and FLaiRegProQ oldest first)
    u8 FLaiRegProQ;
} rri_Data_t;

typedef struct {
    u32 SimIndex;
    Msg_t* RecMsg;                 // message being processed, NULL for a timer event
    Msg_t* OutMsg;                 // message being built, between rr_PrepMsg and rr_SendMsg
    u32* RecSig;                   // timer event being processed (4 words)
    Fsm_t* Fsm;                    // machine the current event runs on
    const InEvtDsc_t* IEvtDsc;     // descriptor of the current event
    const OutEvtDsc_t* OEvtDsc;    // descriptor of the message being built
    void* DecOut;                  // decoded dedicated-channel message, freed after each message
    BOOL KeepMsg;                  // RecMsg was stored or forwarded: not freed after the event
    rr_Cell_t* MainCell;           // serving cell
    rr_Cell_t* RecCell;            // cell the current event refers to
    u16 RecArfcn;                  // ARFCN the current event refers to, 0xFFFF none
    u8 BandList;
    rr_CaL_t Ca;
    rri_Data_t Rri;
    rrd_Data_t Rrd;
    BOOL NewConn;
    u8 OperMode;                   // octet 1 of EF AD
    BOOL GprsWanted;
    BOOL GprsAttached;
    u8 GprsNwkStatus;
    BOOL SimPresent;
    BOOL MmReadySt;
    BOOL MmReadyTimEqZero;
    u8 MsCm2[3];
    rr_MsCm3_t MsCm3;
    u8 L1ConnState;
    BOOL SimOpened;
    u8 RejCnt;
    s16 RejCellArfcn;
    u8 bLockArf;
} rr_Data_t;

#ifdef __cplusplus
extern "C" {
#endif

extern rr_Data_t rr_Data[RR_SIM_COUNT];
extern rr_Data_t* pRRCtx;   // context of the SIM whose event is being processed
extern const api_StackCfg_t* psap_StackCfg;   // the same SIM's stack configuration
// Cell-list mode keeps layer 1 out of deep sleep; layer 1 reads it at each frame boundary.
extern BOOL rr_NoDeepSleep;
// The stack configuration of each SIM, as the stack interface task keeps it.
extern api_StackCfg_t sap_StackCfg[RR_SIM_COUNT];

#ifdef __cplusplus
}
#endif
