// RR in dedicated mode on a circuit-switched channel: the upper layers' messages over LAPDm,
// ciphering, classmark sending, channel mode modify, assignment and handover with the return to
// the old channel, frequency redefinition, GPRS suspension, channel release, radio link
// failure, SYSTEM INFORMATION TYPE 6, the test loops and the black list of cells where packet
// access failed. The handlers run on the connection machine of the current SIM (pRRCtx) and
// return the machine's next state.
#pragma once

#include "cod_rr_ies.h"
#include "cs_types.h"
#include "itf_l1.h"
#include "rr_ctx.h"
#include "rr_rrd.h"

// HoType of l1_ConnectReq_t.
#define RRG_HO_IMM_ASS   0
#define RRG_HO_ASSIGN    1
#define RRG_HO_NON_SYNC  2
#define RRG_HO_PRE_SYNC  3
#define RRG_HO_PSEUDO    4
#define RRG_HO_SYNC      5
#define RRG_HO_OLD_CHAN  6

// RR causes of the failure answers.
#define RRG_CAUSE_UNACCEPTABLE   2
#define RRG_CAUSE_TA_RANGE       8
#define RRG_CAUSE_MODE           9
#define RRG_CAUSE_FREQUENCY      10
#define RRG_CAUSE_SEMANTIC       95
#define RRG_CAUSE_NO_CA          101
#define RRG_CAUSE_PROTOCOL       111

// T3124 of a non-synchronised handover, in ticks: 675 ms to an SDCCH, 320 ms otherwise.
#define RRG_T3124_SDCCH 11059u
#define RRG_T3124_OTHER 5242u
// How long a cell stays on the black list: 2 hours.
#define RR_BLACK_LIST_TICKS 117964800u

// GprsNwkStatus values the dedicated procedures set and read.
#define RRG_GPRS_RESUME_OK   2
#define RRG_GPRS_RESUME_FAIL 1
#define RRG_GPRS_SUSPENDED   4

extern "C" {

// ---- Shared operations on the connection ----

// A frequency channel sequence's ARFCNs into Dst (RR_MAX_FRQ); their count.
u16 rrg_DecFrqChnSeq(u16* Dst, const c_TFrqChnSeq* Seq);
// A MultiRate configuration IE's value (Len octets) into Cfg for a channel type; FALSE with
// RrNwCause 2 when it cannot be used.
BOOL rrg_DecAMRCfg(l1_AMRCfg_t* Cfg, const u8* Val, u8 Len, u8 ChanType);
// The layer-1 channel mode's ApiChanMode bit, 0 when the mode is not one RR knows.
u8 rrg_ApiChanMode(u8 L1ChanMode);

// A new connection record (CxType 1) with its frequency parameters in place, or NULL.
rrd_L1Con_t* rrg_NewL1Con(void);
// The cell allocation a handover saved in the connection record is in force again.
void rrg_RestoreCa(rrd_L1Con_t* Con);
// The new connection of a received ASSIGNMENT or HANDOVER COMMAND, or NULL with RrNwCause.
rrd_L1Con_t* rrg_PrepAssCmd(void);
rrd_L1Con_t* rrg_PrepHovCmd(void);
// The frequency parameters of a FREQUENCY REDEFINITION (its cell channel description, when it
// has one, becomes the cell allocation); FALSE with RrNwCause when they do not decode whole.
BOOL rrg_FrqRedefParam(l1_FreqParam_t* Fp, const struct c_FRQ_RDF* M);
// Sends L1_CONNECT_REQ for a connection.
void rrg_SndL1ConnectReq(const rrd_L1Con_t* Con);
// The frequency parameter set FrqParIdx of the connection in use becomes current.
void rrg_SetCurrFrqParam(rrd_L1Con_t* Con, u8 FrqParIdx);

// Messages to LAPDm.
void rrg_LapSuspend(void);
void rrg_LapResume(void);
void rrg_LapReconnect(void);
void rrg_LapRelease(u8 Sapi, BOOL Normal);
// Sends an upper layer's RR_DATA_REQ (the received block) as LAP_DATA_REQ on a SAPI index.
void rrg_ForwardDataReq(Msg_t* Msg, u8 Sapi, u8 Pd);

// Once the SAPI 0 link of a new connection is up: the early classmark and, with GPRS attached,
// GPRS SUSPENSION REQUEST.
void rrg_Sapi0Established(void);
// RR messages on SAPI 0.
void rrg_SndCmChange(void);
void rrg_SuspendGprs(void);
void rrg_SndHovFailure(void);
void rrg_SndAssFailure(void);

// Ends a packet connection abnormally (the dedicated machine's view of a packet release).
u8 rrg_EndPacketConnection(void);

// ---- Handlers of COND ----
u8 rrgCond_TrsL1ErrorInd(void);
u8 rrgCond_TrsAssCmd(void);
u8 rrgCond_TrsHovCmd(void);
u8 rrgCond_TrsChanRel(void);
u8 rrgCond_TrsDataReq(void);
u8 rrg_TrsL3DataInd(void);
u8 rrgCond_TrsKcInd(void);
u8 rrgCond_TrsCipModCmd(void);
u8 rrgCond_TrsChnMod(void);
u8 rrgCond_TrsLapReleaseInd(void);
u8 rrg_TrsSysInf6(void);
u8 rrgCond_TrsCloseTchLoop(void);
u8 rrgCond_TrsOpenTchLoop(void);
u8 rrgCond_TrsTestInterface(void);
u8 rrgCond_TrsCmkEnq(void);
u8 rrgCond_TrsLapEstablishCnf(void);
u8 rrg_TrsLapEstablishInd(void);
u8 rrgCond_TrsFrqRdf(void);
u8 rrgCond_TrsFrqRdfCnf(void);

// ---- Handlers of WCNN ----
u8 rrgWcnN_TrsL1ConnectCnf(void);
u8 rrgWcnN_TrsPhyInfo(void);
u8 rrgWcnN_TrsLapResumeCnf(void);
u8 rrgWcnN_TrsDataReq(void);
u8 rrgWcnN_TrsL1ErrorInd(void);
u8 rrgWcnN_ResumeInitial(void);
u8 rrgWcnN_TrsLapReleaseInd(void);

// ---- Handlers of WCNI back on the old channel ----
u8 rrgWcnI_TrsOldChanCnf(void);
u8 rrgWcnI_TrsLapReconnectCnf(void);

// ---- Handlers of WRLS ----
u8 rrgWrls_TrsLapReleaseInd(void);
u8 rrgWrls_TrsL1ErrorInd(void);
u8 rrgWrls_TrsDataReq(void);

// ---- Entering COND: the black list forgets the serving cell ----
void rrg_CondBlackListUpdate(void);

// ---- Black list ----
void rr_Insert2BlackArfcnlist(u16 Arfcn, u8 Bsic, const u8* Lai);
BOOL rr_BeInBlackArfcnlist(u16 Arfcn, u8 Bsic, const u8* Lai);
// RR_BLACK_ARFCN_LIST_EXP: the entry of the timer's position is cleared.
void rr_BlackArfcnListExp(void);
}
