// The procedure manager: every piece of framework work that spans more than one message is a
// procedure object of a service and a SIM. A request registers one in the caller's task; the
// scheduler in the framework task files it, starts it, routes the stack's messages and the
// framework timers to it, and promotes the next waiting procedure when it is released. It also
// hands out the application's transaction numbers (UTIs).
#pragma once

#include "cfw_types.h"

// Services (the first argument of CFW_RegisterAo); control block = service x 2 + SIM.
#define CFW_NW_SRV_ID        0u
#define CFW_SIM_SRV_ID       1u
#define CFW_CC_SRV_ID        2u
#define CFW_SS_SRV_ID        3u
#define CFW_SMS_MO_SRV_ID    4u
#define CFW_SMS_MT_SRV_ID    5u
#define CFW_SMS_CB_ID        6u
#define CFW_GPRS_SRV_ID      7u
#define CFW_PBK_SRV_ID       8u     // has no procedures
#define CFW_EMOD_SRV_ID      9u
#define CFW_APP_SRV_ID       10u    // general: flight mode, SMS parameters, internal work
#define CFW_TIMER_SRV_ID     11u    // scheduler class of framework timers; no control block
#define CFW_MAX_SRV_ID       CFW_APP_SRV_ID
#define CFW_AO_CB_COUNT      22u

// nProcCode between a procedure and the scheduler.
#define CFW_AO_PROC_CODE_CONTINUE     2u   // run me (start or continue)
#define CFW_AO_PROC_CODE_CONSUMED     4u   // I take this event: offer it to nobody else
#define CFW_AO_PROC_CODE_NOT_CONSUMED 8u   // pass it on to the next procedure

// AO_State values the manager sets.
#define CFW_AO_STATE_FILED   0u    // active or special
#define CFW_AO_STATE_READY   1u    // waiting in the ready queue

// CFW_GetAoHandle: any state.
#define CFW_AO_ANY_STATE     0xFFFFu

// The trigger message to the framework task: body = a procedure handle.
#define CFW_AO_TRIGGER_MSG   0x000AFF00u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AO_CONTENT AO_CONTENT;

// Registration and release (any task). The object is filed by the scheduler when its first
// trigger arrives.
HAO CFW_RegisterAo(UINT32 nServiceId, PVOID pUserData, PFN_AO_PORC pfnAoProc, CFW_SIM_ID nSimID);
// Mode 2 sets bits 0-7 of the transaction word; other modes the UTI (bits 8-23).
UINT32 CFW_SetUTI(HAO hAO, UINT16 nUTI, UINT8 mode);
// Stores the code; CFW_AO_PROC_CODE_CONTINUE on a procedure not in the ready queue triggers the
// scheduler.
UINT32 CFW_SetAoProcCode(HAO hAO, UINT32 nProcCode);
UINT32 CFW_AoTriggerTaskSch(HAO* pAOC);
UINT32 CFW_SetSpecialAo(HAO hAO);
// Releases the UTI, unlinks the procedure, frees its user data and the object, and promotes the
// next waiting procedure of the service.
UINT32 CFW_UnRegisterAO(UINT32 nServiceId, HANDLE hAo);
UINT32 CFW_RegisterCreateAoProc(UINT32 nEventId, PFN_EV_IND_TRIGGER_PORC pfnProc);
UINT32 CFW_RegSysDefaultProc(PFN_CFW_DEFAULT_PROC pfnProc);
UINT32 CFW_AoInit(void);
UINT32 CFW_SetServiceId(UINT32 nServiceId);

// Accessors: ERR_CFW_INVALID_HANDLE for a handle that names no live procedure.
UINT32 CFW_GetAoState(HAO hAO);
UINT32 CFW_SetAoState(HAO hAO, UINT32 nState);
PVOID CFW_GetAoUserData(HAO hAO);
UINT32 CFW_GetUTI(HAO hAO, UINT32* pUTI);
UINT32 CFW_GetUsingUTI(HAO hAO, UINT8* pUTI);
UINT32 CFW_GetSimID(HAO hAO, CFW_SIM_ID* pSimId);
// The transaction word of a procedure's events: its UTI word (UTI and sub-identifier) with its
// SIM in bits 24-31; 0 for a handle that names no live procedure.
UINT32 CFW_GetAoEventTrans(HAO hAO);

// Lookups. nSimID CFW_SIM_COUNT sums both SIMs.
UINT8 CFW_GetAoCount(UINT32 nServiceId, CFW_SIM_ID nSimID);
HAO CFW_GetAoHandle(UINT8 nIndex, UINT32 nState, UINT32 nServiceId, CFW_SIM_ID nSimID);
UINT32 CFW_IsFreeUTI(UINT16 nUTI, UINT32 nServiceId);

// The application's UTIs: the lowest free one from 32 to 255.
UINT32 CFW_GetFreeUTI(UINT32 nServiceId, UINT8* pUTI);
UINT32 CFW_RelaseUsingUTI(UINT32 nServiceId, UINT8 UTI);

// One scheduler pass over a message block or a 4-word event of the framework task.
UINT32 CFW_AoScheduler(PVOID pMsg);

#ifdef __cplusplus
}
#endif
