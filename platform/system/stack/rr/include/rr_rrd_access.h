// The handlers of the connection machine for the circuit-switched access and the set-up of the
// dedicated channel: channel requests on the RACH, the answers on the CCCH, the layer-1
// connection and the SAPI 0 link with contention resolution, and the transitions shared by
// every state. Each handler works on the current SIM's context and returns the next state.
#pragma once

#include "cs_types.h"

extern "C" {

// Per SIM, once at the start of the task.
void rrd_Init(void);

// State entries.
u8 rrd_InitVoid(void);
u8 rrd_InitCond(void);

// Every state.
u8 rrdGene_TrsConReq(void);
u8 rrdGene_TrsT3122Exp(void);
u8 rrdGene_TrsReselGrant(void);
u8 rrdGene_TrsAbortReq(void);
u8 rrdGene_ConfliTrsConReq(void);

// VOID.
u8 rrgVoid_TrsConReq(void);
u8 rrdVoid_TrsAbortReq(void);

// WRSL.
u8 rrdWrsl_TrsConReq(void);

// ACCI (and ACCN for the channel requests).
u8 rrdAccI_TrsReselGrant(void);
u8 rrdAccI_TrsRachInd(void);
u8 rrdAccI_TrsImmAss(void);
u8 rrgAccI_TrsImmAssExt(void);
u8 rrdAccI_TrsImmAssRej(void);
u8 rrdAccI_TrsT3126Exp(void);
u8 rrdAccI_TrsAbortReq(void);

// WCNI.
u8 rrgWcnI_TrsL1ConnectCnf(void);
u8 rrgWcnI_TrsLapEstablishCnf(void);
u8 rrgWcnI_TrsLapEstablishFailInd(void);
u8 rrgWcnI_TrsL1ErrorInd(void);
u8 rrgWcnI_TrsLapReconnectFailInd(void);
u8 rrg_Wcni_TrsDataReq(void);

// Channel request value and random bits of an establishment cause row with the cell's NECI.
typedef struct {
    u8 Cause;   // the channel request with its random bits 0
    u8 Size;    // random bits
} rrd_RachCause_t;
extern const rrd_RachCause_t rrd_RachCause[13][2];

// Access classes: the SIM's against the cell's two access-control octets.
BOOL rrd_SimAccCtrlOK(const u8* Ac);
BOOL rrd_IsSAccClassOK(u8 Ac0);
// The serving cell admits the current establishment cause.
BOOL rrg_AccCtrlOK(void);

// Sends the channel requests for the current cause; RachType becomes IdleType of L1_RACHON_REQ.
// FALSE when layer 1 could not be asked (no memory): nothing was started.
BOOL rrd_StartRach(u8 RachType);
// The channel requests stopped at layer 1 when they run (RACH or PRACH); the access record kept.
void rrd_RachOff(void);
// Ends the channel requests and starts the access timer.
void rrd_EndRach(void);
// A new access record of Type; FALSE when no memory is left.
BOOL rrd_InitAccess(u8 Type);
// Asks the cell machine for a reselection with Cause.
BOOL rrd_RequestResel(u8 Cause);

}
