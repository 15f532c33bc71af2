// Everything RR knows about one cell: the record of the serving cell, of each synchronised
// neighbour and of each background-scan candidate, with its two optional parameter blocks: the
// reselection and access parameters any cell may carry (shared by reference count between a
// neighbour record and its neighbour-list entry) and the full system information of a serving
// cell or candidate. Records and blocks are heap blocks freed by their last owner.
#pragma once

#include "cs_types.h"
#include "rr_gma.h"

// Status bits of rr_Cell_t.
#define RR_CELL_SYNCH_REQ       0x0001   // synchronisation requested
#define RR_CELL_SYNCHRONISED    0x0002
#define RR_CELL_BCCH_READING    0x0004   // a scan cell: scan running
#define RR_CELL_PLMN_LISTED     0x0008   // its PLMN entered in the available list
#define RR_CELL_SCAN_RECORD     0x0010   // background-scan record
#define RR_CELL_PAG_CHANGED     0x0020
#define RR_CELL_MM_INFO_CHANGED 0x0040
#define RR_CELL_PENALTY_ON      0x0080
#define RR_CELL_REPORTED        0x0100   // reported in this round
#define RR_CELL_CANDIDATE       0x0200
#define RR_CELL_CCCH_CHANGED    0x0400   // RACH or CCCH parameters changed
#define RR_CELL_NC_MEAS_INFO    0x0800
#define RR_CELL_CCCH_PAG        0x1000   // CCCH paging configured in layer 1 on this cell
#define RR_CELL_PCCCH_PAG       0x2000   // PCCCH paging configured in layer 1 on this cell
#define RR_CELL_CBCH_CHANGED    0x8000

// Information needed before a cell is usable (ReqInfo) and lost again on a new reading.
#define RR_REQ_INFO_BCCH      0x7Fu
#define RR_REQ_INFO_PBCCH     0xF0000u
#define RR_LOST_INFO_BCCH     0x170u
#define RR_LOST_INFO_PBCCH    0xC0000u
#define RR_RCV_PSI1           0x10000u
#define RR_RCV_PSI_ALL        0x20000u

// PbcchStatus bits.
#define RR_PBCCH_READING      0x02   // PBCCH reading started: the cell uses a PBCCH
#define RR_PBCCH_PSI1_REFRESH 0x08

// CbchStatus bits of the idle-mode data.
#define RR_CBCH_WANTED 0x01   // CB asked for the CBCH
#define RR_CBCH_READY  0x02   // a CBCH configuration is prepared

// Penalty timer of a neighbour: this identifier plus its ARFCN, with the ARFCN as data.
#define RR_PNLTY_TIMER_BASE 0x40038400u

#define RR_NB_PSI_INST       4    // instance sets: SI2quater, PSI2, PSI3, PSI5
#define RR_PSI_INST_SI2Q     0
#define RR_PSI_INST_PSI2     1
#define RR_PSI_INST_PSI3     2
#define RR_PSI_INST_PSI5     3
#define RR_MAX_INST          16   // instances of one set
#define RR_NB_REP_OFF_THR    5    // bands 900, 1800, 1900, 850, 400
#define RR_NB_SUB_BA         3    // SI2 (SI5), SI2bis (SI5bis), SI2ter (SI5ter)
#define RR_UNKNOWN_MARK      255
#define RR_LOW_RLA_VAR_START 103  // the reporting threshold layer 1 starts with

#ifdef __cplusplus
extern "C" {
#endif

// Bits of PcchStatus: the cell's packet common control channel.
#define RR_PCCH_PRESENT   0x01u   // the cell has a PCCCH (its PBCCH is broadcast)
#define RR_PCCH_DESCRIBED 0x02u   // the PCCCH's description is in
#define RR_PCCH_USABLE    (RR_PCCH_PRESENT | RR_PCCH_DESCRIBED)
#define RR_PCCH_RELEASING 0x04u   // BS_PCC_REL: the PCCCH is being released
#define RR_PCCH_PAGING    0x08u   // paging is read on the PCCCH; the BCCH's blocks are not needed

typedef struct {
    s8 C1;
    s8 C31;
    s16 C232;
    s8 C32Qual;
    u8 C31Hyst;
    u8 MsTxPwrMaxCcch;
    u8 PowerOffset;
    u8 RxLevAccMin;
    u8 Re;
    u8 TmpOffset;
    u8 Cro;
    u8 GprsCro;
    u8 GprsCrh;
    u8 HcsThrshld;
    u8 HcsPrio;
    u16 PenaltyTime;
    u16 PenaltyDur;
    BOOL PenaltyActiv;
    u16 TResel;            // seconds
    BOOL NoRetActiv;
    u8 SameArea;
    u8 RaColour;
    u8 BrdcstBsic;
    u8 Cba;
    u8 Cbq;
    u8 ExcAcc;
    u8 Lai[5];
    u8 Acs;
    BOOL Si7_8;
    BOOL Si2Ter;
    u8 Si13Pos;
    u8 Si2QPos;
    u8 GprsStatus;
    u8 PbcchStatus;
    u8 PcchStatus;         // RR_PCCH_ bits
    u8 PbcchMaio;
    u16 PbcchArfcn;
    u8 PbcchTn;
    u8 PbcchTsc;
    u8 PbcchBlks;
    u8 Pb;
    u8 Psi1RepPeriod;
    u8 PsiCntHr;
    u8 PsiCntLr;
} rr_ReselPar_t;

typedef struct {
    u8 Offset;
    u8 Threshold;
} rr_OffThr_t;

// A sub-list of the BA list (or the cell allocation): the raw description and its ARFCNs.
typedef struct {
    u8 Nb;
    u8 Raw[16];
    u16* ArfcnL;   // heap list of Nb ARFCNs, or NULL
} rr_SubBaL_t;

// Which TCs of the BCCH to read and how many blocks at each.
typedef struct {
    u8 Tc[2];          // bit n: TC n, [0] normal BCCH, [1] extended BCCH
    u8 TcCnt[2][8];
    u16 Si[2];         // SI types expected at TC 4 and at TC 5
} rri_TcInfo_t;

// Which packet system information to read.
typedef struct {
    u32 Psi;
    u32 HrBitMap;
    u32 LrBitMap[2];
} rri_PTcInfo_t;

// One set of instances of a message that comes in parts (SI2quater, PSI2, PSI3, PSI5).
typedef void (*rri_PsiInstRst_t)(void);
typedef struct {
    u8 ChgeMark;       // 255 none
    u8 Count;
    u16 FlagRec;       // bit i: instance i received
    u8 NextDecodIdx;
    void* RawData[RR_MAX_INST];   // kept heap messages, one per instance index
    rri_PsiInstRst_t RstFunc;
} rri_PsiInst_t;

typedef struct {
    u8 Tsc;
    u8 MaNb;           // 255 for a non-hopping carrier
    u8 Maio;           // 255 for a non-hopping carrier
    u8 Tn;
    u16 Arfcn;         // non-hopping carriers only
} rri_PCcchDsc_t;

// PRACH control parameters.
typedef struct {
    u8 Ac[2];
    u8 S;
    u8 TxInteger;
    u8 MaxRetrans[4];
    u8 PersLev[4];
} rr_GprsAcc_t;

struct rr_ServPar_t {
    BOOL MmAcked;
    BOOL FreshSi;
    u8 MissedSi13;
    u8 MissedPsi1;
    u8 NccPerm;
    u8 BandInd;
    u8 Att;
    u8 T3212;
    u8 MaxRetrans;     // codes of the RACH control parameters
    u8 TxInteger;
    u8 Ac[2];
    u8 Pwrc;
    u8 Dtx;
    u8 Rlt;
    u8 Neci;
    u8 Acs;
    BOOL Ecsc;
    u8 Mscr;
    rri_TcInfo_t NeedTc;
    u8 RcvTc[2];
    u8 RcvTcCnt[2][8];
    u8 ReqTc[2];
    BOOL ExtInd;
    u8 BsAgBlksRes;
    u8 CcchConf;
    u8 BsPaMfrms;
    u8 TN;
    u8 SeqCod;
    u8 MBReport;
    u8 RxLevFull;
    u8 RxLevSub;
    u8 RxQualFull;
    u8 RxQualSub;
    u8 RepType;
    u8 SBReport;
    u8 RepRate;
    u8 InvBsicRep;
    u8 ScaleOrd;
    u8 NcOrder;
    u8 NcNonDrxPer;
    u8 NcRepPerI;
    u8 NcRepPerT;
    u8 PmoInd;
    BOOL PMeasOrdRec;
    u8 Crh;
    u8 RaCrh;
    rr_OffThr_t RepOffThr[RR_NB_REP_OFF_THR];
    u8 BaInd;
    u8 BaRec;
    rr_SubBaL_t SubBaL[RR_NB_SUB_BA];
    BOOL BaCmplte;
    BOOL NCellCmplte;
    BOOL AllBsicRec;
    rri_PsiInst_t PsiInst[RR_NB_PSI_INST];
    u8 BcchChgeMark;
    u8 Si13ChgeMark;
    u8 PBcchChgeMark;
    u8 Psi2ChgeMark;
    u8 Psi3ChgeMark;
    u8 Psi5ChgeMark;
    rr_Rfl_t Rfl[RR_NB_RFL];
    rr_GprsMa_t GMa[RR_NB_GMA];
    u8 RflIdxNext;
    u8 Psi2GmaIdxNext;
    u8 CaRflNbL[RR_NB_RFL];
    u8 NbCaRfl;
    u8 Si13GMaInfo;
    u16 Rac;           // 0xFFFF unknown
    BOOL SpgcCcchSup;
    u8 PrioAccThr;
    u8 Sgsnr;
    u8 NwkMode;
    u16 T3168Dur;
    u16 T3192Dur;
    u16 DrxTimMax;
    u8 AccBurstType;
    u8 CtrlAckType;
    u8 BsCvMax;
    u8 PanDec;
    u8 PanInc;
    u8 PanMax;
    u8 BepPeriod;
    BOOL PfcSupport;
    BOOL BssPagCoord;
    BOOL NwExtUTbf;
    BOOL RandAccRetry;
    u8 Alpha;
    u8 TAvgW;
    u8 TAvgT;
    u8 PcMeasChan;
    u8 NAvgI;
    u8 BsPAgBlksRes;
    u8 BsPRachBlks;
    u8 BsPccChans;
    rri_PCcchDsc_t* PCcchDsc;   // heap array of BsPccChans descriptions, or NULL
    rri_PTcInfo_t NeedPTc;
    BOOL Psi3T;
    BOOL Psi3Q;
    BOOL Psi4;
    BOOL Psi5;
    BOOL Psi8;
    rr_GprsAcc_t GprsAcc;
    void* CbchCfg;       // the L1_CBCH_REQ message in force, or NULL
    void* TmpCbchCfg;    // the one prepared, or NULL
    u8 CbchMaLen;
    u8 CbchRawMa[4];
    u8 Ta;               // 255 unknown
};

typedef struct rr_Cell {
    u16 Arfcn;
    u8 CellId[2];
    u8 Rla;            // minus dBm
    u8 RxLev;
    u8 RxQual;
    u8 IdxBa;          // 255 none
    u8 Bsic;
    u8 SignalChange;   // 255 at creation
    u16 Status;        // RR_CELL_ bits
    u32 ReqInfo;
    u32 RecInfo;
    u32 RcvPsi;
    u16 RcvSi;
    BOOL Psi1Once;
    BOOL RejCsTimerOn;
    BOOL RejPsTimerOn;
    u8 SnrAvg;
    rr_ReselPar_t* ReselP;   // NULL: never ranked
    rr_ServPar_t* ServP;     // serving cell and candidates only
} rr_Cell_t;

// A new zeroed record with the ARFCN, level and BA index given, reselection parameters when
// NeedRsel, serving parameters when Main; NULL (traced) when memory is short.
rr_Cell_t* rri_NewCell(BOOL Main, u16 Arfcn, u8 Rla, u8 IdxBa, BOOL NeedRsel);
void rri_CellParInit(rr_Cell_t* Cell);
void rri_ReselParInit(rr_ReselPar_t* ReselP);
void rri_ServParInit(rr_ServPar_t* ServP);
void rri_ReselParCopy(rr_ReselPar_t* ReselP, const rr_ReselPar_t* FromP);
// Stops the cell's running penalty timer and frees its blocks and the record.
void rri_FreeCell(rr_Cell_t* Cell);
void rri_FreeServP(rr_ServPar_t* ServP);

void rri_CleanGprsServ(rr_ServPar_t* ServP);
void rri_CleanGprsCell(rr_Cell_t* Cell);
void rri_CleanRfl(rr_ServPar_t* ServP);
void rri_CleanGMa(rr_ServPar_t* ServP, u8 Idx);
void rri_CleanGMaArray(rr_ServPar_t* ServP);
void rri_CleanCbchCfg(rr_ServPar_t* ServP);
void rri_CleanTmpCbchCfg(rr_ServPar_t* ServP);

void rri_RstBcchSch(rr_Cell_t* Cell);
void rri_ResetReqInfo(rr_Cell_t* Cell);
void rri_SetSiNotFresh(rr_Cell_t* Cell);

// An instance set with mark ChgeMark: counts cleared, kept messages freed, its reset run.
void rri_InitPsiInst(rri_PsiInst_t* Inst, u8 ChgeMark);
// The reset functions of the four instance sets and of the packet measurement order's lists.
void rri_ResetSi2QInfo(void);
void rri_ResetPSi2Info(void);
void rri_ResetPSi3Info(void);
void rri_ResetPSi5Info(void);
void rri_ResetPmoInfo(void);

// Clean-up of all cell-selection data of the current SIM.
void rri_CSClean(void);

// The cell's LAI has the MCC of Plmn (its first octet and the low nibble of its second); the
// whole PLMN. FALSE for a cell without reselection parameters.
BOOL rr_CheckCountry(const rr_Cell_t* Cell, const u8* Plmn);
BOOL rr_CheckPlmn(const rr_Cell_t* Cell, const u8* Plmn);
// Frees the serving cell allocation's ARFCN list.
void rr_CleanCa(void);
// The stack's stop: the cell allocation freed, the GPRS wish forgotten unless attaching is
// automatic, GPRS detached.
void rr_CtxClean(void);
// Queue comparator: TRUE when the cell's ARFCN is *(u16*)Arfcn.
BOOL rri_CellCmp(void* Arfcn, void* Cell);
// Background-scan slots: the record of a carrier that is a scan record, the slot of a cell
// emptied, any slot used, a cell in a slot, a scan still running.
rr_Cell_t* rri_FindScanCellByArfcn(u16 Arfcn);
void rri_SetScanCellNull(const rr_Cell_t* Cell);
BOOL rri_HasScanCell(void);
BOOL rri_IsScanCell(const rr_Cell_t* Cell);
BOOL rri_NeedWaitScanResult(void);

#ifdef __cplusplus
}
#endif
