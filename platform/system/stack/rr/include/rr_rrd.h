// The connection machine rrd_FSM of each SIM: its states, the state list every rrd_Fsm runs on,
// the bodies of the messages it exchanges with MM and with RR's other machines, and the
// operations on the connection data that the access and dedicated-mode handlers share.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "itf_l1.h"
#include "rr_ctx.h"

// States; handlers return them with FSM_RETRIEVE on a change.
enum : u8 {
    RRD_GENE,   // transitions valid in every state
    RRD_VOID,   // no connection
    RRD_ACCI,   // access on the CCCH
    RRD_WCNI,   // waiting for the initial connection: layer 1, then LAPDm
    RRD_COND,   // connected: dedicated mode or packet transfer
    RRD_WCNN,   // waiting for a new connection: assignment or handover
    RRD_ACCN,   // packet access with a new request
    RRD_WRSL,   // waiting for the result of a reselection the network ordered
    RRD_WRLS,   // waiting for the LAPDm release
    RRD_STATE_NB
};
#define RRD_TO(state) static_cast<u8>((state) | FSM_RETRIEVE)

extern "C" {

extern const FsmState_t rrd_FSM[RRD_STATE_NB];

// RR_CONNECT_REQ: an IlBody_t whose header holds the cause and whose data is the initial
// layer-3 message.
typedef struct {
    u8 Cause;              // RRD_EST_ row, RRD_EST_RESELECT or RRD_EST_REESTABLISH
} rr_ConnectReq_t;
// RR_RELEASE_IND to MM.
typedef struct {
    u8 Cause;              // RRD_REL_ value
    u8 GprsResume;         // 0 none, 1 GPRS to be resumed, 2 resumed by the network
    u8 UplinkLost;         // 1: a message MM gave after the network's CHANNEL RELEASE was not sent
} rr_ReleaseInd_t;
// RR_ABORT_REQ from MM (may come without body).
typedef struct {
    u8 Domain;             // 1 the circuit-switched machine, 2 GMM after a detach
} rr_AbortReq_t;
// RR_L1CON_IND, RR_L1NOTCON_IND and RR_RESEL_REQ that RR posts to itself.
// What layer 1 holds a connection for (RR_L1CON_IND's ConnState, RR's L1ConnState): none, an
// access (on the RACH or a packet channel, circuit-switched or packet), a dedicated channel, a
// packet transfer.
enum : u8 { RR_L1_NOT_CONNECTED = 0, RR_L1_ACCESS = 1, RR_L1_DEDICATED = 2, RR_L1_PACKET_TRANSFER = 3 };
typedef struct { u8 ConnState; } rr_L1ConInd_t;   // RR_L1_ACCESS, RR_L1_DEDICATED, RR_L1_PACKET_TRANSFER
typedef struct { u8 WithSysInfo; } rr_L1NotConInd_t;
typedef struct { u8 ReselCause; } rr_ReselReq_t;
// RR_PCCO_RESULT from the cell machine: how the cell change of a cell change order went.
typedef struct {
    u8 Result;             // RR_PCCO_ value
    u8 TargetBsic;
    u16 TargetArfcn;
} rr_PccoResult_t;
#define RR_PCCO_ON_TARGET      0   // camped on the order's cell: the access waits there
#define RR_PCCO_TARGET_FAILED  1   // the order's cell is not usable: back to the old one (T3176)
#define RR_PCCO_TARGET_ENDS    2   // camped on the order's cell, which ends the order: new accesses
#define RR_PCCO_BACK_FAILED    3   // back on the old cell: PACKET CELL CHANGE FAILURE owed there
#define RR_PCCO_BACK_QUIET     4   // back on the old cell, nothing owed

// Establishment causes of RR_CONNECT_REQ: the rows of the channel request table, and two more.
#define RRD_EST_EMERGENCY      0
#define RRD_EST_REEST_TCHH     1
#define RRD_EST_REEST_TCHF     2
#define RRD_EST_LOCUP          10
#define RRD_EST_PS_ONE_PHASE   11
#define RRD_EST_PS_SINGLE_BLK  12
#define RRD_EST_ROWS           13
#define RRD_EST_RESELECT       13   // a cell reselection instead of an access
#define RRD_EST_REESTABLISH    14   // call re-establishment: row 1 or 2 by the last channel
#define RRD_NO_CAUSE           0xFF

// Causes of RR_RELEASE_IND.
#define RRD_REL_NORMAL         0    // abort or normal end
#define RRD_REL_BARRED         1    // access class barred
#define RRD_REL_REJECTED       2    // access rejected
#define RRD_REL_NO_ANSWER      3    // no answer to the channel requests, or serving cell lost
#define RRD_REL_BAD_ASSIGNMENT 4    // assignment not usable, or the connection failed
#define RRD_REL_NO_CELL        5    // no usable serving cell, reselection, the other SIM
#define RRD_REL_BUSY           6    // connection request in a busy state

// Layer-1 channel types.
#define RRG_CHAN_TCHF   0x81
#define RRG_CHAN_TCHH   0x82
#define RRG_CHAN_SDCCH4 0x43
#define RRG_CHAN_SDCCH8 0x44

// Reduced frame number (frame number modulo 42432) of a starting time or request reference
// {T1' (T1 mod 32), T3, T2}.
u16 rrd_AiTime2Rfn(u8 T1, u8 T3, u8 T2);
// TRUE when one of the last channel requests of the running access sent Info in frame Rfn.
BOOL rrd_IsRachSent(u16 Info, u16 Rfn);

// Sends RR_RELEASE_IND with Cause to MM (GPRS resumption from GprsNwkStatus, which is then
// cleared), then RR_CHANMODE_IND 255 to CC.
void rrg_SndMmRelInd(u8 Cause);
// RR_L1CON_IND {ConnState} and RR_L1NOTCON_IND {0} to RR itself; both set L1ConnState.
void rrd_SndRrCon(u8 ConnState);
void rrd_SndRrNotCon(void);
// Ends the access running: timers and RACH off, RR_RELEASE_IND MmCause to MM, RR_L1NOTCON_IND,
// access record and initial message freed.
void rrd_EndRrAccess(u8 MmCause);
// Ends the connection: LAPDm released locally and layer 1 released when a connection exists,
// RR_RELEASE_IND MmCause to MM, access and initial message freed. The result is VOID's.
u8 rrg_EndRrConnection(u8 MmCause);
// Releases layer 1 (L1_RELEASE_REQ) and frees both connection records.
void rrg_L1Release(void);
// Frees a connection record.
void rrd_GiveUpL1Con(rrd_L1Con_t** Con);
// LAPDm channel of SAPI index Sapi on a layer-1 channel type.
u8 rrg_LapSapiChan(u8 Sapi, u8 ChanType);
// Layer-1 channel type of a Channel Description's 5-bit type and TDMA offset field, and the
// offset; 0 for a type layer 1 cannot be given (RrNwCause then 2).
u8 rrg_DecChanType(u8 ChType, u8* TdmaOffset);
// A sorted list of the carriers a Mobile Allocation IE (Len octets) selects from the cell
// allocation; the count, or -1 with RrNwCause set (101 without a cell allocation, 95 when the
// allocation selects nothing or names carriers the cell allocation lacks).
s16 rrg_DecMa(const u8* Ma, u8 Len, u16* Dst);
// TRUE when every ARFCN is in a supported band and in the band of the first; else RrNwCause 10.
BOOL rrd_FrqListOk(const u16* List, u8 Nb);
// Layer-1 cell options of the serving cell for a channel type.
void rrg_PutCellOptions(l1_CellOpt_t* Opt, u8 ChanType);
// RR_CHANMODE_IND with a layer-1 channel mode to CC and, unless it is 255 (no channel), with the
// stack interface's bit for it to the stack interface task.
void rrg_SndChanModeInd(u8 L1ChanMode);
// Stamps N(SD) into the message type octet of an MM, CC or SS message (Pd 5, 3, 11) and counts
// V_SD on; other messages are left alone.
void rrg_UpdateNV_SD(u8 Pd, u8* MessageType);
// Frees the connection's initial message (left to the event's end when it is the current one).
void rrd_FreeL3InitMsg(void);

}
