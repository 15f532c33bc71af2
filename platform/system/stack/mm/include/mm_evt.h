// What the MM task receives and sends beyond its service access point (itf_mm.h): its private
// events (decoded air messages and triggers it posts to itself, bit 15 set), its timers, and
// the descriptors the dispatch and the machines use. Identifiers of other layers come from
// their headers.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "itf_mm.h"

#define MM_RR_MBX   3
#define MM_CC_MBX   6
#define MM_SS_MBX   7
#define MM_SMS_MBX  8
#define MM_SIM_MBX  9
#define MM_API_MBX  10
#define MM_RLU_MBX  12
#define MM_LLC_MBX  14
#define MM_SM_MBX   15
#define MM_SND_MBX  16

// RLU's indications to GMM.
#define RLU_TREADY_IND 0x000C0006u
#define RLU_SYNCH_IND  0x000C0007u

// Private events of the circuit-switched machine: decoded air messages, then MM's own triggers.
#define MMC_ID_REQ          0x00058008u
#define MMC_LOCUP_ACC       0x00058009u
#define MMC_LOCUP_REJ       0x0005800Au
#define MMC_AUTH_REQ        0x0005800Bu
#define MMC_AUTH_REJ        0x0005800Cu
#define MMC_CMSERV_ACC      0x0005800Du
#define MMC_CMSERV_REJ      0x0005800Eu
#define MMC_TMSIREAL_CMD    0x0005800Fu
#define MMC_ABORT           0x00058010u
#define MMC_HDL_OTHER_PD    0x00058011u   // RR_DATA_IND of a CM entity's PD
#define MMC_MM_INFO         0x00058012u
#define MMC_SELF_LOCUP      0x00058013u   // at the head of mailbox 5, body mmc_SelfLocup_t
#define MMC_SELF_PAGING     0x00058014u   // a CS paging for this SIM, body mmc_SelfPaging_t

// Private events of the GPRS machine.
#define MMP_ATT_ACC         0x0005A000u
#define MMP_ATT_REJ         0x0005A001u
#define MMP_ID_REQ          0x0005A002u
#define MMP_DETACHMT_REQ    0x0005A003u
#define MMP_AUTHCIPH_REQ    0x0005A004u
#define MMP_AUTHCIPH_REJ    0x0005A005u
#define MMP_RAU_ACC         0x0005A006u
#define MMP_RAU_REJ         0x0005A007u
#define MMP_TMSIREALLOC_CMD 0x0005A008u
#define MMP_DETACH_ACC      0x0005A009u
#define MMP_GMM_INFO        0x0005A00Au
#define MMP_GMM_STATUS      0x0005A00Bu
#define MMP_HDL_OTHER_PD    0x0005A00Cu   // LLC_UNITDATA_IND of SM's or SMS's PD
#define MMP_TESTMODE_CMD    0x0005A00Du
#define MMP_SELF_PAGING     0x0005A00Eu   // a packet-domain paging, body mmp_SelfPaging_t
#define MMP_ABORT_PROC      0x0005A00Fu   // run by MM when a CS request needs the radio
#define MMP_RESTART_PROC    0x0005A010u
#define MMP_GPRS_PENDING    0x0005A011u   // a cell indication announcing GPRS

// Timers: stack timers posting {identifier | SIM bits, data, 0, 0} to mailbox 5. Periods in
// ticks of 1/16384 s.
#define MMC_T3210_EXP  0x40058001u
#define MMC_T3211_EXP  0x40058002u
#define MMC_T3212_EXP  0x40058003u
#define MMC_T3213_EXP  0x40058004u
#define MMC_T3230_EXP  0x40058005u
#define MMC_TWNKC_EXP  0x40058006u
#define MMC_DETACH_EXP 0x40058007u
#define MMP_TIMER_BASE 0x4005A080u   // + index: T3302, T3310, T3311, T3312, T3314, T3321, T3330
#define MMP_TIMER_NB   7
// The SIM index travels in bits 29 (index bit 0) and 31 (index bit 1) of a timer identifier.
#define MM_TIMER_SIM_MASK 0x5FFFFFFFu
constexpr u32 mm_TimerIdForSim(u32 Id, u32 Sim) { return Id | ((Sim & 1u) << 29) | ((Sim & 2u) << 30); }
constexpr u32 mm_SimOfTimerId(u32 Id) { return ((Id >> 29) & 1u) | ((Id >> 30) & 2u); }
static_assert((mm_TimerIdForSim(MMC_T3212_EXP, 1) & MM_TIMER_SIM_MASK) == MMC_T3212_EXP);
static_assert(mm_SimOfTimerId(mm_TimerIdForSim(MMC_T3212_EXP, 3)) == 3);

#pragma pack(push, 1)
typedef struct { u8 LocUpType; } mmc_SelfLocup_t;   // MMC_LU_NORMAL, _PERIODIC, _ATTACH
typedef struct { u8 IdType; u8 CN; } mmc_SelfPaging_t;
typedef struct { u8 IdType; } mmp_SelfPaging_t;
#pragma pack(pop)

// InEvtDsc_t.Flags: the machines that take the event, and how it is traced.
#define MM_IN_MMC  0x0001u   // the circuit-switched machine
#define MM_IN_MMP  0x0002u   // the GPRS machine
#define MM_IN_AIR  0x0004u   // a decoded air message: STATUS cause 98 when no transition takes it
#define MM_IN_IL   0x0008u   // carries an IlBody_t: the trace shows the payload
// OutEvtDsc_t.Flags.
#define MM_OUT_IL   0x0008u  // built with head room for the lower layers' headers
#define MM_OUT_HEAD 0x0010u  // posted at the head of the receiver's mailbox

extern "C" {

// The descriptor of an identifier (timer identifiers without their SIM bits); for RR_DATA_IND
// and LLC_UNITDATA_IND the air-message router's result. NULL: unknown, or a routed message that
// was answered or dropped.
const InEvtDsc_t* mm_GiveDsc(u32 Id);
// The router of the message in hand: the descriptor of the decoded air message, or NULL.
const InEvtDsc_t* mmc_GiveDataIndDsc(void);
const InEvtDsc_t* mmp_GiveDataIndDsc(void);

// Every descriptor mm_GiveDsc finds by identifier.
extern const InEvtDsc_t* const mm_InEvtList[];
extern const u16 mm_InEvtNb;

// Received events the machines' tables name.
extern const InEvtDsc_t mm_EstabReqEvt, mm_EstabIndEvt, mm_AbortReqEvt, mm_ReleaseReqEvt, mm_ReestabReqEvt,
    mm_DataReqEvt;
extern const InEvtDsc_t mmp_AttachReqEvt, mmp_DetachReqEvt, mmp_DataReqEvt, mmp_PdpCtxStatusIndEvt,
    mmp_SmNoNetRspIndEvt, mmp_DelSaveDataReqEvt;
extern const InEvtDsc_t mmc_IdReqEvt, mmc_LocUpAccEvt, mmc_LocUpRejEvt, mmc_AuthReqEvt, mmc_AuthRejEvt,
    mmc_CmServAccEvt, mmc_CmServRejEvt, mmc_TmsiRealCmdEvt, mmc_AbortEvt, mmc_HdlOtherPdEvt, mmc_MmInfoEvt,
    mmc_SelfLocupEvt, mmc_SelfPagingEvt;
extern const InEvtDsc_t mmp_AttAccEvt, mmp_AttRejEvt, mmp_IdReqEvt, mmp_DetachMtReqEvt, mmp_AuthCiphReqEvt,
    mmp_AuthCiphRejEvt, mmp_RauAccEvt, mmp_RauRejEvt, mmp_TmsiReallocCmdEvt, mmp_DetachAccEvt, mmp_GmmInfoEvt,
    mmp_GmmStatusEvt, mmp_HdlOtherPdEvt, mmp_TestModeCmdEvt, mmp_SelfPagingEvt, mmp_AbortProcEvt,
    mmp_RestartProcEvt, mmp_GprsPendingEvt;
extern const InEvtDsc_t mm_RrConnectCnfEvt, mm_RrReleaseIndEvt, mm_RrCellIndEvt, mm_RrPagingIndEvt,
    mm_RrCiphIndEvt, mm_RrCmkIndEvt, mm_RrEndCongestIndEvt, mm_RrPPagingIndEvt, mm_RrPReleaseIndEvt,
    mm_RrSuspendReqEvt;
extern const InEvtDsc_t mm_StkSimOpenIndEvt, mm_StkSimClosedIndEvt, mm_StkStartReqEvt, mm_StkStopReqEvt,
    mm_SimUpdBinCnfEvt;
extern const InEvtDsc_t mmp_RluTReadyIndEvt, mmp_RluSynchIndEvt, mmp_LlcStatusIndEvt, mmp_LlcNewTlliIndEvt,
    mmp_LlcQueueCreateIndEvt;
extern const InEvtDsc_t mmc_T3210Evt, mmc_T3211Evt, mmc_T3212Evt, mmc_T3213Evt, mmc_T3230Evt, mmc_TWnkcEvt,
    mmc_DetachEvt;
extern const InEvtDsc_t mmp_TimerEvt[MMP_TIMER_NB];

// Pre-handlers run by the dispatch before the machines (their effect on pMMCtx).
void mm_SimOpenInd(void);
void mm_SimClosedInd(void);
void mm_StkStartReq(void);
void mm_StkStopReq(void);    // a power-off stop starts the switch-off's time
void mm_CmkInd(void);
void mm_SimUpdBinCnf(void);
void mm_CellInd(void);
void mm_PagingInd(void);
void mmp_RluSynchInd(void);  // a GMM message RLU deleted is sent again

}
