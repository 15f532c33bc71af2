// What the SNDCP task's files share: the current context, messages to the neighbours, the data
// path and the transition handlers.
#pragma once

#include "itf_il.h"
#include "itf_llc.h"
#include "snd.h"
#include "sxs_io.h"

#define SND_TRC SXS_TRC_MODULE(13)
#define SND_API_MBX 10
#define SND_LLC_MBX 14
#define SND_UNITDATA_REQ 0x00108000u
#define SND_DATA_REQ_EVT 0x00108001u
#define SND_SEG_HEAD_ROOM 41
#define SND_NO_NPDU_NB 0xFFFFu
#define SND_MAX_NPDU 4096   // the largest N-PDU a collection is reassembled into

extern const u8 snd_TabSapiIdxToSapi[SND_NB_SAPI];
u8 snd_SapiIdxOf(u8 Sapi);   // SND_NB_SAPI for a SAPI SNDCP does not use

// The current NSAPI's records. Internal linkage: SM's files have accessors of the same names,
// and one program (the image) holds both tasks.
static inline snd_NSAPI_t& Ctx() { return *pSndCtx->NSAPI[pSndCtx->NSapiIdx]; }
static inline u8 CurNsapi() { return static_cast<u8>(pSndCtx->NSapiIdx + 5); }
static inline snd_SAPI_t& CurSapi() { return pSndCtx->SAPI[Ctx().SapiIdx]; }
inline bool snd_IsAck(u8 Reliability) { return Reliability <= 2; }

// The procedure an NSAPI's state machine is in (ProcType); bit 7 marks a modification.
enum : u8 {
    SND_PROC_DEACTIVATE = 4,
    SND_PROC_ACTIVATE = 5,
    SND_PROC_MODIFY = 0x81,           // the NSAPI was idle or waiting for its link
    SND_PROC_MODIFY_MOVE = 0x82,      // moved onto a link another NSAPI uses
    SND_PROC_MODIFY_REESTAB = 0x83,   // its link established anew
};
inline bool snd_IsModification(u8 ProcType) { return (ProcType & 0x80) != 0; }
inline bool snd_ResendsOnLinkUp(u8 ProcType)
{
    return ProcType == SND_PROC_MODIFY_MOVE || ProcType == SND_PROC_MODIFY_REESTAB;
}

// Messages.
u8* snd_BodyOf(Msg_t* Msg);
u32 snd_BodySize(Msg_t* Msg);
Msg_t* snd_NewDataMsg(u32 Id, u16 HeadRoom, u16 DataLen);
void snd_Free(Msg_t* Msg);
void snd_SendShort(u32 Id, u8 Mbx, const void* Body, u16 Size);
void snd_SendToSm(u32 Id, u8 Second);   // {NSAPI, Second}
void snd_SendDeactivateRsp(void);
void snd_KeepRecMsg(void);
// The SAPI's LLC primitives.
void snd_SendEstabReq(u8 SapiIdx);
void snd_SendReleaseReq(u8 SapiIdx, bool Local);
void snd_SendXidBlock(u32 Id, u8 SapiIdx, bool TestAnswer);
void snd_QueueToLlc(Msg_t* Msg, u8 SapiIdx);
void snd_PostLlcQueueEvent(u8 SapiIdx);
bool snd_DecodeXidCnf(const u8* First, const u8* Last);

// Contexts.
snd_NSAPI_t* snd_NewNSapiCtx(u8 Idx);
void snd_ReleaseNSapiCtx(void);
void snd_DropAckSegments(void);
void snd_FreeBufferedNPdus(void);
// Runs Evt on every NSAPI that has a context using SapiIdx (all with a context when SapiIdx is
// SND_NB_SAPI); FALSE when none did.
bool snd_RunOnSapi(u8 SapiIdx, const InEvtDsc_t* Evt);
bool snd_OtherNotIdleOnSapi(u8 SapiIdx);
bool snd_OtherConnectedOnSapi(u8 SapiIdx);
// The NSAPI's radio priority, throughput, reliability, PFI and SAPI from SM's QoS and values.
void snd_TakeParameters(const u8 QoS[2], u8 Pfi, u8 Sapi, u8 RadioPrio);
// The modification of an NSAPI, by the state it finds.
u8 snd_IdleModifyInd(void);
u8 snd_ConnectedModifyInd(void);

// Data path.
// A copy of Msg with HeadRoom octets in front of its data (Msg is freed).
Msg_t* snd_Reframe(Msg_t* Msg, u8 HeadRoom);
// Relabels Msg SND_DATA_IND {NSAPI, Mode: 0 acknowledged, 1 unacknowledged} and sends it to the
// framework.
void snd_SendPduToAPI(Msg_t* Msg, u8 Mode);
// Sends the N-PDU of segments 0..Last of the acknowledged (Unack FALSE) or the current
// unacknowledged collection, and frees that collection.
void snd_Reassemble(u8 Last, bool Unack);
// Sends the current unacknowledged N-PDU when its collection is complete; TRUE when it did.
bool snd_CheckAndsndReassemble(void);
void snd_AckSend(Msg_t* NPdu);
void snd_SendDataReq(Msg_t* NPdu);
void snd_SendUnitDataReq(Msg_t* NPdu);
void snd_RetransmitBufNPDU(void);
void snd_ResumeUnackTransmission(void);
void snd_ReestabReq(void);
void snd_AckReceive(void);
void snd_UnackReceive(void);
void snd_DataCnf(void);
void snd_RAUInterRetransmission(u8 NextNb);
// No compression entity is ever agreed: received data passes up as it came, and a link reset
// has no compression state to clear.
void snd_Decompress(void);
void snd_ResetXidParameter(void);

extern const InEvtDsc_t snd_EvtUnitDataReq, snd_EvtDataReq, snd_EvtDataInd, snd_EvtUnitDataInd, snd_EvtDataCnf,
    snd_EvtEstabInd, snd_EvtEstabCnf, snd_EvtReleaseInd, snd_EvtReleaseCnf, snd_EvtActivateInd,
    snd_EvtDeactivateInd, snd_EvtModifyInd, snd_EvtSequenceInd, snd_EvtResetInd, snd_EvtQueueCreateInd;
extern const FsmState_t snd_FSM[SND_NB_STATE];
