// The packet side of the connection machine rrd_FSM: the packet access on the PRACH or the RACH,
// the matching of packet request references, the start of an uplink TBF and the releases of the
// TBFs towards RLU, RLD, layer 1 and MM. Every function works on the current SIM's context.
#pragma once

#include "cod_rr_msgs.h"
#include "cs_types.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_mac_cod.h"

// ConnReq of a packet connection record, and its uplink access modes (MacMode).
#define RRP_CONN_UL_REQ 1   // made for RLU's uplink request
#define RRP_CONN_OTHER  2   // made by a downlink assignment or a MAC single-block request
#define RRP_MAC_SINGLE  1
#define RRP_MAC_DYNAMIC 2
#define RRP_MAC_EXT_DYN 3
#define RRP_MAC_FIXED   4

// Causes of RRP_ULREL_IND to RLU.
#define RRP_ULREL_NORMAL     0
#define RRP_ULREL_RETRY      10   // released, the request kept: RLU asks again
#define RRP_ULREL_NO_RETRY   11
#define RRP_ULREL_RESELECT   14   // released for a cell change or a reselection

// Causes of RR_PRELEASE_IND to MM.
#define RRP_PREL_REFUSED     1
#define RRP_PREL_REJECTED    2
#define RRP_PREL_NO_ANSWER   3
#define RRP_PREL_RESELECT    5
#define RRP_PREL_ACCESS_FAIL 12

// Bitmaps of L1_TBF_REL_REQ.
#define RRP_REL_UL   1
#define RRP_REL_DL   2
#define RRP_REL_BOTH 3

// Types of rrp_AbnormalRel.
#define RRP_ABN_RETRY    1   // with access retry
#define RRP_ABN_RESELECT 2   // with cell reselection
#define RRP_ABN_NO_RETRY 3
#define RRP_ABN_TO_CCCH  4   // with return to the common control channel

// RRP_IMMASS_CMPLT: an IMMEDIATE ASSIGNMENT is complete and prepared.
typedef struct {
    u8 AssgtType;   // 1 uplink, otherwise downlink
} rrp_ImmAssCmp_t;

// The 8- and 11-bit access burst prefixes of causes 1 to 3.
extern "C" const u8 rrp_PRachCause[4][2];

extern "C" {

// Per SIM, once at the start of the task.
void rrp_Init(void);
// A request held while the serving cell's SI were read again after a dedicated connection goes
// back to RR once MM has taken the cell again.
void rrp_ReplaySiWait(void);

// ---- Transitions of rrd_FSM ----
u8 rrpGene_TrsConReq(void);
u8 rrpGene_TrsCellRsp(void);
u8 rrpGene_TrsT3142Exp(void);
u8 rrpGene_TrsT3172Exp(void);
u8 rrpGene_TrsT3174Exp(void);
u8 rrpGene_TrsT3176Exp(void);
u8 rrpGene_TrsSiWaitExp(void);
u8 rrpVoid_TrsConReq(void);
u8 rrpVoid_TrsT3168Exp(void);
u8 rrpAccI_TrsPQueNotif(void);
u8 rrpAccI_TrsAccRejInd(void);
u8 rrpAccI_TrsAccessTExp(void);
u8 rrpAccI_TrsT3146Exp(void);
u8 rrpAccI_TrsRelReq(void);
u8 rrpCond_TrsT3164Exp(void);
u8 rrpCond_TrsT3180Exp(void);
u8 rrpCond_TrsT3184Exp(void);
u8 rrpCond_TrsT3188Exp(void);
u8 rrpCond_TrsT3190Exp(void);
u8 rrpCond_TrsT3192Exp(void);
u8 rrpCond_TrsSglDlExp(void);
u8 rrpCond_TrsSglUlExp(void);
u8 rrpCond_TrsDlRelDalay(void);
u8 rrpCond_TrsRelReq(void);
u8 rrpCond_TrsConReq(void);
u8 rrpAccI_TrsL1TBFCfgCnf(void);
u8 rrpWcnI_TrsL1TBFCfgCnf(void);
u8 rrpCond_TrsL1TBFCfgCnf(void);
u8 rrpAccI_TrsPUlAss(void);
u8 rrpWcnI_TrsPUlAss(void);
u8 rrpCond_TrsPUlAss(void);
u8 rrpWcnN_TrsPUlAss(void);
u8 rrpAccN_TrsPUlAss(void);
u8 rrpVoid_TrsPDlAss(void);
u8 rrpAccI_TrsPDlAss(void);
u8 rrpWcnI_TrsPDlAss(void);
u8 rrpCond_TrsPDlAss(void);
u8 rrpVoid_TrsImmAss(void);
u8 rrpVoid_TrsImmAssCmp(void);
u8 rrpAccI_TrsImmAssCmp(void);
u8 rrpAccN_TrsImmAss(void);
u8 rrpAccN_TrsImmAssCmp(void);
u8 rrp_SIATimerExp(void);
// A packet IMMEDIATE ASSIGNMENT during a packet access on the RACH (the access's own handler
// hands it on); the next state.
u8 rrp_AccIImmAss(const c_IMM_ASS* Ia);
// A downlink TBF assigned during the access takes its place: the access ends, an uplink
// configuration sent for the resource request is released, RLU's request waits.
void rrp_DlOvertakesAccess(void);
u8 rrpGene_TrsUSFInd(void);
u8 rrpCond_TrsPPwrCtrlTA(void);
u8 rrpVoid_TrsMacEstabReq(void);
u8 rrpCond_TrsPUlAckNackInd(void);
u8 rrpWrsl_TrsConReq(void);
// RR_PCCO_RESULT (WRSL and VOID): the cell change of a cell change order has its result.
u8 rrdWrsl_TrsPCCOResult(void);
// Packet transfer: the network's releases, the poll responses that end a TBF, the end of a fixed
// allocation and the resource request's time-out.
u8 rrpCond_TrsPTBFRel(void);
u8 rrpCond_TrsPPDCHRel(void);
u8 rrpCond_TrsAccRejInd(void);
u8 rrpCond_TrsL1PSDataInd(void);
u8 rrpCond_TrsUlRelDalay(void);
u8 rrpCond_TrsEndFixedInd(void);
u8 rrpCond_TrsT3168Exp(void);
u8 rrpCond_TrsPTSReconf(void);
// During the access and the set-up of a TBF: a sent polled block leaves the poll queue; the
// resource request's time-out fails the contention resolution.
u8 rrpAccI_TrsL1PSDataInd(void);
u8 rrpAccess_TrsT3168Exp(void);
// The target cell of a cell change order.
u8 rrpAccN_TrsImmAssRej(void);
u8 rrpAccN_TrsAccRejInd(void);
u8 rrpAccN_TrsTExp(void);
u8 rrpAccN_TrsT3168Exp(void);
u8 rrpWcnN_TrsL1TBFCfgCnf(void);
// RR_TESTMODE_REQ in any state: the GPRS test mode RLU asks for.
void rrp_TestModeReq(void);
u8 rrpVoid_TrsPCCO(void);
u8 rrpCond_TrsPCCO(void);
// A control message of RR's making (Bits bits from octet 1 of a radio block's worth, octet 0 left
// for the MAC header) posted to the MAC as MAC_RRDATA_REQ; FALSE when it could not be.
BOOL rrp_PostToMac(const u8* Block, u16 Bits, u8 Prioritary);
// PACKET CELL CHANGE FAILURE for the order's cell; nothing once T3176 has expired.
void rrp_SendPCCFail(u16 Arfcn, u8 Bsic, u8 Cause);
// PACKET CELL CHANGE ORDER in hand (IsConnected: in packet transfer): TRUE when accepted, the
// order then executed or held for the poll response it waits for.
BOOL rrp_HdlePCCO(BOOL IsConnected);
// Global Packet Timing Advance into the layer-1 record: the uplink pair only with an uplink TBF,
// the downlink pair only with a downlink TBF; TRUE when anything was present.
BOOL rrp_HdleGPTimAdv(const c_PPwrCtrl_TA_Msg_GPTiming_Advance* Src, l1_GPTimAdv_t* Dest);

// ---- Uplink establishment ----
// Sends the prepared L1_TBF_CFG_REQ of L1ConI (L1ConN during a cell change order) and hands the
// prepared RRP_ULCONNECT_CNF to RLU, or asks for the resource of a two-phase access; the result
// is the next state.
u8 rrp_SendUlEstab(BOOL IsConnected);
u8 rrp_SendUlEstabN(void);
// Starts a PACKET RESOURCE REQUEST (two-phase access, or inside a TBF): layer 1 is asked for the
// channel quality, and the request goes to the MAC once the answer is there. Nothing while one
// has been sent or is waiting.
void rrp_PrepPResReq(BOOL TwoPhAcc);
// A resource request waits for the channel quality.
BOOL rrp_PResReqPending(void);
void rrp_ResetPResReq(void);
// Builds the waiting resource request with the quality (NULL: estimated from the serving cell's
// level) and posts it to the MAC as MAC_RRDATA_REQ; FALSE when none was waiting or it could not
// be sent.
BOOL rrp_SendPResReq(const l1_ChnQualityInd_t* Quality);

// The new timeslots of Con and the pending TFIs of the directions layer 1 confirmed (bit 0
// uplink, bit 1 downlink) become current.
void rrp_TakeConfirmed(rrp_L1Con_t* Con, u8 Bitmap);

// ---- Access ----
// Starts the access for the RRP_CONNECT_REQ kept as the initial message; TRUE when refused.
BOOL rrp_LaunchRachProc(void);
// Starts the access for a single block the MAC needs for a control message of its own; TRUE
// when refused.
BOOL rrp_LaunchSingleBlockAccess(void);
// L1_RACHON_REQ for a packet access on the PRACH with this radio priority and request cause.
void rrp_StartPRach(u8 RadioPrio, u8 Cause);
// Access control of a packet request with this radio priority on the serving cell.
BOOL rrp_AccCtrlOK(u8 PccchStatus, u8 RadioPrio);
// Whether a packet request reference answers one of the last access bursts.
BOOL rrp_IsRefForMe(const c_PReqRef* PReqRef);
// The channel request content and its random bits for a packet access on the PRACH.
void rrp_PRachInfo(u8 Cause, BOOL TwoPhase, BOOL Bits11, u16* RachInfo, u8* RandSize);
// A cause-0 request for the access of this RLC mode asks for a two-phase access.
BOOL rrp_IsTwoPhase(u8 Cause, u8 RlcMode);

// ---- Establishment and failures ----
u8 rrp_TrsContResFail(void);
// The packet access stopped (RACH off, its timers, its assignment and RLU's request freed);
// rrp_AccessFailure also reports the failure to RLU and MM.
void rrp_StopAccess(void);
void rrp_AccessFailure(void);

// ---- Releases ----
void rrp_SendReleaseInd(u8 MMCause);
void rrp_ReleaseTBFs(u8 RluCause);
u8 rrp_DlRelease(void);
// RLU's request that no uplink TBF serves any more goes back to RLU, which asks again from packet
// idle; TRUE when one was pending.
BOOL rrp_ReturnUlReq(void);
u8 rrp_UlRelease(BOOL RluRel);
void rrp_AbnormalRel(u8 Type);
void rrp_PCCOBack(void);

// ---- Pieces the transitions share ----
// The access record freed (the channel requests off: rrd_RachOff).
void rrp_FreeAccess(void);
// The received RRP_CONNECT_REQ; FALSE (traced, the message dropped) when it is too short.
BOOL rrp_ReadConnectReq(rrp_ConnectReq_t* Req);
// L1_TBF_REL_REQ with a bitmap of RRP_REL_ bits.
void rrp_SndTbfRel(u8 Bitmap);
// RRP_ULREL_IND with a cause to RLU; RRP_DLREL_IND to RLD.
void rrp_SndUlRelInd(u8 Cause);
void rrp_SndDlRelInd(void);
// RR_PRELEASE_IND with a cause to MM.
void rrp_SndPRelInd(u8 Cause);
// Empties layer 1's packet data queue (and its control queue) inside a critical section.
void rrp_PurgeDataQ(void);
void rrp_PurgeCtrlQ(void);
// The last uplink block has gone to layer 1 and nothing of the TBF waits in its data queue.
BOOL rrp_LastBlockOut(void);
// A new packet connection record with ConnReq; NULL when no memory is left.
rrd_L1Con_t* rrp_NewL1Con(u8 ConnReq);
// Frees a kept message and clears the pointer.
void rrp_FreeMsg(Msg_t** Msg);
// Stack timers of the packet side: values in ticks.
u32 rrp_T3168Ticks(void);
u32 rrp_T3170Ticks(void);
u32 rrp_T3192Ticks(void);
u32 rrp_FramesToTicks(u32 Frames);
u32 rrp_MsToTicks(u32 Ms);

}
