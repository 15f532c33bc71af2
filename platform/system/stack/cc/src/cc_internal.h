// What the CC task's files share: the per-SIM data, the call contexts, the descriptors of what
// CC receives, the message builders and the handlers of cc_Fsm.
#pragma once

#include <algorithm>
#include <array>

#include "cc.h"
#include "cc_api.h"
#include "cod_cc_msgs.h"
#include "cod_sets.h"
#include "fsm.h"
#include "itf_stack_cfg.h"
#include "msg_head.h"
#include "sxs_io.h"

struct Msg_t;

#define CC_TRC SXS_TRC_MODULE(9)
#define CC_NB_SIM 2
#define CC_NO_TI 0xFFu
#define CC_TI_NETWORK 0x08u   // TI octet: the network set the call up (the mobile sends TI flag 1)

// cc_Data_t.Flags
enum : u8 {
    CC_SPEECH_MODE = 0x02,     // the traffic channel is in a speech mode
    CC_KEEP_MSG = 0x08,        // a handler kept the message in hand; the dispatcher leaves it
    CC_INBAND_WANTED = 0x10,   // in-band audio is wanted
    CC_AUDIO_ON_SENT = 0x20,   // CC_AUDIOON_IND has been sent
};

// cc_Ctxt_t.Flags
enum : u8 {
    CC_CTX_PROGRESS = 0x01,     // progress indicator #1, #2 or #64 received: no T310
    CC_CTX_REVERSE_DIR = 0x02,  // a network MODIFY asked for the reverse call set-up direction
    CC_CTX_SIGNAL = 0x04,       // the network SETUP carried a Signal IE
    CC_CTX_ALERT_HELD = 0x08,   // a CC_ALERT_REQ waits for the speech channel (in ApiMsg)
    CC_CTX_T308_ONCE = 0x20,    // T308 has expired once for this call
    CC_CTX_CONGESTED = 0x40,    // the network reported congestion
};

// Call states (TS 24.008 10.5.4.6), as reported in STATUS.
enum : u8 {
    CC_U0 = 0, CC_U1 = 1, CC_U0_1 = 2, CC_U3 = 3, CC_U4 = 4, CC_U6 = 6, CC_U7 = 7, CC_U8 = 8, CC_U9 = 9,
    CC_U10 = 10, CC_U11 = 11, CC_U12 = 12, CC_U19 = 19, CC_U26 = 26, CC_U27 = 27,
};

// The states of cc_Fsm.
enum : u8 {
    CC_ST_GENE, CC_ST_U0, CC_ST_U01, CC_ST_U1, CC_ST_U6, CC_ST_U8, CC_ST_U9, CC_ST_U10, CC_ST_U11, CC_ST_U12,
    CC_ST_U19, CC_ST_REEST, CC_ST_COUNT,
};

// The call's DTMF keys: a ring of 20, each key sent as a START DTMF / STOP DTMF exchange.
constexpr u8 CC_DTMF_RING = 20;
constexpr u8 CC_DTMF_NO_KEY = 255;
enum : u8 {
    CC_DTMF_RELEASED = 0x01,    // the user released the key
    CC_DTMF_STOP_SENT = 0x02,
    CC_DTMF_START_SENT = 0x04,
    CC_DTMF_START_ACKED = 0x08,
};
struct cc_DtmfElem_t {
    u8 Key;     // IA5 character, CC_DTMF_NO_KEY past the last key
    u8 Flags;
};
struct cc_DtmfProc_t {
    cc_DtmfElem_t DtmfBuf[CC_DTMF_RING];
    u8 RIdx;            // the key being sent or last sent
    u8 WIdx;            // the key being pressed: the next start request writes here
    bool ProcRunning;   // a START/STOP exchange is in progress
    u8 ProcIdx;         // the key of the exchange
};

// One call. Created by a setup request or a network SETUP with a new TI, deleted on entering U0.
struct cc_Ctxt_t {
    u8 Flags;
    u8 TI;            // value in bits 0-2, CC_TI_NETWORK for a network-set-up call
    u8 State;         // call state, as in STATUS
    u8 AuxState;      // hold state in bits 2-3, multiparty state in bits 0-1
    u8 OldAuxState;
    u8 FsmState;      // this call's state of cc_Fsm between events
    u8 CurBearIdx;
    u8 BearerLen[2];
    u8 Bearer[2][14];   // bearer capability contents (no IEI, no length)
    u8 DiscCause[3];    // the cause of the mobile's DISCONNECT, for the RELEASE at T305 expiry
    u8 DiscCauseLen;
    u32 CurCrssOpe;     // call-related SS operation last requested, 0 none
    cc_DtmfProc_t DtmfProc;
    Msg_t* ApiMsg;      // a kept request: the setup during U0.1, a held alert, the release to repeat
    Msg_t* ApiMsg2;     // a held connect request
    u32 MMErrorCount;   // MM establishment failures of this setup
    u32 RetryTimeRuning;        // 1 while TRETRY runs
    u32 TimeReceivedSetupReq;   // up-time (ticks) at the setup request
    u8 LastMMErrorCause;
};

struct cc_Data_t {
    TccDl_Data* IRadioMsg;   // the decoded air message in hand, NULL when none
    Msg_t* IMsg;             // the message in hand
    cc_Ctxt_t* CurCtx;       // the call in hand, NULL when none
    u8 SST[13];              // octet 0: service-table octets read (0 not yet), then the octets
    u8 SstFile;              // the table SST holds: EF SST of a SIM or EF UST of a USIM
    u8 CurTI;                // TI octet of the call in hand, CC_NO_TI when none
    u8 TIBitmap;             // bit n: TI value n taken by a mobile-originated call
    u8 Flags;
    u8 PtrCtxQ;              // queue "CcCtxtQ": the calls in creation order
    u8 NbReest;              // calls waiting for the MM connection's re-establishment
    u8 qSavedMessageForDtmf; // queue "SaveMessage": requests deferred while DTMF is sent
    const api_StackCfg_t* sap_StackCfg;
    u32 SimIndex;
};

extern cc_Data_t g_ccData[CC_NB_SIM];
extern cc_Data_t* gp_ccCurData;
extern Fsm_t cc_Fsm;

inline cc_Data_t& Cc() { return *gp_ccCurData; }
inline cc_Ctxt_t& Call() { return *gp_ccCurData->CurCtx; }

// ---- Messages in hand ----
u8* cc_BodyOf(Msg_t* Msg);
u32 cc_BodySize(Msg_t* Msg);
u32 cc_IdOf(Msg_t* Msg);
// The body of a request as T; zero-filled past a short body, so a field the framework left
// out reads 0 and nothing is read past the block.
void cc_CopyBody(Msg_t* Msg, void* Out, u32 Size);
template <typename T>
T cc_Req(Msg_t* Msg)
{
    T body;
    cc_CopyBody(Msg, &body, sizeof body);
    return body;
}
// Keeps the message in hand (the dispatcher does not free it) and returns it.
Msg_t* cc_KeepMsg(void);
void cc_FreeMsg(Msg_t** Msg);
// Kernel blocks for records (a pool block that fits nowhere stops the system).
void* cc_AllocZeroed(u32 Size);
void cc_FreeBlock(void* Block);

// A zeroed record on the heap while one message is built or read: CC's stack is small beside
// the message records.
template <typename T>
class cc_Rec {
public:
    cc_Rec() : p_(static_cast<T*>(cc_AllocZeroed(sizeof(T)))) {}
    ~cc_Rec() { cc_FreeBlock(p_); }
    cc_Rec(const cc_Rec&) = delete;
    cc_Rec& operator=(const cc_Rec&) = delete;
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }

private:
    T* p_;
};

// ---- Sending ----
void cc_Send(u32 Id, u8 Mbx, const void* Body, u16 Size);
void cc_SendMm(u32 Id, u8 Pdti);   // a body of one PDTI octet
void cc_SendMmEstabReq(u8 CallType);
void cc_SdApiErrorInd(u8 ErrCause, const u8* NwkCause = nullptr, u8 NwkCauseLen = 0);
void cc_SendTiInd(u32 Id);   // a body of the TI octet alone
// The Bits bits of an encoded message (Bits the encoder's result) to MM as MM_DATA_REQ: FALSE,
// nothing sent, on an encoding error or a message longer than the data block holds.
bool cc_SendEncoded(const u8* Octets, long Bits, const char* Name);
// Encodes Record and sends it as above.
template <typename Rec>
bool cc_SendAir(long (*Encode)(UINT8*, long, const Rec*), const Rec& Record, const char* Name)
{
    cc_Rec<std::array<u8, COD_CC_UL_MAX_OCTETS>> octets;
    return cc_SendEncoded(octets->data(), Encode(octets->data(), 0, &Record), Name);
}
// The TI octet's fields of a record to send for the call with TI octet Ti.
template <typename Rec>
void cc_SetTi(Rec& Record, u8 Ti)
{
    Record.TI_Value = Ti & 7u;
    Record.TI_Flag = (Ti >> 3) & 1u;
}
// {0xE0, Cause | 0x80}: coding standard GSM, location user.
void cc_PutCause(c_CC_Cause& Ie, u8 Cause);
void cc_PutOctets(c_CC_Cause& Ie, const u8* Octets, u8 Len);
void cc_EncSdSimpleMsg(u8 Type);
void cc_EncSdStatus(u8 Cause);
void cc_EncSdRelCmplt(const u8* Cause, u8 CauseLen);
// RELEASE COMPLETE with a cause value for the TI octet Ti (no context needed).
void cc_EncSdRelCmpltTi(u8 Ti, u8 Cause);

// ---- Contexts and timers ----
u8 cc_AllocTI(void);
cc_Ctxt_t* cc_CreateCtx(u8 Ti);
cc_Ctxt_t* cc_FindCtx(u8 Ti);
u8 cc_InitU0(void);   // entry of U0: deletes the call in hand
void cc_StartTimer(u32 Id, u32 Period);
void cc_StopTimer(u32 Id);
void cc_StopAllTimers(void);
bool cc_TestSim(void);
u8 cc_RelCon(bool MMRelease);

// ---- Descriptors ----
extern const InEvtDsc_t cc_rrIChanModeInd, cc_mmIReleaseInd, cc_mmIEstabCnf, cc_mmIEstabErr, cc_mmIReestabCnf,
    cc_mmIReestabErr, cc_mmIServReq, cc_mmILocUpStaInd, cc_mmIPageBeginInd, cc_apiISetupReq, cc_apiICallConfReq,
    cc_apiIAlertReq, cc_apiIConnectReq, cc_apiIDiscReq, cc_apiIRelReq, cc_apiIRelCmptReq, cc_apiIStartDtmfReq,
    cc_apiIStopDtmfReq, cc_apiICallHoldReq, cc_apiICallRtrvReq, cc_apiIModifyReq, cc_apiIModifyCmpltReq,
    cc_apiIModifyRejReq, cc_apiINotifyReq, cc_apiIFacilityReq, cc_apiIUserInfoReq;
extern const InEvtDsc_t cc_T303Exp, cc_T305Exp, cc_T308Exp, cc_T310Exp, cc_T313Exp, cc_T323Exp, cc_T336Exp,
    cc_T337Exp, cc_TMPTYExp, cc_TECTExp, cc_TS10Exp, cc_TRETRYExp, cc_TWAITLUExp;
extern const InEvtDsc_t cc_Setup, cc_CallProceeding, cc_Progress, cc_Alert, cc_Connect, cc_ConnectAck,
    cc_Disconnect, cc_Release, cc_ReleaseCmpl, cc_StatusEnquiry, cc_StartDtmfAck, cc_StartDtmfRej, cc_StopDtmfAck,
    cc_HoldAck, cc_HoldRej, cc_RtrvAck, cc_RtrvRej, cc_Facility, cc_Modify, cc_ModifyCmplt, cc_ModifyRej, cc_Notify,
    cc_UserInfo, cc_CongCtrl, cc_Status;
extern const FsmState_t cc_FsmDec[CC_ST_COUNT];

// The descriptor of an MM_DATA_IND in hand (CurTI and CurCtx set), NULL when it is dropped
// (and answered as it must be).
const InEvtDsc_t* cc_GiveDataIndDsc(void);

// ---- Procedures shared by the handlers ----
// Clearing with a disconnect request (body api_CcDiscReq_t): DISCONNECT, T305, U11.
u8 cc_CallClearing(const api_CcDiscReq_t& Req);
// RELEASE from a release request kept in ApiMsg, T308, U19.
u8 cc_EncSdRelMO(void);
// A release request of CC's own {TI, Cause}, kept in ApiMsg, and RELEASE: U19.
u8 cc_ReleaseWithCause(const u8* Cause, u8 CauseLen);
void cc_HdleAudioOn(void);
void cc_HdleProgressInd(const UINT8* ProgressInd);
void cc_DropHeldAlert(void);
void cc_PutProgressInd(UINT8 (&Out)[2], const UINT8* ProgressInd, bool Present);
// The octets of a received IE into an indication's field of Capacity octets; the count put.
u8 cc_CopyIe(u8* Out, u8 Capacity, const u8* Value, INT32 UsedBits);
// The same from a decoded IE into a field; 0, nothing copied, when the IE is absent.
template <int N, size_t Capacity>
u8 cc_Take(u8 (&Out)[Capacity], const c_OctetString<N>& Ie, bool Present)
{
    static_assert(Capacity <= 255);
    return Present ? cc_CopyIe(Out, Capacity, Ie.value, Ie.usedBits) : 0;
}

// ---- DTMF and the requests deferred during it ----
void cc_DtmfProcInit(cc_DtmfProc_t& Proc);
// TRUE, with the request in hand kept in "SaveMessage", when a DTMF exchange runs.
bool cc_DeferDuringDtmf(void);
void cc_RetrieveApiMsgSavedforDtmf(void);
// Sets the hold part (bits 2-3) of the call's auxiliary state.
void cc_SetHoldAux(u8 Hold);

// ---- Facility IEs ----
// The framework's facility part as the IE of an uplink message; FALSE when it makes none.
bool cc_EncFacilityIE(const api_CrssFacilityReqIE_t& Req, c_Facility_IE_MO& Ie);
// A received Facility IE as the framework's facility part.
void cc_HdleFacilityIE(const c_Facility_IE& Ie, api_CrssFacilityIndIE_t& Out);
// The facility of an uplink message from a request's, when it asks for one of Operation: the
// IE's presence mark, and the operation recorded as the call's last.
template <typename Rec>
void cc_PutFacility(Rec& Record, const api_CrssFacilityReqIE_t& Req, UINT32 Operation)
{
    if (!Req.StructValid || Req.ss_Operation != Operation) { return; }
    Record.Facility_Present = cc_EncFacilityIE(Req, Record.Facility);
    if (Record.Facility_Present) { Call().CurCrssOpe = Operation; }
}

// ---- Advice of charge ----
// Opens CC's exchange with the "Sim" task; by the task's start.
void cc_SimIoInit(void);
// An invoke of forwardChargeAdvice: acknowledged and its charging information put in Out when
// the SIM and the stack offer the service (the SIM's service table read at the first); Out
// otherwise left with its invoke identifier.
void cc_HdleChargeAdvice(const c_Facility_IE_Invoke_data& In, api_CrssFacilityIndIE_t& Out);

// ---- Handlers ----
u8 cc_DoNothing(void);
u8 cc_InconState(void);
u8 cc_apiDiscReq_Gene(void);
u8 cc_Disconnect_Gene(void);
u8 cc_Release_Gene(void);
u8 cc_ReleaseCmpl_Gene(void);
u8 cc_StatusEnquiry_Gene(void);
u8 cc_rrChanMode_Gene(void);
u8 cc_mmReleaseInd_Gene(void);
u8 cc_Progress_Gene(void);
u8 cc_UserInfo_Gene(void);
u8 cc_apiUserInfoReq_Gene(void);
u8 cc_Status_Gene(void);
u8 cc_apiSetupReq_U0(void);
u8 cc_Setup_U0(void);
u8 cc_mmReleaseInd_U0(void);
u8 cc_rrChanMode_U0(void);
u8 cc_mmServReq_U01(void);
u8 cc_mmEstabCnf_U01(void);
u8 cc_T303Exp_U01(void);
u8 cc_apiDiscReq_U01(void);
u8 cc_mmEstabErr_U01(void);
u8 cc_TRetryExp_U01(void);
u8 cc_TWaitLuExp_U01(void);
u8 cc_mmPageBegin_U01(void);
u8 cc_CallProceeding_U1(void);
u8 cc_Alerting_U1(void);
u8 cc_Connect_U1(void);
u8 cc_TimerCallClear(void);
u8 cc_apiDiscReq_U1(void);
u8 cc_apiCallConfReq_U6(void);
u8 cc_TrsnApiRelCmpt(void);
u8 cc_ConnectAck_U8(void);
u8 cc_apiAlertReq_U9(void);
u8 cc_apiConnectReq_U9(void);
u8 cc_mmReleaseInd_U10(void);
u8 cc_T305Exp_U11(void);
u8 cc_apiRelReq_U12(void);
u8 cc_Release_U19(void);
u8 cc_T308Exp_U19(void);
u8 cc_apiDiscReq_REEST(void);
u8 cc_mmReestabCnf_REEST(void);
u8 cc_mmReestabErr_REEST(void);
u8 cc_TS10Exp_REEST(void);
u8 cc_apiStartDtmfReq_Gene(void);
u8 cc_apiStopDtmfReq_Gene(void);
u8 cc_AckProcDtmf_Gene(void);
u8 cc_EndProcDtmf_Gene(void);
u8 cc_apiCallHoldReq_U10(void);
u8 cc_HoldAck_U10(void);
u8 cc_HoldRej_U10(void);
u8 cc_apiCallRtrvReq_U10(void);
u8 cc_RtrvAck_U10(void);
u8 cc_RtrvRej_U10(void);
u8 cc_apiNotifyReq_U10(void);
u8 cc_Notify_U10(void);
u8 cc_CongCtrl_U10(void);
u8 cc_apiFacilityReq_U10(void);
u8 cc_TMPTYExp_U10(void);
u8 cc_TECTExp_U10(void);
u8 cc_apiModifyReq_U10(void);
u8 cc_ModifyCmplt_U10(void);
u8 cc_ModifyRej_U10(void);
u8 cc_Modify_U10(void);
u8 cc_apiModifyCmpltReq_U10(void);
u8 cc_apiModifyRejReq_U10(void);
u8 cc_Facility_Gene(void);
