// Layer 1: the "Layer 1" task (priority 1, mailbox 2) that takes the L1_ requests of the stack
// and runs the frame jobs, and the frame and BCPU interrupts that drive those jobs every TDMA
// frame. The request handlers of the later channel families are named here as they join.
#pragma once

#include "cs_types.h"
#include "l1_ctx.h"
#include "sxs_task.h"

#define L1_TASK_PRIORITY 1
#define L1_TASK_STACK_WORDS 384

// Frame numbers: the hyperframe has 2048 x 1326 frames; starting times count in 42432.
#define L1_FN_MAX 2715648u
#define L1_RFN_MAX 42432u
#define L1_ST_NONE 0xFFFFu
#define L1_ST_PASSED_FROM 31624u   // a starting time this far ahead or more has passed

// Layer-1 band map: bit n = GSM_RFBAND_T n.
#define L1_RFBAND_GSM850  0x01u
#define L1_RFBAND_GSM900  0x02u
#define L1_RFBAND_DCS1800 0x04u
#define L1_RFBAND_PCS1900 0x08u
// The band map the physical layer is first initialised with: GSM 900 and PCS 1900.
#define L1_INIT_BANDMAP (L1_RFBAND_GSM900 | L1_RFBAND_PCS1900)
// Ticks (1/16384 s) the task sleeps for the frame clock to run again: about two frames.
#define L1_RESUME_TICKS 151

#ifdef __cplusplus
extern "C" {
#endif

struct Msg_t;

// The task table: TaskInit l1a_Init, MsgParse l1a_MsgParse, TimerParse l1a_TimerParse, mailbox 2.
extern const sxs_TaskParse_t l1_TaskParse;

void l1a_Init(void);
void l1a_MsgParse(void* Msg);
// Layer 1 starts no stack timers: an event that arrives is reported and ignored.
void l1a_TimerParse(u32* Evt);

// Requests handled by the task itself.
void l1a_InitReq(struct Msg_t* Msg);
void l1a_HighBandChangeReq(struct Msg_t* Msg);
// The layer-1 band map of L1_INIT_REQ's band bits: one low band (GSM 900 before GSM 850) and
// one high band (DCS 1800 before PCS 1900) at most.
u8 l1a_BandMapOfInitReq(u8 InitBandMap);

// State tools. l1a_ChangeState's State is L1_STATE_ARG(state, substate), or with
// L1_STATE_SIM_IN_ARG the SIM index in bits 29-30 and SimId ignored.
void l1a_ChangeState(u32 State, u32 SimId);
void l1a_ChangeSubState(u32 SetResetSubState, u32 SimId);   // (sub & low half) | high half
u32 l1a_CheckOtherBusy(u32 SimId);   // the other SIM's state << 16 | substate when busy, else 0

// Job-map tools: bit n of a map is job slot n. Jobs running in this frame are not touched from
// inside a job: the change goes to the task as deferred calls at the head of mailbox 2.
void l1a_JobUpdt(u32 JobBitMap, u32 JobToDelete, u32 JobToReset);
void l1a_JobMapStop(u32 JobBitMap);
void l1a_JobMapDeletion(u32 JobBitMap);
void l1a_JobMapResume(u32 JobBitMap);
void l1a_JobDeletion(u8 JobNb);
void l1a_RaiseLongLivedJEvent(u32 EvtId);
// Deferred forms for jobs and interrupts: {function, argument} at the head of mailbox 2.
void l1a_ASynchChangeState(u32 State);
void l1a_ASynchJobMapStop(u32 JobBitMap);
void l1a_ASynchJobMapResume(u32 JobBitMap);
void l1a_ASynchJobDeletion(u32 JobNb);
void l1a_AsynRaiseLongLivedJEvent(u32 EvtId);

// Conversion hooks of messages forwarded to and injected from the host: unchanged.
struct Msg_t* itf_ConvTxRmtMsg(struct Msg_t* Msg);
struct Msg_t* itf_ConvRxRmtMsg(struct Msg_t* Msg);

// Handlers of the synchronisation requests, and the neighbour timer, of the cell table.
void l1a_SynchReq(struct Msg_t* Msg);
void l1a_StopSynchReq(struct Msg_t* Msg);
void l1a_SynchUpdateReq(struct Msg_t* Msg);
void l1s_NearTimer(u8 ReSchedule);   // SIM x 2 + flag

// The frame and BCPU interrupts.
void l1s_FrameInterrupt(u32 Unused);
void l1s_DspIrq(u32 Status);
void l1s_FrameBoundary(u8 Fint);
// The sleep decision at a closed frame boundary: frames to sleep, 0 for none.
u32 l1s_SleepDecision(void);

// Frame arithmetic.
void l1s_CounterUpdate(u32 Offset);
u32 l1s_Fn(u16 T1, u8 T2, u8 T3);
u16 l1s_StartingTime(u16 ST, u32 FnOf);
u16 l1s_HoppingArfcn(const l1_FreqParam_t* FreqParam);
u16 l1s_HoppingArfcnSlave(const l1_FreqParam_t* FreqParam, const l1_Cell_t* Cell);
u8 l1s_TxPower(u8 TxPwr, u16 Arfcn, u32 SimId);
// DCS 1800 or PCS 1900: channel numbers 512 to 895.
bool l1s_IsHighBand(u16 Arfcn);
u8 l1s_RxQual(u32 NbErrorBits, u32 NbBitsTotal);
u8* l1s_IlData(struct Msg_t* Msg, u8 ReqOffset);

#ifdef __cplusplus
}
#endif
