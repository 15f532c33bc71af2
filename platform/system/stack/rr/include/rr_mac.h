// The GPRS MAC inside the "RR" task: radio blocks of the packet data channels and the PBCCH
// sorted into data (to RLD) and control (filtered, reassembled, to RR and MM), polls answered,
// contention resolution tracked, and layer 1's transmit queues fed with RLU's data blocks, RLD's
// acknowledgements and RR's own control messages. It has no machine: its handlers run from RR's
// descriptor table on mac_Data_t of the current SIM.
#pragma once

#include "cs_types.h"
#include "itf_rlu.h"   // mac_NewTlliCnf_t
#include "rr_ctx.h"

#define MAC_BLOCK_OCTETS 23
#define MAC_PADDING 0x2Bu
#define MAC_RFN_MODULUS 42432u

// L1_PS_DATA_REQ Format and Flags.
#define MAC_FMT_NORMAL 1
#define MAC_FMT_AB8    2
#define MAC_FMT_AB11   3
#define MAC_PS_ACK       0x01u   // acknowledgement or uplink request
#define MAC_PS_DLACK     0x02u   // PACKET DOWNLINK ACK/NACK
#define MAC_PS_SEGMENTS  0x04u   // the acknowledgement reports segment reception
#define MAC_PS_END_UL    0x08u   // the response ends the uplink TBF
#define MAC_PS_END_DL    0x10u   // the response ends the downlink TBF
#define MAC_PS_REPLACE   0x20u   // replaces the block queued for the same frame and timeslot
#define MAC_PS_ASSIGN    0x80u   // answers a downlink assignment or a timeslot reconfiguration

// mac_SdBlock's BlockType.
#define MAC_BLK_POLLED  0
#define MAC_BLK_DATA    1
#define MAC_BLK_CONTROL 2

// RLC/MAC downlink message types the MAC looks at (TS 44.060 11.2.0.1).
#define MAC_MT_PCCO        0x01
#define MAC_MT_PDL_ASS     0x02
#define MAC_MT_PMO         0x03
#define MAC_MT_POLL_REQ    0x04
#define MAC_MT_PPC_TA      0x05
#define MAC_MT_PQUE_NOTIF  0x06
#define MAC_MT_PTS_RECONF  0x07
#define MAC_MT_PTBF_REL    0x08
#define MAC_MT_PUL_ACKNACK 0x09
#define MAC_MT_PUL_ASS     0x0A
#define MAC_MT_PACC_REJ    0x21
#define MAC_MT_PPAGING     0x22
#define MAC_MT_PDL_DUMMY   0x25

// The last L1_CHN_QUALITY_IND and the MAC's answer to a poll.
typedef struct {
    u32 EmissionDate;   // frame number of the polled slot
    u8 FormatSce;       // 1 a normal block, 2 the cell's acknowledgement format
    u8 Info;            // PollingStatus to report
    u8 TN;
} mac_PCtrlAck_t;

// MAC_PULACKNACK_IND: this header, and the decoded c_PUplinkAckNack in the data area.
typedef struct {
    u8 BlkIndex;
    u8 Pad;
    u16 Pad2;
    u32 Timestamp;
} mac_PUlAckNackInd_t;

typedef struct { u8 TQI[2]; } mac_PQueNotif_t;
typedef struct { u32 WaitTime; } mac_AccRej_t;      // milliseconds
typedef struct { u32 NewTlli; } mac_NewTlliInd_t;
typedef struct { u8 Prioritary; } mac_RrDataReq_t;

#ifdef __cplusplus
extern "C" {
#endif

// The MAC data of the current SIM at RR's start: no TFI, no TLLI, nothing queued.
void mac_Init(void);

// Handlers of RR's descriptor table, on the received message of the current SIM.
void mac_L1PDchInd(void);
void mac_L1PBcchInd(void);
void mac_L1ChnQualInd(void);
void mac_UlDataReq(void);
void mac_DlAckReq(void);
void mac_PurgeDQReq(void);
void mac_RrDataReq(void);
void mac_NewTlliInd(void);
void mac_NewTlliCnf(void);
void mac_T3200Exp(void);
// Called by the connection machine when contention resolution fails or succeeds.
void mac_ContResFailed(void);
void mac_ContResSuccess(void);
// T3166 expiry: a failed contention resolution while one runs, otherwise a stale timer.
void mac_T3166Exp(void);
// The uplink TBF is released: its contention resolution, if one ran, ends with it.
void mac_EndContRes(void);

// The frame of the uplink block answering a block of frame Fn that carried RRBP Rrbp.
u32 mac_PollFrame(u32 Fn, u8 Rrbp);
// A PACKET CONTROL ACKNOWLEDGEMENT for the polled slot, or NULL when a block already queued for
// that slot must not be replaced (or no block could be had).
Msg_t* mac_PrepPCtrlAck(const mac_PCtrlAck_t* Cfg);
// Hands a block to layer 1: polled (MAC_BLK_POLLED), data or control.
void mac_SdBlock(Msg_t* Msg, u8 CS, u8 BlockType);
// L1_PS_DATA_IND: RR's reference of the polled block with this Index is dropped, its MAC_PS_
// flags given in Flags (when not NULL); FALSE when none is held.
BOOL mac_RemovePolled(u8 Index, u8* Flags);
// Drops every polled block carrying a PACKET DOWNLINK ACK/NACK.
void mac_RemovePolledDlAcks(void);
// Every polled block RR holds dropped (a release).
void mac_PurgePollQ(void);
// Every kept first segment freed, every T3200 stopped.
void mac_PurgeCtrlQ(void);
// The contention-resolution TLLI: the one the access runs with.
u32 mac_ContResTlli(void);

// Pads a control message of Bits bits at Block[1..] to one radio block: the last partial octet
// keeps its used bits, the rest is 0x2B; octet 0 is the MAC header. FALSE, and the block left
// as it was, when the message does not fit one block.
BOOL mac_FinishEncBlock(u8* Block, u16 Bits);

#ifdef __cplusplus
}
#endif
