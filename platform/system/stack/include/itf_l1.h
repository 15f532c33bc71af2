// The layer-1 service interface: every L1_ primitive with its body record, the channel and
// coding-scheme numbers, and the transmit queues layer 1 owns. The stack reaches layer 1 only
// through messages to mailbox 2 and these queues; layer 1 answers at the mailboxes of RR (3),
// LAPDm (4), RLU (12) and CB (17). Every identifier is 2 << 16 | n and never has bit 15 set.
// Each message is a kernel block {MsgHead_t, body}; the sender allocates and fills it, the
// receiver owns and frees it. Requests without a body are 8-octet messages.
#pragma once

#include "cs_types.h"
#include "itf_il.h"

#define L1_MBX 2

// Requests to layer 1 (mailbox 2).
#define L1_INIT_REQ             0x00020001u
#define L1_POWER_REQ            0x00020002u
#define L1_SYNCH_REQ            0x00020004u
#define L1_STOP_SYNCH_REQ       0x00020005u
#define L1_SYNCH_UPDATE_REQ     0x00020008u
#define L1_CCH_REQ              0x0002000Au
#define L1_STOP_CH_REQ          0x0002000Bu
#define L1_PCCH_REQ             0x0002000Cu
#define L1_BCCH_REQ             0x0002000Du
#define L1_PBCCH_REQ            0x0002000Eu
#define L1_CBCH_REQ             0x0002000Fu
#define L1_CBCH_SKIP_REQ        0x00020010u
#define L1_MONITOR_REQ          0x00020011u
#define L1_EXTD_MONITOR_REQ     0x00020012u
#define L1_BCCH_MODE_REQ        0x00020017u
#define L1_HIGBAND_CHANGE_REQ   0x00020018u
#define L1_ADJ_CELL_REPORT_REQ  0x00020019u
#define L1_RACHON_REQ           0x00020080u
#define L1_RACHOFF_REQ          0x00020081u
#define L1_RACHUPDT_REQ         0x00020082u
#define L1_CONNECT_REQ          0x00020084u
#define L1_CELLOPTUPDT_REQ      0x00020086u
#define L1_FREQ_REDEF_REQ       0x00020087u
#define L1_CIPHER_REQ           0x0002008Au
#define L1_CHAN_MODE_MODIFY_REQ 0x0002008Bu
#define L1_RELEASE_REQ          0x0002008Cu
#define L1_PHY_INFO_REQ         0x0002008Eu
#define L1_TBF_CFG_REQ          0x00020091u
#define L1_PWRCTRL_TA_REQ       0x00020093u
#define L1_PDCH_REL_REQ         0x00020094u
#define L1_TBF_REL_REQ          0x00020095u
#define L1_PS_DATA_REQ          0x00020096u
#define L1_NC_MONITOR_REQ       0x0002009Bu
#define L1_PMEAS_CTRL_REQ       0x0002009Du
#define L1_CHN_QUALITY_REQ      0x0002009Eu
#define L1_MAC_FIXED_UPDT_REQ   0x000200A0u
#define L1_PDATA_PURGE_REQ      0x000200A2u
#define L1_TX_DISCARD_REQ       0x000200A4u
#define L1_SET_TEST_LOOP_REQ    0x00020100u
#define L1_GPRS_TEST_MODE_REQ   0x00020101u

// Indications and confirmations from layer 1.
#define L1_POWER_RSP            0x00020003u
#define L1_SYNCH_FOUND          0x00020006u
#define L1_SYNCH_NOT_FOUND      0x00020007u
#define L1_DATA_IND             0x00020009u
#define L1_MONITOR_IND          0x00020013u
#define L1_ERROR_IND            0x00020015u
#define L1_RACH_IND             0x00020083u
#define L1_CONNECT_CNF          0x00020085u
#define L1_FREQ_REDEF_CNF       0x00020089u
#define L1_TX_IND               0x0002008Du
#define L1_TBF_CFG_CNF          0x00020092u
#define L1_PS_DATA_IND          0x00020097u
#define L1_USF_IND              0x00020098u
#define L1_NC_MONITOR_IND       0x0002009Cu
#define L1_CHN_QUALITY_IND      0x0002009Fu
#define L1_END_FIXED_PERIOD_IND 0x000200A1u
#define L1_PDATA_PURGE_IND      0x000200A3u
#define L1_TX_DISCARD_IND       0x000200A5u

// Identifier of the RLC/MAC data blocks in l1_PDataQueue.
#define L1_PDATA_BLOCK_ID       0x00020014u

// Channel identifiers of L1_DATA_IND (ChnId). Blocks of 0-7 go to RR, of 8-13 to LAPDm, of the
// CBCH to CB.
enum : u8 {
    L1_SCH_ID, L1_BCCH_ID, L1_CCCH_ID, L1_PCH_ID, L1_PBCCH_ID, L1_PCCCH_ID, L1_PPCH_ID, L1_PDCH_ID,
    L1_PTCCH_ID, L1_SDCCH_ID, L1_TCHF_ID, L1_TCHH_ID, L1_FACCH_ID, L1_SACCH_ID, L1_CBCH_ID,
};
// Coding schemes (Cs) and the block payload size of each, in octets.
enum : u8 { L1_CS1, L1_CS2, L1_CS3, L1_CS4 };
#ifdef __cplusplus
inline constexpr u8 l1s_BlkSize[] = {23, 34, 40, 54};
#endif

// Bands of L1_INIT_REQ's BandMap.
#define L1_BAND_GSM450  (1u << 0)
#define L1_BAND_GSM480  (1u << 1)
#define L1_BAND_PGSM900 (1u << 2)
#define L1_BAND_EGSM900 (1u << 3)
#define L1_BAND_RGSM900 (1u << 4)
#define L1_BAND_GSM850  (1u << 5)
#define L1_BAND_DCS1800 (1u << 6)
#define L1_BAND_PCS1900 (1u << 7)

#ifdef __cplusplus
extern "C" {
#endif

// ---- Shared records ----

typedef struct {
    u8 NbArfcn;
    u8 Maio;
    u8 Hsn;
    u8 Pad;
    u16 MA[64];          // the mobile allocation as channel numbers
} l1_FreqParam_t;

typedef struct {
    u8 Kc[8];
    u8 Algo;
    BOOL Start;
    u8 Pad[2];
} l1_CiphParam_t;
typedef l1_CiphParam_t l1_CiphReq_t;

typedef struct {
    BOOL Pwrc;
    u8 Rlt;              // radio-link timeout
    u8 Dtx;
    u8 Pad;
} l1_CellOpt_t;
typedef l1_CellOpt_t l1_CellOptUpdtReq_t;

typedef struct {
    BOOL AMRCfgValid;
    u8 Version;
    u8 NoiseSuppression;
    u8 StartModeIdx;
    u8 ACS;
    u8 Threshold[3];
    u8 Hysteresis[3];
} l1_AMRCfg_t;

typedef struct {
    u8 Alpha;
    u8 Gamma[8];         // per timeslot
} l1_PwrCtrl_t;

typedef struct {
    u8 P0;
    u8 BtsPwrCtrlMode;
    u8 PrMode;
} l1_DlPwrCtrl_t;

typedef struct {
    u8 Alpha;
    u8 TAvgW;
    u8 TAvgT;
    u8 Pb;
    u8 PCMeasChan;
    u8 NAvgI;
    u8 TxPwrMax;
} l1_GPwrCtrl_t;
typedef l1_GPwrCtrl_t l1_PMeasCtrlReq_t;

typedef struct {
    u8 TAValue;
    u8 TAIndex[2];       // uplink, downlink
    u8 TATN[2];
    u8 PTCchUlFormat;
} l1_GPTimAdv_t;

typedef struct {
    u8 USFGranularity;
    u8 USF[8];           // per timeslot
} l1_MacDyn_t;

typedef struct {
    u8 DlCtrlTs;
    u8 AllocationLen;
    u8* AllocationBitmap;   // points into the same message
} l1_MacFixed_t;

typedef struct {
    u8 MacMode;
    u8 TSC;
    u8 TFI[2];
    u16 ParamBitmap;
    u8 TsAlloc[2];       // uplink, downlink timeslot bitmaps
    u16 ST;              // starting time, 0xFFFF none
    l1_DlPwrCtrl_t DlPwrCtrl;
    l1_PwrCtrl_t PwrCtrl;
    l1_FreqParam_t FreqParam;
    l1_GPTimAdv_t GPTimAdv;
} l1_CmnAssgt_t;

typedef struct {
    u16 Arfcn;
    u16 Rssi;            // minus dBm: smaller is stronger
} ArfRssi_t;

// ---- Request bodies ----

typedef struct {
    u8 BandMap;          // L1_BAND_ bits
    u8 TotalInit;        // 0 band update only, 1 reset transceiver, 2 on-site calibration, else full
} l1_InitReq_t;

#define L1_POWER_LIST_SIZE 672
typedef struct {
    u16 Nb;
    u16 Pad;
    ArfRssi_t List[L1_POWER_LIST_SIZE];
} l1_PowerReq_t;
typedef l1_PowerReq_t l1_PowerRsp_t;   // the request's message comes back with Rssi filled

typedef struct {
    s16 Arfcn;
    u16 Rla;
    u8 BcchRead;
    u8 Pad[3];
} l1_SynchReq_t;

typedef struct { s16 Arfcn; } l1_StopSynchReq_t;

typedef struct {
    s16 Arfcn;
    u8 BcchRead;
    u8 Pad;
} l1_SynchUpdateReq_t;

typedef struct {
    u16 Arfcn;
    u8 BcchSdcchComb;
    u8 BsAgBlkRes;
    u8 BsPaMfrms;
    u8 Group;            // paging group
    u8 Tn;
    u8 Mode;             // paging mode
    u8 Cause;
} l1_CchReq_t;

typedef struct { u8 CfgBitMap; } l1_StopChReq_t;   // channels to stop

typedef struct {
    u16 Arfcn;
    l1_FreqParam_t FreqParam;
    u8 MultiframeType;
    u8 Tn;
    u8 Tsc;
    u8 AgBlkRes;
    u8 PBcchBlks;
    u8 BcchSdcchComb;
    u8 SplitPagingCycle;
    u8 Mode;
    u16 Group;
    u8 Pb;
} l1_PCchReq_t;

typedef struct {
    u16 Arfcn;
    u8 Tn;
    u8 Mode;
    u8 Pad[2];
    u8 TcBitMap[2];      // TC values to read, normal and extended BCCH
    u8 TcCnt[2][8];      // reads per TC
} l1_BcchReq_t;

typedef struct {
    u16 Arfcn;
    l1_FreqParam_t FreqParam;
    u8 Tn;
    u8 Tsc;
    u32 PsiHrBitMap;
    u32 PsiLrBitMap[2];
    u8 PS1RepeatPeriod;
    u8 PBcchBlks;
    u8 PsiHrNb;
    u8 PsiLrNb;
    u8 Pb;
} l1_PBcchReq_t;

typedef struct {
    u8 BitMap;           // blocks wanted
    u8 Tn;
    u8 Tsc;
    u8 Pad;
    l1_FreqParam_t FreqParam;
} l1_CbchReq_t;

typedef struct {
    u8 BitMap;
    u8 NbPeriod;
} l1_CbchSkipReq_t;

#define L1_MONITOR_LIST_SIZE 33
typedef struct {
    u8 MonNb;            // carriers in the list
    BOOL Tag;
    u8 Pad[2];
    u16 ArfcnL[L1_MONITOR_LIST_SIZE];
} l1_MonitorReq_t;

typedef struct {
    u16 Arfcn;
    u8 Mode;
} l1_BcchModeReq_t;

typedef struct { u8 NewHighBand; } l1_HighBandChangeReq_t;   // bit 6 DCS 1800, bit 7 PCS 1900
typedef struct { u8 Start; } l1_AdjCellReportReq_t;

typedef struct {
    u16 RachInfo;        // channel-request content
    u8 Type;
    u8 IdleType;
    u8 RandSize;
    u8 TxPower;
    u8 S;
    u8 T;                // Tx-integer
    u8 NbMaxRetrans;
    u8 PersistenceLevel;
    u8 RadioPrio;
    u8 TestSim;          // RR's test-SIM answer for the SIM: its first burst may go at once
} l1_RachOnReq_t;

typedef struct { u8 Pad; } l1_RachOffReq_t;

typedef struct {
    u8 TxPower;
    u8 S;
    u8 T;
    u8 NbMaxRetrans;
    u8 PersistenceLevel;
    u8 Pad[3];
} l1_RachUpdtReq_t;

typedef struct {
    l1_FreqParam_t* FreqParam[2];   // before and after the starting time, in RR's data
    l1_CiphParam_t CipherParam;
    l1_CellOpt_t CellOptions;
    l1_AMRCfg_t AMRCfg;
    u16 ST;
    u16 Arfcn;
    u8 ChanType;
    u8 TdmaOffset;
    u8 TN;
    u8 Tsc;
    u8 PowerLevel;
    u8 ChanMode;
    u8 TA;
    u8 HoType;           // 0 immediate assignment, 1 assignment, 2-5 handovers, 6 back to the old channel
    BOOL FPC;
    u8 HORef;
    BOOL Nci;
    BOOL ATC;
    u8 RTD;
    u8 Bsic;             // of the cell the channel is on: a handover's target, else the serving cell
} l1_ConnectReq_t;

typedef struct {
    u16 ST;
    u16 Pad;
    l1_FreqParam_t FreqParam;
} l1_FreqRedefReq_t;

typedef struct {
    u8 ChanMode;
    u8 Pad[3];
    l1_AMRCfg_t AMRCfg;
} l1_ChanModeModifyReq_t;

typedef struct { u8 Pad; } l1_ReleaseReq_t;
typedef struct { u8 TA; } l1_PhyInfoReq_t;

typedef struct {
    u8 TBFBitmap;        // bit 0 uplink, bit 1 downlink
    l1_CmnAssgt_t CmnAssgt;
    l1_MacDyn_t MacDyn;
    l1_MacFixed_t MacFixed;
} l1_TBFCfgReq_t;

typedef struct {
    u8 ParamBitmap;
    l1_PwrCtrl_t PwrCtrl;
    l1_GPTimAdv_t GPTimAdv;
    l1_GPwrCtrl_t GPwrCtrl;
} l1_PwrCtrlTAReq_t;

typedef struct { u8 NewTsAlloc; } l1_PDCHRelReq_t;
typedef struct { u8 TBFBitmap; } l1_TBFRelReq_t;

typedef struct {
    u16 ST;
    u8 TN;
    u8 CS;
    u8 Flags;
    u8 Format;
    u8 Index;
    u32 Fn;
} l1_PSDataReq_t;        // the IlBody_t header; the block in the data window

typedef struct {
    u8 NcMode;
    u8 NcRPIdle;
    u8 NcRPTransfer;
    u8 Pad;
} l1_NcMonitorReq_t;

typedef struct {
    u8 BlkIndex;
    u8 TsOverRide;
} l1_MacFixedUpdtReq_t;

typedef struct {
    u8 QueueId;
    u8 NbId;
    u8 Pad[2];
    u32 Id[];            // NbId block identifiers
} l1_TxDiscardReq_t;

typedef struct { u8 Mode; } l1_SetTestLoopReq_t;
typedef struct { u8 TestMode; } l1_GprsTestModeReq_t;

// ---- Indication and confirmation bodies ----

typedef struct {
    s16 Arfcn;
    u8 Bsic;
    u8 Pad[3];
} l1_SynchFound_t;

typedef struct { s16 Arfcn; } l1_SynchNotFound_t;

// The 16-byte header of an L1_DATA_IND's IlBody_t; the payload is the decoded block.
typedef struct {
    s16 Arfcn;
    u8 ChnId;            // L1_..._ID
    u8 Cs;
    u8 TN;
    u8 PsiType;
    u8 PsiIdx;
    u8 BlkIndex;
    u32 Timestamp;       // frame number of the block's first burst
} l1_DataInd_t;

typedef struct {
    u8 MonNb;
    BOOL Tag;
    u8 RlaL[L1_MONITOR_LIST_SIZE];   // level per carrier of the request list, in its order
    u8 RxLevFull;
    u8 RxLevSub;
    u8 RlaVal;
    u8 RxQualFull;
    u8 RxQualSub;
    u8 AverageSNR;
    u8 NbrRcvdBlocks;
    u8 MeanBEP;
    u8 CvBEP;
    BOOL DtxUsed;
    BOOL ExtendedMeas;
    u8 TA;
} l1_MonitorInd_t;

typedef struct {
    u16 Arfcn;
    u8 Cause;            // 0 and 2 concern idle mode, 1 and 3 the connection
    u8 Pad[3];
} l1_ErrorInd_t;

typedef struct {
    u16 Info;            // the channel request sent
    u16 RFN;             // reduced frame number of the burst
} l1_RachInd_t;

typedef struct {
    u32 Otd;             // observed time difference of a handover
    u8 FrqParIdx;        // which FreqParam is in use
    u8 Pad[3];
} l1_ConnectCnf_t;

typedef struct {
    u32 Id;              // the transmitted block's Id
    u16 T200;            // in TDMA frames
    u16 Timestamp;       // reduced frame number when sent
    u8 EndTxDueDate;
    u8 Pad[3];
} l1_TxInd_t;

typedef struct { u8 TBFBitmap; } l1_TBFCfgCnf_t;

typedef struct {
    u8 Index;            // the request's Index
    u8 EndTxDueDate;
} l1_PSDataInd_t;

typedef struct {
    u8 MonNb;
    BOOL Tag;
    u8 IntLevel;
    u8 RxLev[L1_MONITOR_LIST_SIZE];
} l1_NcMonitorInd_t;

typedef struct {
    u8 RxQual;
    u8 SignVar;
    u8 GChBitMap;
    u8 GammaCh[8];
    u8 C;
} l1_ChnQualityInd_t;

typedef struct { BOOL Repeat; } l1_EndFixedPeriodInd_t;

typedef struct {
    u8 QueueId;
    u8 NbId;
    u8 Pad[2];
    u32 Id[];            // the blocks removed
} l1_PDataPurgeInd_t;
typedef l1_PDataPurgeInd_t l1_TxDiscardInd_t;

// ---- Transmit queues ----

// Header of every element of the transmit queues, at the head of its IlBody_t. Layer 1 frees
// an element once it has been encoded for transmission.
typedef struct {
    u32 Id;              // the producer's identifier, echoed in L1_TX_IND and the purge lists
    u8 Mbx;              // mailbox for L1_TX_IND
    u8 TxIndReq;         // 1: answer with L1_TX_IND when transmitted
    u8 Cs;               // coding scheme
    u8 Pad;
} l1_DataReq_t;

// Kernel queue numbers, created by l1s_NewTxQueues at layer 1's start.
extern u8 l1_Sapi0FacchQueue;   // "Sapi0 Facch": LAPDm's SAPI 0 frames for the SDCCH or FACCH
extern u8 l1_Sapi3Queue;        // "Sapi3": LAPDm's SAPI 3 frames
extern u8 l1_PCtrlQueue;        // "Pacch": RLC/MAC control blocks, urgent ones at the head
extern u8 l1_PDataQueue;        // "Pdch": RLC data blocks
extern u8 l1_CsdQueue;          // "Csd": circuit-data frames for a TCH in a data mode, one per block
// The PACKET UPLINK DUMMY CONTROL BLOCK layer 1 sends in an uplink block it has nothing for.
// RR's MAC rewrites its TLLI (octets 1 to 5) inside a critical section; the frame jobs copy it.
extern u8 l1_PUlDumCtrl[23];
// The SAPI 0 frame for the next SACCH block. LAPDm exchanges it inside a critical section;
// layer 1 takes it, frees it after encoding, and sends the fill frame while it is NULL.
extern void* volatile l1_Sapi0SacchPtr;

// Creates the five transmit queues and empties the SACCH frame pointer.
void l1s_NewTxQueues(void);
// Purge callbacks for sxr_QueuePurge. Each frees the element and returns 1 (remove it);
// l1s_PDataQueuePurge first appends its Id to Ind's list.
u8 l1s_QueuePurge(u32 Id, void* Msg);
u8 l1s_PDataQueuePurge(l1_PDataPurgeInd_t* Ind, void* DataReq);
// Removes (frees and lists in Ind) an element whose Id the pending L1_TX_DISCARD_REQ names;
// returns 0 for any other, which stays queued.
u8 l1s_TxDiscardQueuePurge(l1_PDataPurgeInd_t* Ind, void* DataReq);

#ifdef __cplusplus
}

static_assert(sizeof(l1_FreqParam_t) == 132);
static_assert(sizeof(l1_CiphParam_t) == 12, "L1_CIPHER_REQ is 12 octets");
static_assert(sizeof(l1_CellOpt_t) == 4);
static_assert(sizeof(l1_AMRCfg_t) == 11);
static_assert(sizeof(l1_FreqRedefReq_t) == 136, "L1_FREQ_REDEF_REQ is 136 octets");
static_assert(sizeof(l1_ChanModeModifyReq_t) == 15, "L1_CHAN_MODE_MODIFY_REQ is 15 octets");
static_assert(sizeof(l1_PwrCtrlTAReq_t) == 23, "L1_PWRCTRL_TA_REQ is 23 octets");
static_assert(sizeof(l1_ConnectReq_t) == 56, "L1_CONNECT_REQ is 56 octets");
static_assert(sizeof(l1_DataInd_t) <= IL_HDR_SIZE && sizeof(l1_DataReq_t) <= IL_HDR_SIZE);
static_assert(sizeof(l1_DataReq_t) == 8 && sizeof(l1_TxInd_t) == 12);
#endif
