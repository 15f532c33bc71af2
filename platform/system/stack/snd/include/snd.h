// SNDCP (TS 44.065), mobile side, as the "SNDCP" task for both SIMs: per SIM one context and
// state machine per NSAPI (5..15) and one link state per LLC SAPI (3, 5, 9, 11). It segments the
// framework's N-PDUs into SN-DATA (acknowledged) and SN-UNITDATA (unacknowledged) PDUs for LLC,
// numbers and keeps acknowledged ones until LLC confirms them, and reassembles received ones.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "itf_snd.h"
#include "sxs_task.h"

#define SND_NB_SIM 2
#define SND_NB_NSAPI 11    // NSAPIs 5..15
#define SND_NB_SAPI 4      // SAPIs 3, 5, 9, 11
#define SND_NB_SEG 16      // segments an N-PDU collection holds

struct Msg_t;

extern "C" {

enum : u8 { snd_Gene, snd_Idle, snd_WaitEstabCnf, snd_Connected, snd_WaitReleaseCnf, snd_WaitEstabInd,
            snd_RoutingAreaUpdInter, SND_NB_STATE };
// Link state of a SAPI.
enum : u8 { SND_LINK_RELEASED, SND_LINK_ESTABLISHED, SND_LINK_ESTABLISHING, SND_LINK_RELEASING };

typedef struct {
    u8 State;
    u16 N201_U, N201_I;
    u8 LlcQueueId;
} snd_SAPI_t;

typedef struct {
    u8 AckTxNPDUNb;
    u8 CurrentAckRxNPDUNb;
    u16 UnackTxNPDUNb;
    u16 UnackFirstSegRxNPDUNb;
    u8 UnackComp, AckComp;
    u8 SapiIdx;
    u8 AckReassembAuto;   // 0 idle, 1 collecting, 2 re-establishment asked for
    Msg_t* PtRxUnackSeg[SND_NB_SEG];
    Msg_t* PtRxUnackSeg_NextSndPdu[SND_NB_SEG];
    Msg_t* PtRxAckSeg[SND_NB_SEG];
    u8 AckSegIdx;
    u8 DataReqQueueId;
    bool RecoveryState;
    u8 RadioPrio, Throughput, Pfi, Reliability;
    u8 ProcType;
    u8 UnitDataReqQueueId;
    u8 RAUInter;
    bool RAUInterRxSequenceInd, RAUInterRxEstabInd;
    u8 RAUSequenceIndNDPUNb;
    bool InUse;
} snd_NSAPI_t;

typedef struct {
    u32 nCurSimId;
    Msg_t* RecMsg;
    Msg_t* OutMsg;
    const InEvtDsc_t* IEvtDsc;
    const OutEvtDsc_t* OEvtDsc;
    bool KeepMsg;
    snd_NSAPI_t* NSAPI[SND_NB_NSAPI];
    snd_SAPI_t SAPI[SND_NB_SAPI];
    u8 NSapiIdx;
    u8 SndQueueId;
    snd_NSAPI_t NSapiStore[SND_NB_NSAPI];   // where the contexts live
} snd_Data_t;

extern snd_Data_t snd_Data[SND_NB_SIM];
extern snd_Data_t* pSndCtx;
extern Fsm_t snd_Fsm[SND_NB_SIM][SND_NB_NSAPI];
extern const sxs_TaskParse_t snd_TaskParse;

void snd_Init(void);
void snd_ParseMsg(void* Msg);
void snd_ParseSignal(u32* Evt);

}
