// Mobility management's per-SIM context: MM's copy of the SIM's registration data, the
// circuit-switched machine's and the GPRS machine's state, the cell RR last indicated, and what
// the dispatch is working on. Everything here is written by the MM task only; RR's paging check
// reads it from its own task.
#pragma once

#include <cstddef>

#include "cod_sets.h"
#include "cs_types.h"
#include "fsm.h"
#include "itf_mm.h"
#include "rr_nas.h"

#define MM_SIM_COUNT 2

// The SIM's identities and locations. Tmsi .. LocUpStatus are EF LOCI as stored on the card,
// PTmsi .. RAUpStatus EF LOCIGPRS, so each file is read and written as one block.
#pragma pack(push, 1)
typedef struct {
    u8 Imsi[9];           // EF IMSI: length octet, then the identity
    u8 Tmsi[4];
    u8 Lai[5];
    u8 T3212Duration;
    u8 LocUpStatus;       // MM_LOCUP_ value
    u8 SimStatus;         // MM_SIM_ bits
    u8 SimOpenReceived;
    u8 CKSN;              // 7: no key
    u8 PTmsi[4];
    u8 PTmsiSign[3];
    u8 RAI[6];
    u8 RAUpStatus;        // MM_RAUP_ value
    u8 GPRSCKSN;
} mm_sim_t;
#pragma pack(pop)
static_assert(offsetof(mm_sim_t, LocUpStatus) - offsetof(mm_sim_t, Tmsi) == 10, "EF LOCI is 11 octets");
static_assert(offsetof(mm_sim_t, RAUpStatus) - offsetof(mm_sim_t, PTmsi) == 13, "EF LOCIGPRS is 14 octets");
#define MM_EF_LOCI_LEN 11
#define MM_EF_LOCIGPRS_LEN 14

// mm_sim_t.LocUpStatus (the update status of EF LOCI) and RAUpStatus.
#define MM_LOCUP_UPDATED     0
#define MM_LOCUP_NOT_UPDATED 1
#define MM_LOCUP_PLMN_NA     2
#define MM_LOCUP_LA_NA       3
#define MM_RAUP_UPDATED      0
#define MM_RAUP_NOT_UPDATED  1
#define MM_RAUP_RA_NA        3
// mm_sim_t.SimStatus.
#define MM_SIM_VALID_CS 0x01
#define MM_SIM_READ     0x02
#define MM_SIM_NO_KC    0x04   // a USIM without EF Kc (no GSM access): its key sequence number is not written
#define MM_SIM_USIM     0x80

// The circuit-switched machine's state.
typedef struct {
    u8 CxNb;              // MM connections in use
    u8 CxCCNb;            // of them for CC (PD 3)
    u8 CxSSNb;            // for SS (any other PD)
    u8 CxSMSNb;           // for SMS (PD 9)
    u8 CurPDTI;           // PD/TI of the request being served
    u8 CurProc;           // MMC_PROC_ value; bit 7: a CM connection is being set up
    u8 CurLocUp;          // MMC_LU_ value of the updating in progress
    u8 LUAttemptCter;
    u8 LURandAccFailure;  // RR releases with random-access failure during an updating
    u16 Flags;            // MMC_FLAG_ bits
    struct Msg_t* InitialMsg;   // the RR_CONNECT_REQ kept while connecting, resent after a cell change
    u8 LastRand[17];      // USIM: the last RAND (length octet + 16) and the RES answered
    u8 LastRes[17];
    u8 bStkStopCnfTosend;
    u8 bStkSimCloseCnfToSend;
    bool bStopLu;         // location updating stopped on a test SIM
    u8 uRRreleaseCount;   // RR releases seen while waiting for a connection
    u8 LuStatus;          // last status of RR_LOCUP_STA, 0xFF none
    u8 StopDetach;        // API_DETACH_: what became of the IMSI detach of the stop in hand
} mmc_Ctxt_t;

// mmc_Ctxt_t.CurProc.
#define MMC_PROC_NONE       0
#define MMC_PROC_LOCUP      1
#define MMC_PROC_DETACH     2
#define MMC_PROC_CM         0x80   // the bit every CM procedure has
#define MMC_PROC_CMSERV     0x81
#define MMC_PROC_CMSERV_EMG 0x82
#define MMC_PROC_REESTAB    0x83
#define MMC_PROC_PAGING     0x84
// mmc_Ctxt_t.CurLocUp.
#define MMC_LU_NORMAL   0
#define MMC_LU_PERIODIC 1
#define MMC_LU_ATTACH   2
#define MMC_LU_NONE     3
// mmc_Ctxt_t.Flags.
#define MMC_FLAG_NO_LU_DUE      0x0001u   // no updating due at the next idle entry
#define MMC_FLAG_FOLLOW_ON      0x0002u   // a CM request waits for the running updating
#define MMC_FLAG_LU_PENDING     0x0004u   // an updating is due at the next idle entry
#define MMC_FLAG_ATTACHED       0x0008u   // IMSI attached in this location area
#define MMC_FLAG_FOP_GRANTED    0x0010u   // follow-on proceed: the next request uses the connection
#define MMC_FLAG_ATTEMPTS_OUT   0x0020u   // the attempt counter reached 4
#define MMC_FLAG_T3211_AT_REL   0x0040u   // start T3211 when the RR connection is released
#define MMC_FLAG_T3212_FULL     0x0080u   // restart T3212 with its full value at the next idle entry
#define MMC_FLAG_STOPPED        0x0100u   // stack stopped (STK_STOP_CNF sent)
#define MMC_FLAG_RETRY_CELL     0x0200u   // retry on the next cell indication
#define MMC_FLAG_ATTACH_LATER   0x0400u   // IMSI attach or combined update at the next idle entry
#define MMC_FLAG_STOP_T3212     0x0800u   // stop T3212 at the first MM message of the network
#define MMC_FLAG_GMM_STOP_CNF   0x1000u   // the GMM machine answers the stop
#define MMC_FLAG_PAGING_TAKES   0x2000u   // a paging response replaces the CM request being connected
#define MMC_FLAG_SKIP_LU        0x4000u   // skip the updating once at the next idle entry
#define MMC_FLAG_STOP_WAITS     0x8000u   // a stop waits for the connection being set up

// The GPRS machine's state.
typedef struct { u8 Unit; u8 Value; } mmp_Timer_t;
#define MMP_SYNCH_MSG_MAX 96   // the longest GMM uplink message (an update request with every IE)
typedef struct {
    u8 Flags;             // MMP_FLAG_ bits
    u16 FlagsProc;
    u16 FlagsSusp;
    u8 CurProc;           // 0 none, 1 attach, 2 routing area update, 3 detach
    u8 LastRauType;
    mmp_Timer_t ReadyTim;
    u32 PeriodicRauTimVal;   // T3312, ticks
    u8 LastRegNmo;
    u8 DetachStuff;       // low nibble: origin of the detach; bit 4: CS detached together
    u8 DetTimExpCnt;
    u32 Tlli;             // 0: none
    u8 LlcQueueMmp;       // LLC input queues of SAPI 1 and 7, 0xFF until announced
    u8 LlcQueueSms;
    u8 RadioPrioSMS;
    u8 DataReqQ;          // waiting MMP_DATA_REQ
    u8 AttAtmptCnt;
    u8 RauAtmptCnt;
    u8 TimFlag;           // running bits of the seven GMM timers
    u32 T3302Val;         // ticks
    u8 TimExpCnt;
    u8 FPlmnQ;            // PLMNs forbidden for GPRS
    u8 PdpCtxStatus[2];   // bit n of octet n/8: NSAPI n active
    u8 SynchRef;
    // The last GMM message that asked for a transmission report, kept until the report: RLU may
    // delete it before it goes (a released TBF, a cell change), and it is then sent again.
    u8 SynchMsg[MMP_SYNCH_MSG_MAX];   // its octets
    u8 SynchLen;                      // octets in SynchMsg, 0 none
    u8 SynchAction;                   // its LLC Action
    u8 SynchRepeats;                  // times it was sent again
    u8 OldPTmsi[4];
    u8 BackState;         // state saved when entering PEND
    bool ResumeToDo;
    u8 LastRand[17];
    u8 LastRes[17];
    bool bStkSimCloseCnfToSend;
    mm_PsAttachReq_t mmPsAttachReq;
    // GMM's data relay.
    u8 GmmWaitQ;          // GMM messages built before LLC announced SAPI 1: queue id + 1, 0 none yet
    u8 StopDetach;        // API_DETACH_: what became of the GPRS detach of the stop in hand
} mmp_Ctxt_t;

// mmp_Ctxt_t.Flags.
#define MMP_FLAG_ATTACHED    0x01
#define MMP_FLAG_READY       0x02
#define MMP_FLAG_KCGPRS      0x04   // the SIM has EF KCGPRS
#define MMP_FLAG_LOCIGPRS    0x08   // the SIM has EF LOCIGPRS
#define MMP_FLAG_STOPPED     0x20
// mmp_Ctxt_t.FlagsProc bit the cell indication clears in network modes II and III.
#define MMP_PROC_CS_WAITS_COMBINED 0x0400u
#define MMP_CUR_PROC_DETACH  3

// ---- The GPRS machine's flags and codes (mmp_Ctxt_t) ----
// mmp_Ctxt_t.Flags beyond the ones above.
#define MMP_FLAG_NWK_FEATURE 0x10   // the last accept allowed null frames for cell updates
#define MMP_FLAG_FROM_PEND   0x40   // re-entering a state from PEND: no entry actions
// mmp_Ctxt_t.FlagsProc.
#define MMP_PROC_GPRS_WANTED   0x0001u   // attach asked by the user or configured automatic
#define MMP_PROC_COMBINED      0x0002u   // combined procedures (network mode I, SIM valid for CS)
#define MMP_PROC_GPRS_ONLY     0x0004u   // the last combined procedure succeeded for GPRS only
#define MMP_PROC_LOWER_FAIL    0x0008u   // attach or update failed on a lower-layer failure
#define MMP_PROC_RAU_NEEDED    0x0010u
#define MMP_PROC_T3311_SUSP    0x0020u   // T3311 expired while RR suspended GPRS
#define MMP_PROC_T3302_SUSP    0x0040u   // T3302 expired while RR suspended GPRS
#define MMP_PROC_T3312_DUE     0x0080u   // periodic update due
#define MMP_PROC_DETACH_WAITS  0x0100u   // a detach waits for the current procedure
#define MMP_PROC_ABORTED_FOR_CS 0x0200u  // aborted for the CS side, to be restarted
// MMP_PROC_CS_WAITS_COMBINED (0x0400) above: the CS side waits for a combined result.
// mmp_Ctxt_t.FlagsSusp.
#define MMP_SUSP_LLC_OWN       0x0001u   // LLC suspended by GMM
#define MMP_SUSP_RR            0x0002u   // RR suspended GPRS (dedicated mode)
#define MMP_SUSP_T3310_EXP     0x0004u   // expiries noted while RR suspended GPRS
#define MMP_SUSP_T3321_EXP     0x0008u
#define MMP_SUSP_T3330_EXP     0x0010u
#define MMP_SUSP_LLC_OTHER_SIM 0x0100u   // LLC suspended because the other SIM uses the radio
// mmp_Ctxt_t.CurProc.
#define MMP_CUR_PROC_NONE   0
#define MMP_CUR_PROC_ATTACH 1
#define MMP_CUR_PROC_RAU    2
// The low nibble of mmp_Ctxt_t.DetachStuff: who asked for the detach and how.
#define MMP_DET_POWER_OFF   0   // stack stop with power-off
#define MMP_DET_SIM_CLOSED  1
#define MMP_DET_STOP        2   // stack stop without power-off
#define MMP_DET_USER_3      3   // user detach of type 3
#define MMP_DET_USER_1      4   // user detach of type 1 (GPRS only)
#define MMP_DET_OTHER       5
#define MMP_DET_USER_2      7   // user detach of type 2 (IMSI only)
#define MMP_DET_OTHER_8     8
#define MMP_DET_CS_TOO      0x10   // the CS side is detached together with GPRS
// mmp_Ctxt_t.SynchRef: the kind of the last GMM message given to LLC in bits 5-7.
#define MMP_SYNCH_KIND_MASK 0xE0u
#define MMP_SYNCH_COMPLETE  0x20u
#define MMP_SYNCH_ATTACH    0x40u
#define MMP_SYNCH_RAU       0x60u
#define MMP_SYNCH_DETACH    0x80u
#define MMP_SYNCH_DETACH_POWER_OFF 0xA0u
// mm_Ctxt_t.mmActif bit 2: a GMM message waits for its transmission report.
#define MM_ACTIF_MMP_SIG 0x04

// One SIM's context.
typedef struct {
    u8 Flags;                     // MM_FLAG_KEEP_MSG
    TmmDl_Data* IRadioMsg;        // decoded downlink air message; allocated on first use
    struct Msg_t* IMsg;           // message being handled; NULL for a timer expiry
    const OutEvtDsc_t* OEvtDsc;   // descriptor of the message being built
    const InEvtDsc_t* IEvtDsc;    // event being handled; a pre-handler sets NULL to drop it
    struct Msg_t* OMsg;           // message being built
    mmc_Ctxt_t mmcCtx;
    rr_CellInd_t CellInd;         // the last cell indication from RR
    rr_CellInd_t OldCellInd;      // the one before it
    u32 SimId;
    u8 LaiQ;                      // forbidden location areas
    u8 SavedMsgQ;                 // events saved while the other machine of the SIM is busy
    u8 mmActif;                   // MM_ACTIF_ bits
    mmp_Ctxt_t mmpCtx;
    mm_sim_t mmsimIf;
    // A switch-off: the up-time tick by which both machines' detaches must be over.
    bool SwitchingOff;
    u32 SwitchOffEnd;
} mm_Ctxt_t;

// mm_Ctxt_t.Flags: a handler kept or passed on the input message; the dispatch does not free it.
#define MM_FLAG_KEEP_MSG 0x01
// mm_Ctxt_t.mmActif: which machine of the SIM runs a procedure (the other one's events wait).
#define MM_ACTIF_MMC 0x01
#define MM_ACTIF_MMP 0x02

// The arbitration between the SIMs' contexts.
typedef struct {
    u8 CurSimId;
    u8 SavedMsgQ;                 // "MmSavedDulQ": items of a SIM that may not act now
} mm_Dul_Ctxt_t;

// Identities and locations that mark an entry as unused.
constexpr u8 TmsiInvalid[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 LaiInvalid[2] = {0xFF, 0xFE};        // the LAC octets of an invalid LAI
constexpr u8 PTmsiSignInvalid[3] = {0xFF, 0xFF, 0xFF};

extern "C" {
extern mm_Ctxt_t mmCtx[MM_SIM_COUNT];
extern mm_Ctxt_t* pMMCtx;                     // the SIM being served
extern mm_Dul_Ctxt_t mmDulCtx;
extern Fsm_t mmc_Fsm[MM_SIM_COUNT];
extern Fsm_t mmp_Fsm[MM_SIM_COUNT];
}
