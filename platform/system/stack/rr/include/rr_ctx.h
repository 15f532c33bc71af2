// RR's context of one SIM. Only the fields the built parts of RR use are here so far; the
// connection, idle-mode and MAC data join them with the machines that own them.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "itf_l1.h"
#include "itf_stack_cfg.h"
#include "rr_cell.h"

struct Msg_t;                    // a kernel message block: MsgHead_t, then the body

#define RR_SIM_COUNT 2
#define RR_MBX 3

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
typedef rr_SubBaL_t rr_CaL_t;

typedef struct {
    u8 Len;
    u8 Val[12];
} rr_MsCm3_t;

// Circuit-switched dedicated context of a connection.
#define RRG_LAP_NONE        0   // LapState of a SAPI
#define RRG_LAP_ESTABLISHING 1
#define RRG_LAP_ESTABLISHED 2
#define RRG_LAP_SUSPENDED   3
#define RRG_LAP_RESUMING    4
#define RRG_LAP_RECONNECTING 5
#define RRG_LAP_RELEASING   6
#define RRG_NO_TEST_LOOP    10
typedef struct {
    u8 V_SD;               // send state variable for N(SD) of MM, CC and SS messages
    u8 RrNwCause;          // RR cause of the next RR STATUS or failure message
    BOOL CipCmdReceived;   // a CIPHERING MODE COMMAND came on this connection
    u8 TchLoopMode;        // layer-1 test loop in force, RRG_NO_TEST_LOOP none
    u8 SacchCellOpts;      // cell options last seen on the SACCH: Pwrc << 6 | Dtx << 4 | Rlt
    u8 LastChanType;       // layer-1 channel type of the last dedicated channel
    u8 LapState[2];        // RRG_LAP_ state of the SAPI 0 and SAPI 3 links
    u8 FreshKc[8];         // the ciphering key of EF KC, or the last RR_KC_IND
    u8 Kc[8];              // the key in use
    Msg_t* Sapi3DReq;      // a short message waiting for the SAPI 3 link, or NULL
    BOOL UplinkLost;       // a message came while the link was being released and was not sent
} rrg_Ctx_t;

// The access running.
#define RRD_ACC_CS      0x00   // Type: circuit-switched access on the CCCH
#define RRD_ACC_PS_CCCH 0x01   // packet access on the CCCH
#define RRD_ACC_PCCCH   0x02   // Type bit: packet access on the PCCCH
#define RRD_ACC_REQS    4      // channel requests remembered for matching the answers
typedef struct {
    u8 Type;               // RRD_ACC_ value
    u8 TxRachNb;           // channel requests sent
    BOOL RachOn;           // the channel requests are being sent
    BOOL AccTimerOn;       // T3126 (or its packet twin) runs
    BOOL Rejected;         // an IMMEDIATE ASSIGNMENT REJECT answered one of our requests
    u8 WaitInd;            // its wait indication, seconds
    BOOL Retry;            // the access was tried again after a contention failure
    u8 NextIdx;            // next slot of Info and RFN, 0-3
    u16 Info[RRD_ACC_REQS];   // channel request contents sent, 0xFFFF none
    u16 RFN[RRD_ACC_REQS];    // their reduced frame numbers
} rrd_Access_t;

// The connection layer 1 holds or is given.
#define RRD_CX_CS 1
#define RRD_CX_PS 2
typedef struct {
    l1_ConnectReq_t L1Param;       // what layer 1 was asked for; FreqParam points into Frq
    l1_FreqParam_t Frq[2];         // frequencies before and after the starting time
    u8 CurFrq;                     // the set of Frq in use
    u32 OTD;                       // observed time difference of a handover
    BOOL ROT;                      // the handover asked for the time difference
    u8 Bsic;
    rr_CaL_t* CaSave;              // cell allocation to restore on a failed handover, or NULL
} rrg_L1Con_t;
// A packet connection's layer-1 side (CxType 2).
#define RRP_TS_UL     0    // TsBitmap: current uplink
#define RRP_TS_DL     1    //           current downlink
#define RRP_TS_UL_NEW 2    //           new uplink, current once layer 1 confirms
#define RRP_TS_DL_NEW 3
typedef struct {
    u8 ConnReq;            // 1 made for RLU's request, 2 by a downlink assignment or a single block
    u8 MacMode;            // uplink access mode: 1 single block, 2 dynamic, 3 extended dynamic, 4 fixed
    u8 TsBitmap[4];        // timeslot bitmaps, bit 7 = timeslot 0
    u16 AllocLen;          // blocks granted by a fixed allocation
    Msg_t* L1Param;        // the prepared L1_TBF_CFG_REQ until it is sent, or NULL
} rrp_L1Con_t;
typedef struct {
    u8 CxType;             // RRD_CX_ value
    rrg_L1Con_t Cs;        // the circuit-switched connection's parameters (CxType 1)
    rrp_L1Con_t rrp_L1Con; // the packet connection's (CxType 2)
} rrd_L1Con_t;

// Bits of rrp_Ctx_t.Flags.
#define RRP_F_SGL_DL        0x00000001u   // single-block downlink assignment
#define RRP_F_ZERO_OCTETS   0x00000002u   // the uplink request carries an RLC octet count of 0
#define RRP_F_UL_TBF        0x00000004u
#define RRP_F_DL_TBF        0x00000008u
#define RRP_F_UL_REQ        0x00000010u   // RLU's request waits for an assignment
#define RRP_F_WAIT_USF      0x00000020u
#define RRP_F_CONTRES       0x00000040u
#define RRP_F_REL_POLL      0x00000080u   // a release waits for the poll response
#define RRP_F_RETRY         0x00000100u
#define RRP_F_CFG_SENT      0x00000200u
#define RRP_F_COUNTDOWN     0x00000400u
#define RRP_F_PCCO_POLL     0x00000800u   // a polled cell change order waits for the poll response
#define RRP_F_ACK_OWED      0x00001000u
#define RRP_F_T3176_EXP     0x00002000u
#define RRP_F_PCCO_ESTAB    0x00004000u
#define RRP_F_PCCO_BACK     0x00008000u
#define RRP_F_WRSL          0x00010000u
#define RRP_F_PCCO          0x00020000u   // a cell change order is being executed
#define RRP_F_MM_CAUSE      0x00040000u
#define RRP_F_UL_CFG_SENT   0x00080000u
#define RRP_F_MODE_CHANGE   0x00200000u
#define RRP_F_SI_WAITED     0x00400000u   // the request held for the serving cell's SI waited its time
typedef struct {
    u8 PFI;                // of the pending uplink request, 0xFF none
    u8 SegImmAss;
    u8 NbAccAttempt;
    u8 UlEstabCnter;       // uplink requests sent inside the current TBF
    u8 PCCFailCause;
    u8 Bsic;
    u16 Arfcn;
    u8 SegImmAssReqRef[4];
    u8 GPRSTestMode;       // 0xFF none
    u8 UplinkRlcMode;
    u32 Flags;             // RRP_F_ bits
    Msg_t* RlcCon;         // RRP_ULCONNECT_CNF held until layer 1 confirms, or NULL
    Msg_t* PccoMsg;        // cell change order held for a pending poll response, or NULL
    Msg_t* SiWaitReq;      // RLU's request held while the serving cell's SI are read again, or NULL
} rrp_Ctx_t;

typedef struct {
    u8 RrEstCause;         // row of the channel request table of the current access, 0xFF none
    u8 RejEstCause;        // that of the last rejected access, 0xFF none
    u8 NbAccAttempt;
    u8 SimAcc[2];          // access classes of EF ACC: [0] classes 15-8, [1] classes 7-0
    Msg_t* L3InitMsg;      // the request that started the connection, or NULL
    rrd_Access_t* Access;  // while an access runs, else NULL
    rrd_L1Con_t* L1ConI;   // the connection in use, or NULL
    rrd_L1Con_t* L1ConN;   // the new connection being set up, or NULL
    rrg_Ctx_t GsmCtx;
    rrp_Ctx_t GprsCtx;
} rrd_Data_t;

// One SIM's stored list of a network and the carriers its cells were found on.
#define RR_STORE_LIST_ARFCNS 33
typedef struct {
    u8 Plmn[3];
    u8 Count;
    u16 ArfcnL[RR_STORE_LIST_ARFCNS];
} rr_NwStoreListInd_t;

// GPRS MAC data.
#define MAC_F_RBIT        0x01u   // R bit of every uplink MAC header: the access needed retries
#define MAC_F_LAST_SENT   0x02u   // the block with countdown value 0 was handed to layer 1
#define MAC_F_CONTRES     0x04u   // contention resolution runs (T3166)
#define MAC_F_ONE_PHASE   0x08u   // one-phase contention resolution pending
#define MAC_F_PRR_SENT    0x10u   // a PACKET RESOURCE REQUEST was sent
#define MAC_F_OLD_TLLI    0x20u   // the previous TLLI is still accepted
#define MAC_F_FINAL_POLL  0x80u   // a final acknowledgement waits for its poll response
#define MAC_CTRLQ_MAX     9       // first segments kept: at most 8 outside packet transfer, one more in hand
#define MAC_POLLQ_MAX     8       // polled blocks handed to layer 1 and not yet sent
#define MAC_NO_TFI        0xFFu

// A first segment of a control message waiting for its second (T3200).
typedef struct {
    u8 T3200Idx;
    u8 RTI;
    u8 TN;
    Msg_t* SvMsg;      // the whole received block
} mac_CtrlQ_t;

typedef struct {
    u8 RadioPrio;   // of the packet access running
    u8 PersLev;     // its persistence level
    u32 Tlli;       // the current TLLI
    u32 OtherTlli;  // the previous TLLI, accepted while MAC_F_OLD_TLLI is set
    u32 PendTlli;   // MM's TLLI given during contention resolution, taken when it succeeds
    BOOL TlliPending;
    u32 newTLLI[2];      // the last TLLI MM assigned, per SIM
    u8 PollingStatus;    // segments reported in the next acknowledgement: 0, 0x11, 0x21 or 1
    u8 Flags;            // MAC_F_ bits
    u8 N3104;
    u8 NbUlAllocTs;
    u8 NbDlAllocTs;
    u8 RlcMode;          // downlink RLC mode, 1 unacknowledged
    u8 RrState;          // 1 in packet transfer mode
    u8 DlTFI, UlTFI;     // MAC_NO_TFI none
    u8 DlTFINext, UlTFINext;   // assigned, not yet confirmed by layer 1
    u8 DlPollCter, UlPollCter; // poll responses still to send that end the downlink / uplink TBF
    u8 UsfGranularity;
    u8 PollQIdx;         // running Index of the polled blocks
    u8 T3200FreeIdx;     // bit n: T3200 number n runs
    u16 TQI;
    u8 CtrlQNb;
    mac_CtrlQ_t CtrlQ[MAC_CTRLQ_MAX];   // oldest first
    u8 PollQNb;
    Msg_t* PollQ[MAC_POLLQ_MAX];        // oldest first; RR's reference of each
    BOOL ChnQualValid;
    l1_ChnQualityInd_t ChnQualReport;   // the last L1_CHN_QUALITY_IND
} mac_Data_t;

// rri_Data_t.NewSched: what the last stored system information changed.
#define RRI_SCHED_NONE       0
#define RRI_SCHED_SI2Q_RESET 1     // SI2quater set restarted
#define RRI_SCHED_SI2Q_ONLY  2
#define RRI_SCHED_NEW_TYPES  3     // the types in NewNeedTc must be read again
#define RRI_SCHED_ALL_NEEDED 4     // read the whole needed set again
#define RRI_SCHED_START_PBCCH 5
#define RRI_SCHED_TO_PBCCH   6
#define RRI_SCHED_EVERYTHING 255

// Idle-mode lists whose entries reach the neighbour cells.
#define RR_NB_SCAN_CELL 8
#define RR_NB_SI2Q_INST 16
#define RR_NB_PSI3_INST 17
#define RR_NB_PMO_LISTS 8
#define RR_MAX_MON 33
// The GSM neighbour list is indexed by u8 with 255 for none.
#define RR_MAX_GSM_NCELL 254

// One carrier of the BA list.
typedef struct {
    u16 Arfcn;
    u8 SynchErr;        // seconds of sleep after the next failed synchronisation
    u8 Status;          // bit 0 asleep, 1 BSIC allowed, 2 added by an order, 3 not monitored
    u8 AsleepRla;
    rr_Cell_t* Cell;    // the neighbour record while synchronised, the serving cell on its own carrier
} rri_BaElem_t;

typedef struct {
    u8 Bsic;
    u8 IdxBa;
    BOOL RepPrio;
    rr_ReselPar_t* ReselP;   // shared with the neighbour record (reference counted), or NULL
} rri_GsmNCellElem_t;

// BSICs of one SI2quater instance.
typedef struct {
    u8 Bsic;
    u8 IdxBa;
} rri_BsicElem_t;
typedef struct {
    u8 Nb;
    rri_BsicElem_t* Elem;    // heap array, or NULL
} rri_BsicList_t;

// Report priorities (or real-time differences) of one SI2quater instance.
typedef struct {
    u8 Nb;
    u8* Elem;                // heap array, or NULL
} rri_InstOctets_t;

// Neighbour parameters of one PSI3 instance or one order.
typedef struct {
    u8 Bsic;
    u16 Arfcn;
    rr_ReselPar_t* ReselP;   // reference counted, or NULL
} rri_NCellParam_t;
typedef struct {
    u8 Nb;
    rri_NCellParam_t* Elem;  // heap array, or NULL
} rri_NCellParList_t;

// BA indexes an order removes.
typedef struct {
    u8 Nb;
    u8* IdxL;                // heap array, or NULL
} rri_RmvNcFrqList_t;

// Measurement parameters of an order (or the broadcast ones kept while an order is in force).
typedef struct {
    u8 ChgeMark;
    u8 NcOrder;
    u8 NcNonDrxPer;
    u8 NcRepPerI;
    u8 NcRepPerT;
    u8 RepType;
    u8 RepRate;
    u8 InvBsicRep;
    u8 MBReport;
    u8 SBReport;
    u8 ScaleOrd;
    u8 PmoInd;
    BOOL NewFrqL;
    rr_OffThr_t RepOffThr[RR_NB_REP_OFF_THR];
} rri_DynMeasPar_t;

typedef struct {
    u8 IdxBa;           // 255: the serving cell
    u8 Rla;
    u8 Status;
} rri_MonElem_t;

// The black lists of cells where packet access failed.
#define RR_BLACK_ITEMS 8
#define RR_BLACK_COUNT 8
typedef struct {
    u16 Arfcn;
    u8 Bsic;
    u8 Lai[5];
    u8 count;           // failures so far; 0: the item is free
} rri_PreBlackItem_t;
typedef struct {
    u8 ItemNo;          // next position
    rri_PreBlackItem_t Item[RR_BLACK_ITEMS];
} rri_PreBlackList_t;
typedef struct {
    u16 Arfcn;
    u8 Bsic;
    u8 Lai[5];
    BOOL Used;
} rri_BlackItem_t;
typedef struct {
    u8 ItemNo;
    rri_BlackItem_t Item[RR_BLACK_ITEMS];
} rri_BlackArfcnList_t;

// Neighbours chosen for a report; an enhanced report names them by neighbour-list index.
#define RR_MAX_REPORT 32
typedef struct {
    u8 Idx;             // the cell's GSM neighbour-list index
    rr_Cell_t* Cell;
} rri_EnhRep_t;

// Cells whose access minimum RR keeps itself, lent to the C1 of a record without one.
#define RR_CELL_BLACK_ITEMS 8
typedef struct {
    u16 Arfcn;
    u8 Bsic;
    u8 RxLevAccMin;
} rri_CellBlackItem_t;
typedef struct {
    u8 ItemNo;          // items in use
    rri_CellBlackItem_t Items[RR_CELL_BLACK_ITEMS];
} rri_CellBlackList_t;

// Idle-mode data: cell selection, PLMN lists and the neighbour lists.
typedef struct {
    rr_Cell_t* ScanCell[RR_NB_SCAN_CELL];   // background-scan records
    u8 CbchStatus;      // RR_CBCH_ bits
    u8 SynchQ;          // kernel queue of the synchronised neighbour records
    u8 APlmnQ;          // generic queue of the available PLMNs
    rri_BaElem_t* BaL;  // heap array, or NULL
    u8 BaNb;
    u8 BaInd;
    u8 AddNcBaIdx;      // first BA index an order added, 255 none
    rri_GsmNCellElem_t* GsmNCellL;   // heap array, or NULL
    u8 GsmNCellNb;      // at most RR_MAX_GSM_NCELL
    u8 GsmNCellBaInd;
    u8 AddNcGsmNCellIdx;
    rri_InstOctets_t RtdL[RR_NB_SI2Q_INST];
    rri_BsicList_t BsicL[RR_NB_SI2Q_INST];
    rri_InstOctets_t PrioL[RR_NB_SI2Q_INST];
    rri_NCellParList_t NCellParL[RR_NB_PSI3_INST];
    rri_NCellParList_t NCellPar2L[RR_NB_PSI3_INST];
    rri_NCellParList_t PmoAddFrqL[RR_NB_PMO_LISTS];
    rri_RmvNcFrqList_t PmoRmvFrqL[RR_NB_PMO_LISTS];
    rri_NCellParList_t PccoAddFrqL;
    rri_RmvNcFrqList_t PccoRmvFrqL;
    void* Psi5ParSav;   // the broadcast parameters saved while an order is in force, or NULL
    rri_DynMeasPar_t* PmoMeasPar;    // the orders' measurement parameters (heap), or NULL
    rri_DynMeasPar_t* PccoMeasPar;
    u16 OrderArfcn;     // the target of a cell-change order
    u8 OrderBsic;
    rri_MonElem_t MonL[RR_MAX_MON];
    u8 MonNb;
    BOOL MonTag;
    u8 MainMonIdx;
    l1_MonitorReq_t L1MonitorReqSav;   // the last monitoring request sent
    u8 OldMainIdx;
    // What the last stored system information changed in the reading schedule (RRI_SCHED_ values)
    // and the types to read again when it says so.
    u8 NewSched;
    rri_TcInfo_t NewNeedTc;
    u16 NewNeedSi;      // the SI types of NewNeedTc
    u8 NonDrxMode;      // non-DRX bits: while any is set paging is read in every block
    l1_BcchReq_t L1BcchReqSav;   // the last reading request sent
    rr_Cell_t* PbcchTargetCell;   // the reselection target whose PBCCH is read, or NULL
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
    // The serving cell's carriers stored at the last registration, kept for the next start.
    u8 StoredNb;
    u16 StoredL[RR_STORE_LIST_ARFCNS];
    u8 StoredBand;      // BandList when they were stored
    u8 SimType;         // 0 SIM, 1 USIM
    BOOL CalibMode;     // calibration mode: nothing is deferred
    u8 FPlmnQ;          // generic queues of 3- and 5-octet heap blocks, most recent first
    u8 FLaiQ;           // (FLaiQ and FLaiRegProQ oldest first)
    u8 FLaiRegProQ;
    BOOL APlmnQReady;   // a complete scan has filled APlmnQ
    BOOL LowCellDetected;
    u8* WPlmnL;         // work list of 3-octet PLMNs (heap), or NULL
    u8 WPlmnNb;
    u16 WPlmnIdx;       // octet index of the next entry
    BOOL WPlmnMade;
    BOOL AnyLai;        // the work list has wrapped: forbidden PLMNs are tried too
    u8 EqualPlmnSize;   // octets of EqualPlmn in use
    u8 EqualPlmn[45];   // equivalent PLMNs of the last location or routing area update
    // PLMN selection state the lists and reports read.
    u8 PlmnSelMode;     // 0 automatic, 1 manual
    BOOL LtdSvc;        // only limited service is sought
    u8 ReqBandNb;       // band sets requested, 1 or 2
    u8 ReqBand[2];      // the band masks of the requested sets
    u8 CurBandIdx;      // band set in use
    u8 NoSvceSearchCount;
    u8 CurrNwState;     // last circuit-switched registration status sent
    u8 CsRefusal;       // reject cause of the refused location update that stands, 0 none
    BOOL bCellList;     // the running list request is a cell list
    BOOL bSetNoSleep;   // this SIM raised rr_NoDeepSleep
    // The PLMN machine's own state (rr_plmn_fsm.h).
    u8 LtdSvceSearchCount;   // limited-service search cycles, saturating
    u8 PSelProc;        // RRI_PROC_ bits of the background procedures running
    BOOL HPlmnFlag;     // the first, short HPLMN search period has been used
    u8 SPlmn[3];        // PLMN searched or camped on; FF FF FF any
    u8 UPlmn[3];        // PLMN chosen by the user, or the first one tried
    BOOL ScanBa;        // the next search starts with the stored BA list
    BOOL LocationLock;  // the stack was started on a fixed PLMN
    BOOL bDetectMBS;
    // Cells where packet access failed: counted in the pre-black list, barred for a while in
    // the black list once the count reaches RR_BLACK_COUNT.
    rri_PreBlackList_t PreBlackList;
    rri_BlackArfcnList_t BlackArfcnList;
    // Power scan and candidate scanning: the carriers measured, in search order.
    ArfRssi_t ARssiL[L1_POWER_LIST_SIZE];
    u16 ARssiNb;        // entries in use
    u16 ARssiIdx;       // one past the candidate now tried; 0 before the first
    u16 ARssiStopIdx;   // the search never goes past it
    BOOL ARssiValid;    // the list holds measured levels
    BOOL LowCellAccepted;   // cells acceptable only as a last resort are taken now
    BOOL ScanProc;      // a background scan runs
    BOOL PowerReq;      // its power measurement is outstanding
    u8 CSPlmn[3];       // the PLMN the cell machine searches, FF FF FF any
    // Reselection.
    u8 ReselCause;      // RRI_RESEL_ cause of the reselection asked for or running
    BOOL RecntRsl;      // a reselection within the last 15 s
    u8 ReestCount;      // stronger cells found for a re-establishment
    u16 ArfcnBeforePcco;   // the serving cell before a cell-change order
    u8 BsicBeforePcco;
    rr_Cell_t* BestNeighb;   // the better neighbour seen at the last monitoring tick, or NULL
    BOOL ReleaseRSelBest;    // a better neighbour is taken at once after a connection
    BOOL ReleaseGRSelBest;
    // A packet transfer began while the serving cell was being read again after a connection:
    // layer 1 dropped that reading with its idle channels, so it is asked again at the end.
    BOOL EndCoTransfer;
    // Paging while the cell is being verified, and the network-mode request to layer 1.
    BOOL ForwardPag;    // paging goes to MM
    BOOL PagSaved;
    Msg_t* PagMsg;      // a paging held until camping, or NULL
    BOOL L1NmoOn;
    // Measurement handling and reporting.
    rr_Cell_t* ReportCell[RR_MAX_REPORT];   // neighbours chosen for the next report
    u8 ReportNb;
    rri_EnhRep_t EnhReportCell[RR_MAX_REPORT];
    u8 EnhReportNb;
    u8 InfoReport;      // RRI_INFO_ bits: engineering reports wanted by the stack interface
    BOOL NewL1Mon;      // a monitoring result came since the last tick
    BOOL DtxUsed;       // DTX was used in the last measurement period (from layer 1)
    u8 DbgReport;
    rri_CellBlackList_t CellBlackList;   // access minima kept for given cells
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
    rr_Cell_t* MainCell;           // serving cell, or NULL
    rr_Cell_t* RecCell;            // cell the current event refers to
    u16 RecArfcn;                  // ARFCN the current event refers to, 0xFFFF none
    u8 BandList;
    rr_CaL_t Ca;
    rri_Data_t Rri;
    rrd_Data_t Rrd;
    mac_Data_t Mac;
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
