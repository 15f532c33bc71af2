// LAPDm: the data link layer of the dedicated channels (TS 44.006), mobile side. One link per
// SIM and SAPI (SAPI 0 and SAPI 3), each driven by the state machine lap_FSM. It takes RR's
// LAP_ requests (itf_lap.h), frames and transmit confirmations from layer 1 and its own T200
// timers, and sends frames to layer 1 through layer 1's transmit queues (itf_l1.h), never as
// messages. The window size is 1: at most one I frame is outstanding per link.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "itf_lap.h"
#include "sxs_task.h"

#define LAP_NB_SIM 2
#define LAP_EST_DATA_SIZE 20       // layer-3 octets a SABM carries for contention resolution

struct Msg_t;   // a kernel message block: MsgHead_t, then the body

extern "C" {

// States of lap_FSM; 0 holds the transitions valid in every state.
enum : u8 {
    lap_Gene, lap_Idle, lap_EstabSabmSent, lap_MFE, lap_Suspended, lap_ResumeSabmSent,
    lap_ReconnectSabmSent, lap_TimerRecovery, lap_ReleaseDiscSent, LAP_NB_STATE
};

typedef struct {
    u32 SimIndex;
    Msg_t* RecMsg;                  // message or frame being processed
    Msg_t* OutMsg;                  // message being built for RR
    const InEvtDsc_t* IEvtDsc;      // descriptor of the current event
    const OutEvtDsc_t* OEvtDsc;     // descriptor of the message being built
    BOOL KeepMsg;                   // RecMsg was stored or forwarded: not freed after the event
    u8 DataReqQueue;                // pending LAP_DATA_REQ; a saved resume or reconnect request at its head
    u8 RetransmissionCounter;       // transmissions of the T200-guarded frame still allowed
    u8 EstabData[LAP_EST_DATA_SIZE];   // layer-3 message of the SABM, 0xFF-filled when none
    u8 EstabDataLength;
    u8 Chan;                        // LAP_CHAN_...
    u8 VR, VS, VA;                  // modulo 8
    Msg_t* SegmentedLapDataReqInProcess;   // layer-3 message being sent in segments
    u16 LapDataReqNbTxByte;         // octets of it already sent
    BOOL LapDataReqTxComplete;      // its last segment has been sent
    Msg_t* ConcatMsg;               // received message being reassembled
    u8 ReconnectChan;               // channel in use when the link was suspended
    BOOL LastT200;                  // the running T200 is the last one
    Msg_t* PtT200Frame;             // frame guarded by T200: a reference shared with layer 1
    BOOL SendRRMsg;                 // DelayedMsg waits for the transmission of the answering frame
    BOOL BadFrame;                  // the checks of the current frame failed
    BOOL LastRxIFrameAck;           // the last received I frame was in sequence and acknowledged
    Msg_t* DelayedMsg;              // indication for RR held until the UA or DM has been sent
} lap_Data_t;

extern lap_Data_t lap_Data[LAP_NB_SIM][LAP_NB_SAPI];
extern Fsm_t lap_Fsm[LAP_NB_SIM * LAP_NB_SAPI];   // index SIM x 2 + SAPI index
extern lap_Data_t* pLapCtx;                         // the link being processed
extern u8 lap_SapiIdx;                              // its SAPI index

extern const sxs_TaskParse_t lap_TaskParse;

void lap_Init(void);
// Every message for mailbox 4; the layer owns the block from then on.
void lap_ParseMsg(void* Msg);
// T200 expiries: {identifier with the SIM in bits 29 and 31, ...}.
void lap_ParseEvt(u32* Event);

}
