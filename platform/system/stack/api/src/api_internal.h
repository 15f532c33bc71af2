// What the stack interface task's dispatch, its handlers and its tables share: the per-SIM
// contexts, the descriptors and the building of the messages it sends.
#pragma once

#include "api_msg.h"
#include "api_task.h"
#include "fsm.h"
#include "itf_il.h"
#include "itf_stack_cfg.h"
#include "sxs_io.h"

#define API_TRC SXS_TRC_MODULE(10)

struct api_Ctxt_t {
    void* RecMsg;                  // the message being handled
    void* OutMsg;                  // the message being built
    Fsm_t* Fsm;
    const InEvtDsc_t* IEvtDsc;
    const OutEvtDsc_t* OEvtDsc;
    u32 SimId;
    bool KeepMsg;
    u8 Flags;                      // stop confirmations collected (API_STOP_*)
    u8 UlCongStatus;               // uplink congestion causes; bit 2 the memory alert
    bool bWaitingMMSimCloseCnf;    // a SIM close awaits the circuit-switched machine
    bool bWaitingMMPSimCloseCnf;   // and the GPRS one
    void* pSavedSimOpenInd;        // held while a SIM close is pending
    void* pSavedStkStartReq;
    bool bPowerOffWhenStop;
    api_StopCnf_t StopResult;      // the stop's detaches as MM confirmed them, for API_STOP_CNF
};

extern api_Ctxt_t apiData[2];
extern api_Ctxt_t* pAPIData;
extern Fsm_t Api_Fsm[2];

#define API_MEM_ALERT_BIT 0x04u

// Per spy set, the fields whose changes reach the framework while the debug mode is on.
extern const u32 api_SpyFieldBitMap[8];

// The task's entries (api_TaskParse): start, a message, an event.
void api_Init();
void api_ParseMsg(void* Msg);
void api_ParseSignal(u32* Evt);
// A timer or event for the state machine of the SIM in bits 29 and 31 of word 0.
void api_Parse(u32* Evt);
// The spy's changed fields of set UsrId as the framework's debug indication, body byte 0 = Count.
void api_DebugNotification(u8 UsrId, u8 Count, void* Msg);

// The descriptor of an identifier the task receives, NULL when unknown. A relayed identifier's
// descriptor has the target mailbox in Flags and the relabel descriptor in Func.
const InEvtDsc_t* api_GiveDsc(u32 Id);
// The common state's transitions.
extern const FsmState_t Api_FSM[1];
// The handler of what the machine only traces (quality report request, packet data).
u8 api_DoNothing();

// OutMsg for OutDsc: its body size when DataLen is 0, else a data-carrying body of DataLen bytes
// of data; header stamped with the identifier and the context's SIM.
void api_PrepMsg(const OutEvtDsc_t& OutDsc, u16 DataLen);
// OutMsg for an SMS body whose data area holds Len octets.
void api_PrepSmsMsg(const OutEvtDsc_t& OutDsc, u16 Len);
// OutMsg of Size bytes, header included.
void api_PrepBlock(const OutEvtDsc_t& OutDsc, u32 Size);
void api_SendMsg(u8 Mbx);
// The body of a block and the bytes it holds.
u8* api_Body(void* Msg);
u32 api_BodySize(void* Msg);
// The received body holds `Size` bytes; otherwise traced.
bool api_RecHolds(u32 Size);

// Handlers of the point-to-point SMS bodies (api_sms.cc).
u8 api_SmsPPSendReq();
u8 api_SmsPPAckReq();
u8 api_SmsPPErrorReq();
u8 api_SmsPPReceiveInd();
u8 api_SmsPPAckInd();
u8 api_SmsPPErrorInd();

// Descriptors of the messages the task builds.
extern const OutEvtDsc_t api_oStkStartReq, api_oStkStopReq, api_oStkSimOpenInd, api_oStkSimClosedInd;
extern const OutEvtDsc_t api_oStopCnf, api_oImeiInd, api_oSimCloseCnf, api_oSimPowerOffReq, api_oStartStackErr;
extern const OutEvtDsc_t api_oMmpAttachReq, api_oMmpDetachReq, api_oSysCtrInd, api_oDbgInfoInd;
extern const OutEvtDsc_t api_oSmsSendReq, api_oSmsAckReq, api_oSmsErrorReq;
extern const OutEvtDsc_t api_oSmsReceiveInd, api_oSmsAckInd, api_oSmsErrorInd;

// The machine's events (api_dsc.cc).
extern const InEvtDsc_t api_iStartReq, api_iStopReq, api_iStkStopCnf, api_iImeiReq, api_iSimOpenInd;
extern const InEvtDsc_t api_iSimCloseInd, api_iStkSimCloseCnf, api_iDbgInfoCmd, api_iPsAttachReq, api_iPsDetachReq;
extern const InEvtDsc_t api_iSmsPPSendReq, api_iSmsPPAckReq, api_iSmsPPErrorReq, api_iSmsPPReceiveInd;
extern const InEvtDsc_t api_iSmsPPAckInd, api_iSmsPPErrorInd, api_iUlCongestInd, api_iMemAlertExp, api_iPsDataReq;
extern const InEvtDsc_t& api_iQualReportReq;
