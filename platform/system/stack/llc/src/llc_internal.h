// What the LLC task's files share: internal events, the frame layer's operations on the
// current SIM record and entity (pLLCCtx, CurLLE, CurSapi), and the transition handlers.
#pragma once

#include "itf_il.h"
#include "itf_rlu.h"
#include "llc.h"
#include "sxs_io.h"

#define LLC_TRC SXS_TRC_MODULE(14)
#define LLC_MM_MBX 5
#define LLC_SNDCP_MBX 16

// Timer bases: + SAPI index.
#define LLC_T200_TIM 0x400E8020u
#define LLC_T201_TIM 0x400E8040u
// Internal events.
#define LLC_RX_I              0x000E8000u
#define LLC_RX_S              0x000E8001u
#define LLC_RX_UI             0x000E8002u
#define LLC_RX_U_DM           0x000E8003u
#define LLC_RX_U_DISC         0x000E8004u
#define LLC_RX_U_UA           0x000E8005u
#define LLC_RX_U_SABM         0x000E8006u
#define LLC_RX_U_FRMR         0x000E8007u
#define LLC_RX_U_XID          0x000E8008u
#define LLC_RX_U_UNDEF        0x000E8009u
#define LLC_UNASSIGN_REQ      0x000E800Au
#define LLC_XID_RESET_SLAVE   0x000E800Bu
#define LLC_NULL_FRM_TO_SEND  0x000E800Cu

// U frame command codes.
enum : u8 { LLC_U_NULL = 0, LLC_U_DM = 1, LLC_U_DISC = 4, LLC_U_UA = 6, LLC_U_SABM = 7, LLC_U_FRMR = 8,
            LLC_U_XID = 11 };
// XID parameter types.
enum : u8 { XID_VERSION, XID_IOV_UI, XID_IOV_I, XID_T200, XID_N200, XID_N201_U, XID_N201_I, XID_MD, XID_MU,
            XID_KD, XID_KU, XID_L3, XID_RESET };
// Supervisory functions.
enum : u8 { LLC_S_RR, LLC_S_ACK, LLC_S_RNR, LLC_S_SACK };

#define LLC_FCS_SIZE 3
#define LLC_ADDR_CR 0x40u
#define LLC_PF 0x10u
#define LLC_NO_SAPI 255
#define LLC_NO_QUEUE 255
// Head room of frames built from scratch: address, control, K, SACK bitmap and the RLU's use.
#define LLC_HEAD_ROOM 39
#define LLC_XID_HEAD_ROOM 21

// Default parameters of an entity's SAPI.
typedef struct {
    u32 Iov_I;
    u16 T200;
    u8 N200;
    u16 N201_U, N201_I, mD, mU;
    u8 kD, kU;
} llc_LleDefPar_t;
extern const llc_LleDefPar_t llc_LleDefParam[LLC_NB_SAPI];

typedef struct { u8 Size; u8 Min; u16 Max; u8 Action; } llc_CheckXid_t;
extern const llc_CheckXid_t llc_CheckXid[LLC_NB_XID_TYPE];

// The current entity and SAPI.
inline llc_LleCtx_t& Lle() { return *pLLCCtx->CurLLE; }
inline bool llc_IsUserSapi(u8 sapi) { return sapi == 3 || sapi == 5 || sapi == 9 || sapi == 11; }
inline u16 llc_Mod512(s32 v) { return static_cast<u16>(v & 511); }
// Val within [InfLim, SupLim] modulo 512.
inline bool llc_IsValInWindow(u16 Val, u16 InfLim, u16 SupLim)
{
    return llc_Mod512(SupLim - InfLim) >= llc_Mod512(Val - InfLim);
}

// Message blocks.
Msg_t* llc_NewDataMsg(u32 Id, u16 HeadRoom, u16 DataLen, u16 TailRoom = LLC_FCS_SIZE);
void llc_Free(Msg_t* Msg);
// Frees a request of the layers above that LLC will not send. A GMM or SMS unit-data request that
// asked for a transmission report is reported deleted to MM (RLU_SYNCH_IND), as RLU reports the
// frames it drops, so that nobody waits on a report that will never come.
void llc_DropRequest(Msg_t* Msg);
u8* llc_BodyOf(Msg_t* Msg);
// The octets of a data message's window; Len = DataLen - DataOffset.
u8* llc_DataOf(Msg_t* Msg, u16* Len);
// Room in the block after DataLen.
u32 llc_TailRoom(Msg_t* Msg);
void llc_SendShort(u32 Id, u8 Mbx, const void* Body, u16 Size);
void llc_SendStatusInd(u8 Cause, u8 Mbx = LLC_MM_MBX);
void llc_SendReleaseInd(u8 Cause);
void llc_SendReleaseCnf(void);
void llc_SendResetInd(void);
// Relabels Msg and sends it to SNDCP with {Sapi, N201_U, N201_I} (SAPIs 3, 5, 9, 11 only).
void llc_SendEstabXidInd(u32 Id, Msg_t* Msg);
void llc_SendUpData(u32 Id, Msg_t* Msg);
// Appends a frame to RLU's queue; a refusal is counted and the frame freed.
void llc_PopInFrame(Msg_t* Frame);
void llc_KeepRecMsg(void);
// Msg itself when it has HeadRoom octets in front of its data and TailRoom after; else a copy
// that has (Msg is freed; RecMsg follows the copy).
Msg_t* llc_Reframe(Msg_t* Msg, u16 HeadRoom, u16 TailRoom = LLC_FCS_SIZE);

// Frames.
u32 llc_Fcs(const u8* Data, u32 Len);   // the 24-bit FCS, as the octets are sent, low first
void llc_AppendFcs(u8* Frame, u16 CoveredLen, u16 FrameLen);   // writes 3 octets at Frame + FrameLen
bool llc_IsFcsCorrect(const u8* Data, u16 FrmLen, bool Ui);
// What some networks send in place of an FCS: a mismatch that equals it is rejected without
// the FCS error trace.
extern const u8 llc_DummyFcs[LLC_FCS_SIZE];
void llc_CipherFrm(u8* Data, u16 Len, u32 Lfn, u32 Oc, u8 Dir, bool Ui);
// Writes the address and the U control octet in front of the message's data, and the FCS after.
void llc_BuildUFrm(Msg_t* Msg, u8 Cmd, u8 Cr, u8 Pf);
void llc_SndUFrm(Msg_t* Msg, u8 Cmd);
void llc_BuildAndSndRspFrm(u8 Cmd, u8 Pf);
void llc_BuildAndSndDISC(void);
void llc_BuildAndSndFRMR(u16 LenCtrl, u8 W, bool SeqVarInd);
void llc_StartRetransTimer(u32 TimerBase);
void llc_StopRetransTimer(u32 TimerBase);
void llc_ReleaseUCmd(void);
// Keeps Msg as the outstanding U command, sends a copy and starts T200.
void llc_SendUCmd(Msg_t* Msg, u8 OnGoing);
// The received frame's type (RecFrmTyp) from its first control octet; FALSE (traced) when it is
// too short for that type. FrmLen counts the FCS.
bool llc_GetFrmFormatId(u16 FrmLen);
// The checks of a received frame of a defined type; FALSE (traced): drop it. An S or U frame
// passes with its FCS checked and removed.
bool llc_CheckInvalidFrm(u16 FrmLen);
void llc_RldDataInd(void);

// Unacknowledged transfer.
bool llc_ProcessUnitDataReq(Msg_t* Msg);   // FALSE: rejected, the caller frees
void llc_ProcessSavedUnitDataReq(void);
void llc_RxUIFrame(void);

// XID.
// Checks the XID field of a received SABM, UA or XID frame into the entity's table and, with
// Narrow, narrows the frame's window to its layer-3 parameters (empty when none).
bool llc_CheckAndGetXid(Msg_t* Frame, bool Narrow = true);
void llc_UpdateWithXidPar(void);
void llc_FreeXid(void);
// Builds the XID field in Msg (its data = layer-3 parameters when WithL3Par), or in a new block.
Msg_t* llc_BuildXidParamField(Msg_t* Msg, bool WithL3Par);
// The SABM command, P = 1, built over Req with the layer-3 XID parameters it carries (Req is
// taken); *WithL3 tells whether it carried any.
Msg_t* llc_BuildSABM(Msg_t* Req, bool* WithL3);
// One parameter of a received XID field.
struct llc_XidParHdr_t {
    u8 type;
    u16 len;
    u16 value;   // offset of the value from the start of the field
};
// Reads the parameter header at Field[At]; FALSE when it or its value overruns the field.
bool llc_GetParLenXid(const u8* Field, u16 FieldLen, u16 At, llc_XidParHdr_t& Par);
// A received value within the parameter's range (mD and mU 0 always are).
bool llc_CheckXidParRange(u8 Type, u32 Val);
// In ABM, a value not below the current one for the parameters that ask for it.
bool llc_CheckXidParVal(u8 Type, u32 Val);
// The parameter's value, most significant octet first.
u32 llc_GetXidParVal(const u8* Field, const llc_XidParHdr_t& Par);
// Put in front of the body's data: a parameter header for Len octets of value (one octet up to
// 3, else two), and a value of Size octets, most significant first.
void llc_InsertXidHdr(IlBody_t* Body, u8 Type, u16 Len);
void llc_InsertXidParVal(IlBody_t* Body, u32 Val, u8 Size);
bool llc_IsXidParPresent(u8 Type);
// The last checked field held a layer-3 parameter of length 0.
bool llc_XidHadEmptyL3(void);
void llc_ResendUCmd(void);

// Entities.
void llc_InitLle(void);
void llc_ClearCtx(u8 Type, u8 Option);
void llc_ResetLLE(void);
void llc_SaveLlcParam(const llc_EstabReq_t* Par);
void llc_SaveMsg(void);
u8 llc_ProcessSavedMsg(void);
u8 llc_ProcessRelease(bool Local, u8 Option);
u8 llc_RunOn(u8 SapiIdx, const InEvtDsc_t* Evt);
u8 llc_StateOf(u8 SapiIdx);

// Acknowledged operation.
void llc_InitAbmVar(void);
void llc_ClearUsrVar(void);
bool llc_ProcessDataReq(Msg_t* Msg);   // FALSE: rejected, the caller frees
bool llc_InitiateReestab(void);
bool llc_ProcessReestab(void);
bool llc_IFrmTransmission(bool Ack, u16 NbPdu2Ret);
void llc_SendSFrame(bool A, u8 Cause);
// The steps of acknowledged transfer; Pdu and Seg are segments of "TxL3PduQ".
bool llc_IsAckReqNeeded(void* Pdu);                  // TRUE: the frame asks for an acknowledgement
void llc_BuildAndSndIFrm(void* Pdu, bool A, u8 Cause);  // Pdu NULL: an S frame
void llc_AckTxL3Pdu(void* Seg);                      // confirmed to layer 3 and freed
// Acknowledges by N(R) and the SACK bitmap; returns the number of segments to retransmit.
u16 llc_ProcessAckPart(u8 S, u16 Nr, const u8* Bitmap, u16 BitmapLen);
bool llc_IFrmRetransmission(u16 Nb);                 // TRUE: a re-establishment started instead
bool llc_ProcessInfoPart(u16 Ns);                    // TRUE: an acknowledgement must leave at once

extern const InEvtDsc_t llc_EvtTlliInd, llc_EvtUnassignReq, llc_EvtXidResetSlave, llc_EvtNullFrmToSend,
    llc_EvtTriggerReq, llc_EvtSuspendReq, llc_EvtResumeReq, llc_EvtQueueDataReq, llc_EvtT200, llc_EvtT201,
    llc_EvtEstabReq, llc_EvtEstabRsp, llc_EvtReleaseReq, llc_EvtXidReq, llc_EvtXidRsp, llc_EvtChangeLlcParReq;
extern const InEvtDsc_t llc_DataIndEvtList[10];
extern const FsmState_t lle_FSM[LLE_NB_STATE];

// Transition handlers.
u8 llc_TrsDoNothing(void);
u8 llcNull_TrsInitLleCtx(void);
u8 llcAdmAbm_TrsEstabReq(void);
u8 llcAdm_TrsRelReq(void);
// Our XID command (Command TRUE, LLC_XID_REQ) or response (LLC_XID_RSP) from SNDCP's message in
// RecMsg; returns the next state (0: stays).
u8 llc_ProcessXidReqRsp(bool Command);
u8 llc_TrsXidReq(void);
u8 llc_TrsXidRsp(void);
u8 llc_TrsRxUnsolicitedUA(void);
u8 llcAdm_TrsRxDISC(void);
u8 llc_TrsRxXID(void);
u8 llcAdm_TrsNullFrame(void);
u8 llcAdm_TrsTriggerReq(void);
u8 llcAdm_TrsSndDM_0(void);
u8 llcRemEst_TrsEstabRsp(void);
u8 llcRemEst_TrsRelReq(void);
u8 llcLocEst_TrsRxUA(void);
u8 llcLocEst_TrsRxDM(void);
u8 llcLocEst_TrsRxDISC(void);
u8 llcLocEst_TrsRelReq(void);
u8 llcAbm_TrsRxIFrm(void);
u8 llcAbm_TrsRxSFrm(void);
u8 llcAbm_TrsT201Exp(void);
u8 llcAbm_TrsRxDM(void);
u8 llcAbm_TrsRxDISC(void);
u8 llcAbm_TrsRelReq(void);
u8 llcAbm_TrsSuspendReq(void);
u8 llcAbm_TrsResumeReq(void);
u8 llcAbm_TrsTriggerReq(void);
u8 llcAbm_TrsChangLlcParReq(void);
u8 llcAbm_TrsRxUUndefFrame(void);
u8 llcLocRel_TrsRxSABM(void);
u8 llcLocRel_TrsRxUA_DM(void);
u8 llcLocRel_TrsRxDISC(void);
u8 llcGene_TrsQueueDataReq(void);
u8 llcGene_TrsRxUIFrame(void);
u8 llcGene_TrsT200Exp(void);
u8 llcGene_TrsT201Exp(void);
u8 llcGene_TrsRxSABM(void);
u8 llcGene_TrsXidReq(void);
u8 llcGene_TrsClearLleCtx(void);
u8 llcGene_TrsRxUUndefFrame(void);
u8 llcGene_TrsReset(void);
u8 llcGene_TrsResumeReq(void);
