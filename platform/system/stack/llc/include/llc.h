// LLC (TS 44.064), mobile side, as the "LLC" task for both SIMs: six logical link entities per
// SIM (SAPIs 1, 3, 5, 7, 9, 11), each driven by the state machine lle_FSM. GMM and SNDCP reach
// it through its SAPI queues and messages (itf_llc.h); it hands whole frames to RLU's queue
// (itf_rlu.h) and receives whole frames from RLD. SAPIs 3, 5, 9 and 11 also run acknowledged
// operation (ABM) with numbered I frames.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "itf_llc.h"
#include "sxs_task.h"

#define LLC_NB_SIM 2
#define LLC_NB_SAPI 6
#define LLC_NB_XID_TYPE 13
#define LLC_SACK_OCTETS 32

struct Msg_t;   // a kernel message block: MsgHead_t, then the body

extern "C" {

// States of lle_FSM; 0 holds the transitions valid in every state.
enum : u8 { LLE_GENE, LLE_NULL, LLE_ADM, LLE_REM_EST, LLE_LOC_EST, LLE_ABM, LLE_LOC_REL, LLE_NB_STATE };

// Received frame types (RecFrmTyp).
enum : u8 { LLC_FRM_I, LLC_FRM_S, LLC_FRM_UI, LLC_FRM_DM, LLC_FRM_DISC, LLC_FRM_UA, LLC_FRM_SABM,
            LLC_FRM_FRMR, LLC_FRM_XID, LLC_FRM_UNDEF };

// GlbFlag bits.
#define LLC_TLLI_CHANGING 0x01u
#define LLC_SUSPENDED     0x02u
#define LLC_FRAMES_QUEUED 0x04u
#define LLC_TLLI_ASSIGNED 0x08u

typedef struct {
    Msg_t* UCmdPtr;   // the sent command, kept for retransmission
    u8 OnGoing;       // bits 0-5 command code, bit 6 SABM of a re-establishment, bit 7 with layer-3 XID
    u8 NbRetrans;
} llc_UCmd_t;

typedef struct {
    bool Present;
    u8 Status;        // bit 0 refused, bit 1 answered with the entity's own value
    u32 Val;
} llc_XidRcv_t;

typedef struct {
    u8 DataQWithL3;
    u16 T200;         // tenths of a second, also T201
    u16 N201_U;
    u8 N200;
    u16 Vu, Vur;
    u32 RcvUIFrm;     // N(U) values received below V(UR): bit 31 is V(UR) - 1
    u32 RcvUIKey[32]; // of each recorded N(U) (at N(U) mod 32): its FCS octets and length, to tell a repeat
    u32 OcUIDwn, OcUIUp;
    u8 UnitDataReqQ;
    u8 RadioPrio, Throughput, RlcMode, Pfi;
    bool PM;
    llc_UCmd_t UCmd;
    Msg_t* SavMsg;
    llc_XidRcv_t* XidRcv;   // XidTab while a frame's XID field is negotiated, else NULL
    llc_XidRcv_t XidTab[LLC_NB_XID_TYPE];
    bool EstabXidRspWaited;
} llc_SigLlePar_t;

typedef struct {
    u32 Iov_I;
    u32 MU;           // octets; 0 = not managed
    u16 N201_I;
    u8 kD, kU;
    u16 Vs, Va, Vr;
    s32 B;
    u32 OcIDwn, OcIUp;
    u8 BusyCond;      // bit 0 own receiver busy, bit 1 peer busy
    u8 DataReqQ, TxL3PduQ, RxIFrmQ;
    u32* RxIFrmInd;   // RxIFrmBits in ABM, else NULL
    u32 RxIFrmBits[LLC_SACK_OCTETS / 4];
    u16 LastRxNs;
    u16 T201AssPar;   // bits 0-8 N(S) supervised, bit 9 for an I frame, bit 10 peer busy
    u8 BusyRetransNb;
    bool Reestab;
} llc_UsrLlePar_t;

typedef struct {
    llc_SigLlePar_t Sig;
    llc_UsrLlePar_t Usr;   // used on SAPIs 3, 5, 9, 11 only
} llc_LleCtx_t;

typedef struct {
    u32 SimIndex;
    Msg_t* RecMsg;
    Msg_t* OutMsg;
    const InEvtDsc_t* InEvtDsc;
    const OutEvtDsc_t* OutEvtDsc;
    bool KeepMsg;
    u8 RecFrmTyp;
    u8 LLC_FlowCtrl_State;
    u8 CurSapi;
    u8 GlbFlag;
    u8 LlcVersion;
    u32 Iov_UI;
    u32 CurTlli, OldTlli;
    u8 Kc[8];
    u8 CiphAlgo;      // 0 none, 1 to 3 GEA/1 to GEA/3
    u8 RlcQueueId;    // 255 until RLU announces it
    u32 RefusedFrames;   // frames RLU's queue refused (queue elements short): freed
    llc_LleCtx_t* CurLLE;
    llc_LleCtx_t* LLEsCtx[LLC_NB_SAPI];
} llc_Data_t;

extern llc_Data_t llc_Data[LLC_NB_SIM];
extern llc_Data_t* pLLCCtx;
extern llc_LleCtx_t llc_Sapi1Ctx[LLC_NB_SIM], llc_Sapi3Ctx[LLC_NB_SIM], llc_Sapi5Ctx[LLC_NB_SIM],
    llc_Sapi7Ctx[LLC_NB_SIM], llc_Sapi9Ctx[LLC_NB_SIM], llc_Sapi11Ctx[LLC_NB_SIM];
extern Fsm_t lle_Fsm[LLC_NB_SIM][LLC_NB_SAPI];
extern const sxs_TaskParse_t llc_TaskParse;

void llc_Init(void);
void llc_ParseMsg(void* Msg);
void llc_ParseSignal(u32* Evt);

// Index of a SAPI among the six (SAPI 1 -> 0 .. SAPI 11 -> 5), LLC_NB_SAPI for any other.
u8 llc_SapiIdx(u8 Sapi);

}
