// Session management as the "SM" task for both SIMs: per SIM one context record and one state
// machine per NSAPI (5..15), the transaction identifiers shared by the two SIMs, and the routing
// of the framework's requests, SNDCP's answers, GMM's indications, the network's SM messages and
// the procedure timers to the context each one concerns.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "sm_ctx.h"
#include "sm_itf.h"
#include "sxs_task.h"

#define SM_NB_SIM 2
#define SM_NB_NSAPI 11   // NSAPIs 5..15
#define SM_SAVE_MBX 27
#define SM_NO_NSAPI_IDX 15   // a lookup found no context
#define SM_TI_FREE 0xF

extern "C" {

enum : u8 { sm_Gene, sm_PdpInactive, sm_WaitMmpCtxActivateAcc, sm_WaitSmActivateRsp, sm_WaitMmpCtxModifyAcc,
            sm_WaitSmModifyRsp, sm_PdpActive, sm_WaitMmpCtxDeactivateAcc, sm_WaitSmDeactivateRsp,
            sm_WaitApiModifyAcc, SM_NB_STATE };

typedef struct {
    u32 nCurSimId;
    Msg_t* RecMsg;
    Msg_t* OutMsg;
    const InEvtDsc_t* InEvtDsc;
    const OutEvtDsc_t* OEvtDsc;
    bool KeepMsg;
    u8 NSapiIdx;
    bool TiExtMechanism;
    PdpCtx_t* PtPdpCtx[SM_NB_NSAPI];
    Msg_t* StoredSmPdpCtxActivateReq;
    // The SM message under processing, after its message type: first..last (first is last + 1
    // for an empty body).
    const u8* AirFirst;
    const u8* AirLast;
} sm_Data_t;

extern sm_Data_t sm_Data[SM_NB_SIM];
extern sm_Data_t* psm_Data;
extern Fsm_t sm_Fsm[SM_NB_SIM][SM_NB_NSAPI];
// One table of 256 nibbles indexed by SmIndex: the first 64 bytes the TIs the mobile allocated,
// the next 64 those of the network. A nibble holds the NSAPI index using the TI, or 0xF.
extern u8 sm_TabOrgTI[128];
extern const sxs_TaskParse_t sm_TaskParse;

void sm_Init(void);
void sm_ParseMsg(void* Msg);
void sm_ParseSignal(u32* Evt);

}
