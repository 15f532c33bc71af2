// What the SMS task's files share: the per-SIM context, the events the four machines run, the
// message tools and the timers.
//
// Ownership of message blocks: the received message (RecMsg) is freed after dispatch unless a
// handler set KeepMsg. A message handed between the sublayers travels in InternalMsg for the
// time of one internal event; a handler that keeps or forwards it takes it out of the field
// (sms_Take), and whatever is left there when the event returns is freed.
#pragma once

#include "api_msg.h"
#include "fsm.h"
#include "itf_il.h"
#include "itf_mm.h"
#include "sms.h"
#include "sxs_io.h"

#define SMS_TRC SXS_TRC_MODULE(11)
#define SMS_NB_SIM 2

// Internal events between the sublayers and the decoded CP and RP messages.
#define SMC_DATA_REQ 0x00088006u
#define SMC_ESTAB_REQ 0x00088007u
#define SMC_RELEASE_REQ 0x00088008u
#define SMC_ABORT_REQ 0x00088005u
#define SMC_DATA_IND 0x00088009u
#define SMC_ESTAB_ERR 0x00088015u
#define SMC_ERROR_IND 0x0008800Bu
#define SMR_SELF_RESEND 0x00088016u
#define SMC_CP_DATA 0x0008800Cu
#define SMS_CP_ACK 0x0008800Du
#define SMC_CP_ERROR 0x0008800Eu
#define SMC_ERROR_97 0x0008800Fu
#define SMR_RP_DATA 0x00088010u
#define SMR_RP_ACK 0x00088011u
#define SMR_RP_ERROR 0x00088012u
#define SMR_ERROR_95 0x00088013u
#define SMR_ERROR_97 0x00088014u

// Timers (stack timers to mailbox 8, the SIM index in bits 29 and 31), 16384 ticks a second.
#define SMR_TR1M_EXP 0x40088000u        // wait for RP-ACK; also the wait before an RP-SMMA is repeated
#define SMR_TR2M_EXP 0x40088001u        // wait for the stack interface task's report
#define SMC_TC1M_EXP_MO 0x40088002u     // wait for CP-ACK
#define SMC_TC1M_EXP_MT 0x40088003u
#define SMR_TRAM_EXP 0x40088004u        // never started; stopped with the others
#define SMR_TR1M_RE_EXP_MO 0x40088005u  // pause before an RP-DATA is sent again
#define SMS_TC1M_TICKS 294912u          // 18 s
#define SMS_TR1M_TICKS 1310720u         // 80 s
#define SMS_TRAM_TICKS 573440u          // 35 s
#define SMS_TR2M_TICKS 327680u          // 20 s
#define SMS_TR1M_RE_TICKS 81920u        // 5 s

// Flags of the events that the descriptors route to a machine.
enum : u16 { SMS_TO_SMR_MT = 5, SMS_TO_SMC_MT = 6, SMS_TO_SMR_MO = 9, SMS_TO_SMC_MO = 10 };

enum SmsDirection_t : u8 { SMS_MO = 0, SMS_MT = 1, DIRECTION_NOT_INITIALIZED = 2 };

enum : u8 { SMS_PATH_CS = 0, SMS_PATH_GPRS = 1 };

// Octets of CP messages and their causes.
#define SMS_PD 0x09
#define SMS_TI_FLAG 0x80
#define CP_DATA 0x01
#define CP_ACK 0x04
#define CP_ERROR 0x10
#define CP_CAUSE_INVALID_TI 81
#define CP_CAUSE_TYPE_NON_EXISTENT 97
#define CP_CAUSE_NOT_COMPATIBLE 98
#define CP_CAUSE_PROTOCOL_ERROR 111

// RP message types (mobile to network / network to mobile) and causes.
#define RP_DATA_MS 0
#define RP_DATA_NET 1
#define RP_ACK_MS 2
#define RP_ACK_NET 3
#define RP_ERROR_MS 4
#define RP_ERROR_NET 5
#define RP_SMMA 6
#define RP_USER_DATA_IEI 0x41
#define RP_CAUSE_INVALID_REF 81
#define RP_CAUSE_INVALID_MANDATORY 95
#define RP_CAUSE_TYPE_NON_EXISTENT 97
#define RP_CAUSE_NOT_COMPATIBLE 98
#define RP_CAUSE_PROTOCOL_ERROR 111
// The TPDU of a send request, and the room the stack interface task leaves in front of it.
#define SMS_TPDU_MIN 7
#define SMS_TPDU_MAX 233

extern "C" {

typedef struct {
    u8 MsgRef;          // last RP message reference used
    u8 MMARetrans;      // repetitions of RP-SMMA left
    u8 Retrans;         // retransmissions of RP-DATA left
    Msg_t* savedInterMsg;   // copy of the last RP-DATA, kept for a retransmission
    u8 Path;            // the path of the message or notification under way
} smr_MOData_t;

typedef struct {
    u8 MsgRef;          // reference of the RP-DATA received
} smr_MTData_t;

typedef struct {
    u8 TI;              // the mobile's transaction identifier (6 after start)
    u8 CpDataRetrans;   // retransmissions of the kept CP-DATA left
    bool reest;         // the connection is asked again for a retransmission
    Msg_t* PtTxCpDataMsg;   // the CP-DATA sent, kept until acknowledged
    Msg_t* PtStoredCpData;  // a received CP-DATA held while a new connection is set up
    u8 Path;            // the path of the transaction
} smc_MOData_t;

typedef struct {
    u8 TI;              // the network's transaction identifier
    u8 CpDataRetrans;
    Msg_t* PtTxCpDataMsg;
    u8 Path;
} smc_MTData_t;

typedef struct {
    u8 begin_state;
    u8 end_state;       // 255 for events routed by a function
    u32 IEvtDsc;
} sms_debug_buffer_t;

// What the router read of a received CP message.
typedef struct {
    u8 Ti;              // TI value
    u8 Cause;           // CP-ERROR cause
    u8 RpType;          // of a CP-DATA: the RP message type, 0xFF when absent
} sms_RxCp_t;

// What the relay router read of an RP message (the one in InternalMsg).
typedef struct {
    u8 Type;
    u8 Ref;
    u8 CauseLen;        // RP-ERROR: 1 or 2
    u8 Cause[2];
    u8 AddrLen;         // RP-DATA: originator address
    u8 AddrAt;          // offset of the address in the RP message
    u8 UdAt;            // offset of the RP-User-Data contents (TPDU), 0 when none
    u8 UdLen;           // their length, cut at the received data
} sms_RxRp_t;

typedef struct {
    Msg_t* RecMsg;
    const InEvtDsc_t* IEvtDsc;
    bool KeepMsg;
    Msg_t* InternalMsg;
    u8 SmsDirection;
    bool MOSmsConcat;       // more messages of a concatenated series follow
    bool PreMOSmsConcat;
    // 0 circuit-switched, 1 GPRS: of the message at hand; the connection sublayer's timers, MM's
    // indications and the relay layer's release and abort requests run on the path of the
    // transaction they concern (a message of another transaction may have arrived meanwhile).
    u8 Path;
    smr_MOData_t MOSmr;
    smr_MTData_t MTSmr;
    smc_MOData_t MOSmc;
    smc_MTData_t MTSmc;
    sms_RxCp_t RxCp;
    sms_RxRp_t RxRp;
    Fsm_t FSM_RO, FSM_RT, FSM_CO, FSM_CT;
    u32 SimIndex;
} sms_Data_t;

extern sms_Data_t g_sms_Data[SMS_NB_SIM];
extern sms_Data_t* gp_smsCurData;
extern sms_debug_buffer_t SMS_debug_buffer[10];
extern u8 SMS_debug_buffer_index;

// Machines' state lists and sizes.
extern const FsmState_t smc_MO_FSM[];
extern const FsmState_t smc_MT_FSM[];
extern const FsmState_t smr_MO_FSM[];
extern const FsmState_t smr_MT_FSM[];
extern const u8 smc_MO_FSM_NB, smc_MT_FSM_NB, smr_MO_FSM_NB, smr_MT_FSM_NB;

// Events.
extern const InEvtDsc_t sms_iSendReq, sms_iSendMmaReq, sms_iAckReq, sms_iErrorReq, sms_iAbortMmaReq, sms_iAbortReq,
    sms_iEstabCnf, sms_iEstabErr, sms_iReleaseInd, sms_iDataInd, sms_iServReqAck, sms_iMmpDataInd, sms_iMmpAbortInd,
    sms_iTr1m, sms_iTr2m, sms_iTr1mRe, sms_iTram, sms_iTc1mMo, sms_iTc1mMt, sms_iSmcDataReqMo, sms_iSmcDataReqMt,
    sms_iSmcEstabReq, sms_iSmcReleaseReq, sms_iSmcAbortReqMo, sms_iSmcAbortReqMt, sms_iSmcDataInd, sms_iSmcEstabErr,
    sms_iSmcErrorIndMo, sms_iSmcErrorIndMt, sms_iSelfResend, sms_iCpData, sms_iCpAck, sms_iCpError, sms_iError97,
    sms_iRpData, sms_iRpAck, sms_iRpError, sms_iRpError95, sms_iRpError97;

}

inline sms_Data_t& sms_Ctx() { return *gp_smsCurData; }

// ---- Dispatch (sms_task.cc) ----
void sms_ProcessEvt(const InEvtDsc_t* Evt);
// Runs an internal event with Msg in InternalMsg (the field's value is restored afterwards);
// frees Msg when no handler took it.
void sms_RunInternal(const InEvtDsc_t* Evt, Msg_t* Msg);
// Takes the message out of InternalMsg: the caller owns it.
Msg_t* sms_Take(void);
// Takes the received message: it is not freed after dispatch.
Msg_t* sms_KeepRec(void);

// ---- Routing (sms_rout.cc) ----
void sms_RouteMmDataInd(void);
void sms_RouteMmpDataInd(void);
void sms_RouteReleaseInd(void);
void sms_RouteAbortInd(void);
void smr_DataInd(void);

// ---- Messages (sms_msg.cc) ----
u8* sms_Body(Msg_t* Msg);
u32 sms_BodySize(Msg_t* Msg);
void sms_Free(Msg_t** Msg);
// The data window of a data-carrying message when it lies inside the block.
bool sms_Window(Msg_t* Msg, u8** Data, u32* Len);
// Writes Len octets in front of the data window; FALSE (nothing written) without the room.
bool sms_Prepend(Msg_t* Msg, const u8* Octets, u32 Len);
// An empty data-carrying message with head room for the RP and CP headers (and, on the GPRS
// path, for GMM's and LLC's).
Msg_t* sms_NewDataMsg(u32 Id, u8 Path);
Msg_t* sms_Copy(Msg_t* Msg);
void sms_Post(Msg_t* Msg, u32 Id, u8 Mbx);
void sms_SendShort(u32 Id, u8 Mbx, const void* Body, u32 Size);
// The CP message in Msg's window to MM: MM_DATA_REQ on the circuit-switched path, else
// MMP_DATA_REQ for LLC SAPI 7.
void sms_SendAir(Msg_t* Msg, u8 Path);
// SMSPP_ERROR_IND {ErrorType, CauseLen, Cause, Cause2} without data to the stack interface task.
void sms_SendErrorInd(u8 ErrorType, u8 CauseLen, u8 Cause, u8 Cause2);
// The same report as a message, for the relay layer.
Msg_t* sms_NewErrorReport(u8 ErrorType, u8 Cause);

void sms_StartTimer(u32 Id, u32 Ticks);
void sms_StopTimer(u32 Id);

// ---- Connection sublayer tools (smc_util.cc) ----
u8 smc_MoPdti(void);
u8 smc_MtPdti(void);
void smc_SendEstabReq(u8 Ti);
void smc_SendReleaseReq(u8 Pdti);
void smc_SendCpAck(u8 Pdti);
void smc_SendCpError(u8 Pdti, u8 Cause);
// Writes the CP-DATA header in front of the RP message; FALSE without room.
bool smc_FillCpDataHeader(Msg_t* Msg, u8 Pdti);
// Sends a copy of the kept CP-DATA and (re)starts the machine's TC1M.
void smc_SendKept(Msg_t* Kept, u32 Tc1m);
// CP-ACK, then the received CP-DATA's RP message up with the machine in Connected (the relay
// layer may answer or release meanwhile, which moves it on); returns 0 for fsm_Run.
u8 smc_AckAndHandUp(Fsm_t* Fsm, u8 Connected, u8 Direction);
// Removes the CP header of a received CP-DATA, cuts the window to the CP-User-Data length, and
// runs SMC_DATA_IND on the relay layer of Direction with it.
void smc_HandUp(Msg_t* Msg, u8 Direction);
// A failure report {ErrorType, 1, Cause} run as SMC_ERROR_IND on the relay layer of Direction.
void smc_Report(u8 Direction, u8 ErrorType, u8 Cause);
inline u8 smc_NextTi(u8 Ti) { return Ti >= 6 ? 0 : static_cast<u8>(Ti + 1); }
inline u8 smc_PrevTi(u8 Ti) { return Ti == 0 ? 6 : static_cast<u8>(Ti - 1); }

// ---- Relay layer tools (smr_util.cc) ----
bool smr_CheckTPDU(Msg_t* Msg);
bool smr_FillRpDataHeader(Msg_t* Msg);
bool smr_FillRpSMMAHeader(Msg_t* Msg);
bool smr_FillRpAckHeader(Msg_t* Msg, u8 Reference);
bool smr_FillRpErrorHeader(Msg_t* Msg, u8 CauseLen, u8 Cause, u8 Cause2, u8 Reference);
void smr_SendRpError(u8 Direction, u8 Reference, u8 Cause);
void smr_SendSmsPPAckInd(Msg_t* Msg);
void smr_SendSmsPPErrorInd(Msg_t* Msg);
void smr_SendSmsPPReceiveInd(Msg_t* Msg);
bool smr_TestTemporyFailureIndication(u8 RpError);
void smr_StopMoTimers(void);
