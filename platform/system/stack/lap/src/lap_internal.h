// What the LAPDm task's files share: event identifiers, the frame layout and the frame layer's
// operations on the current link (pLapCtx, lap_SapiIdx).
#pragma once

#include "itf_il.h"
#include "itf_l1.h"
#include "lap.h"
#include "sxs_io.h"

// T200 expiries: bit 30 makes the stack task loop hand them to lap_ParseEvt.
#define LAP_SAPI0_T200_EXP       0x40048008u
#define LAP_SAPI0_LAST_T200_EXP  0x40048009u
#define LAP_SAPI3_T200_EXP       0x4004800Au
#define LAP_SAPI3_LAST_T200_EXP  0x4004800Bu
// Frame events the classifier raises.
#define LAP_RX_UA_FRAME   0x00048000u
#define LAP_RX_DM_FRAME   0x00048001u
#define LAP_RX_DISC_FRAME 0x00048002u
#define LAP_RX_RR_FRAME   0x00048003u
#define LAP_RX_REJ_FRAME  0x00048004u
#define LAP_RX_SABM_FRAME 0x00048005u
#define LAP_RX_I_FRAME    0x00048006u
#define LAP_RX_UI_FRAME   0x00048007u

#define LAP_TRC SXS_TRC_MODULE(4)

// Frame octets (TS 44.006 clause 2): address, control, length indicator, information, fill.
#define LAP_FRAME_SIZE     23
#define LAP_HEADER_SIZE    3
#define LAP_FILL           0x2B
#define LAP_N201           20    // information octets on the SDCCH and FACCH
#define LAP_N201_SACCH     18    // on the SACCH (2 octets of layer-1 header in the block)
#define LAP_SACCH_L1_HDR   2
#define LAP_MAX_L3_SIZE    251   // the longest layer-3 message a link carries

// Address octet.
#define LAP_ADDR_EA        0x01
#define LAP_ADDR_CR        0x02
#define LAP_ADDR_SAPI0     0x01
#define LAP_ADDR_SAPI3     0x0D
// C/R of the frames the mobile sends (TS 44.006 3.3.2): 0 in a command, 1 in a response.
enum : u8 { LAP_COMMAND = 0, LAP_RESPONSE = 1 };

// Length octet: L << 2 | M << 1 | EL.
#define LAP_LEN_EL         0x01
#define LAP_LEN_M          0x02

enum FrameType_t : u8 { SABM_FRAME, UA_FRAME, DM_FRAME, DISC_FRAME, RR_FRAME, REJ_FRAME, UI_FRAME, I_FRAME };

// Blocks: frames built from scratch hold 25 data octets, segments 23, the reassembly area 251.
#define LAP_NEW_FRAME_BLOCK   (IL_MSG_DATA_START + 25)
#define LAP_SEGMENT_BLOCK     (IL_MSG_DATA_START + LAP_FRAME_SIZE)
#define LAP_CONCAT_BLOCK      (IL_MSG_DATA_START + LAP_MAX_L3_SIZE)

// The delay between the transmission of the UA or DM that answers a DISC and the indication to
// RR, in ticks (about 83 ms): the network must see the answer before RR releases the channel.
#define LAP_DELAYED_IND_TICKS 1361

// The fields of a received or queued frame.
struct lap_Frame_t {
    u8* Octets;           // the address octet
    u16 Avail;            // octets of the block from the address octet on
    u8 Addr() const { return Octets[0]; }
    u8 Ctrl() const { return Octets[1]; }
    u8 Len() const { return Octets[2] >> 2; }
    bool M() const { return (Octets[2] & LAP_LEN_M) != 0; }
    bool Pf() const { return (Octets[1] & 0x10) != 0; }
    u8 Ns() const { return (Octets[1] >> 1) & 7; }
    u8 Nr() const { return Octets[1] >> 5; }
    bool FromNetworkAsCommand() const { return (Octets[0] & LAP_ADDR_CR) != 0; }
};
// The frame in a message block: from the body's DataOffset to its DataLen.
lap_Frame_t lap_FrameOf(Msg_t* Msg);

// Channel parameters of the current link.
u8 lap_N201(void);
u8 lap_N200(void);

// Frame layer.
void lap_L1DataInd(void);
void lap_SendFrame(FrameType_t FrameType, Msg_t* PtMsg, u8 PollFinal, u8 CommandResponse);
void lap_ProcessDataReq(Msg_t* PtMsg);
void lap_SendFirstSegmentIFrame(void);
void lap_SendSubsequentSegmentIFrame(void);
void lap_SendAgainLastFrame(void);
void lap_SendL1DataReq(Msg_t* PtMsg);
void lap_SendUIL1DataReq(Msg_t* PtMsg);
void lap_StopT200(void);
void lap_StopT200Timer(void);
// Starts T200, or the last T200 when no retransmission is left, for `frames` TDMA frames.
void lap_StartT200(u16 frames);
void lap_PurgeL1Queue(void);
void lap_PurgeDataReqQueue(void);
void lap_PurgeLapQueue(void);
u8 lap_TestNRSequenceError(u8 NR);
// FALSE when the message would outgrow the reassembly area (it is then discarded).
bool lap_ConcatenateRxI(void);
bool lap_SendLapDataInd(void);
void lap_ReceiveUIFrame(void);
// After an acknowledgement: the next segment, or the next queued request.
bool lap_ContinueSending(void);   // TRUE when an I frame left

// Frame checks run before the machine sees a frame event; they set BadFrame.
void lap_TestUAFrame(void);
void lap_TestDMFrame(void);
void lap_TestDISCFrame(void);
void lap_TestRRFrame(void);
void lap_TestREJFrame(void);
void lap_TestSABMFrame(void);
void lap_TestIFrame(void);
void lap_TestUIFrame(void);

// Task services.
void lap_PrepMsg(const OutEvtDsc_t* Evt, u16 Len);
void lap_SendMsg(u8 Mbx);
// Short indications to RR.
void lap_SendSapiMsg(const OutEvtDsc_t* Evt);
void lap_SendCauseMsg(const OutEvtDsc_t* Evt, u8 Cause);
// Builds {Sapi, Cause} (or the cause alone for resume and reconnect failures) in OutMsg.
void lap_PrepCauseMsg(const OutEvtDsc_t* Evt, u8 Cause);
// Holds an indication until the UA or DM now being sent has left (SendRRMsg, DelayedMsg).
void lap_DelayCauseMsg(const OutEvtDsc_t* Evt, u8 Cause);
// A held indication leaves at once (the link is released locally: its answer may never leave).
void lap_FlushDelayedMsg(void);
// L1_TX_IND: starts T200 for the guarded frame, or the delay of a held indication.
void lap_L1TxInd(void);
void lap_Free(Msg_t* Msg);
// The request in hand stays with the link (queued or sent): not freed after the event.
void lap_KeepRecMsg(void);
// Appends a block to the link's "DataReqQueue", or puts it at the head.
void lap_QueueDataReq(Msg_t* Msg, bool AtHead);

extern const OutEvtDsc_t lap_EstablishCnf, lap_EstablishInd, lap_EstablishFailureInd, lap_ResumeCnf,
    lap_ResumeFailureInd, lap_ReconnectCnf, lap_ReconnectFailureInd, lap_NormalReleaseCnf,
    lap_NormalReleaseFailureInd, lap_ReleaseInd, lap_DataInd, lap_UnitDataInd;

// The state list of lap_FSM.
extern const FsmState_t lap_FSM[LAP_NB_STATE];


// Descriptors of what the task receives, for the state tables.
extern const InEvtDsc_t lap_EvtL1TxInd, lap_EvtEstablishReq, lap_EvtSuspendReq, lap_EvtResumeReq,
    lap_EvtReconnectReq, lap_EvtNormalReleaseReq, lap_EvtLocalReleaseReq, lap_EvtDataReq, lap_EvtUnitDataReq,
    lap_EvtSapi0T200, lap_EvtSapi0LastT200, lap_EvtSapi3T200, lap_EvtSapi3LastT200;
extern const InEvtDsc_t lap_EvtRxUA, lap_EvtRxDM, lap_EvtRxDISC, lap_EvtRxRR, lap_EvtRxREJ, lap_EvtRxSABM,
    lap_EvtRxI, lap_EvtRxUI;

// Octets of a request's layer-3 message, -1 when its window does not lie inside the block.
int lap_PayloadLength(Msg_t* Msg);
// LAP_RELEASE_IND cause 2, and the link released locally.
u8 lap_SequenceError(void);

// Transition handlers: each returns the next state, 0 for none.
u8 lap_MfeRxI(void);
u8 lap_TrRxI(void);
u8 lap_MfeRxRR(void);
u8 lap_MfeRxREJ(void);
u8 lap_TrRxAck(void);
u8 lap_MfeDataReq(void);
u8 lap_QueueDataReqHandler(void);
u8 lap_RetransmitStay(void);
u8 lap_MfeT200(void);
u8 lap_TrLastT200(void);
u8 lap_GeneUnitDataReq(void);
u8 lap_GeneRxUI(void);
u8 lap_GeneTxInd(void);
u8 lap_GeneLocalRelease(void);
u8 lap_IdleEstablishReq(void);
u8 lap_IdleRxSabm(void);
u8 lap_AnswerDm(void);
u8 lap_EstabRxUa(void);
u8 lap_EstabLastT200(void);
u8 lap_EstabRxDm(void);
u8 lap_SabmSentRxDisc(void);
u8 lap_MfeRxSabm(void);
u8 lap_MfeRxDm(void);
u8 lap_MfeRxDisc(void);
u8 lap_MfeSuspendReq(void);
u8 lap_MfeReconnectReq(void);
u8 lap_MfeNormalReleaseReq(void);
u8 lap_SuspendedResumeReq(void);
u8 lap_SuspendedReconnectReq(void);
u8 lap_ResumeRxUa(void);
u8 lap_ResumeRxDm(void);
u8 lap_ResumeLastT200(void);
u8 lap_ResumeReconnectReq(void);
u8 lap_ResumeSuspendReq(void);
u8 lap_ReconnectRxUa(void);
u8 lap_ReconnectLastT200(void);
u8 lap_ReconnectRxDm(void);
u8 lap_ReleaseRxUaDm(void);
u8 lap_ReleaseRxDisc(void);
u8 lap_ReleaseLastT200(void);
