// The "RLU" task's interface, the uplink half of RLC. LLC appends whole frames (RLU_DATA_REQ) to
// the queue RLU announces with RLU_QUEUECREATE_IND and wakes RLU with RLU_QUEUEDATA_REQ; GMM
// runs the READY timer and the test modes through it; RR's MAC opens and closes the uplink TBF
// and carries its blocks (itf_mac.h).
#pragma once

#include "cs_types.h"
#include "itf_mac.h"

#define RLU_MBX 12
#define RR_MBX 3
#define API_MBX 10

#define RLU_DATA_REQ          0x000C0001u
#define RLU_QUEUECREATE_IND   0x000C0002u
#define RLU_QUEUEDATA_REQ     0x400C0003u   // event {id with the SIM bits, 0, 0, 0}
#define RLU_TESTMODE_REQ      0x000C0004u
#define RLU_TREADY_REQ        0x000C0005u
#define RLU_TREADY_IND        0x000C0006u
#define RLU_SYNCH_IND         0x000C0007u
#define RLU_ULCONGEST_IND     0x000C0008u
#define RLU_SUSPEND_REQ       0x000C0009u
#define RLU_RESUME_REQ        0x000C000Au
#define RLU_PURGE_REQ         0x000C000Bu
#define MAC_NEW_TLLI_CNF      0x00030430u

// The frame's cause for the TBF (bit 7, an XID command, is not part of it).
#define RLU_CAUSE_USER_DATA     0
#define RLU_CAUSE_PAGE_RESPONSE 1
#define RLU_CAUSE_CELL_UPDATE   2
#define RLU_CAUSE_MM_SIGNALLING 3
// PAction bits: start the READY timer once sent; report to MM once sent; once acknowledged.
#define RLU_PACTION_TREADY      0x01u
#define RLU_PACTION_SYNCH_TX    0x02u
#define RLU_PACTION_SYNCH_ACK   0x04u
// What RLU_SYNCH_IND reports of the frame: all its blocks transmitted, all acknowledged, or the
// frame deleted before either (a released TBF, a cell change); a deleted frame never reached the
// network.
enum : u8 { RLU_SYNCH_SENT = 0, RLU_SYNCH_ACKED = 1, RLU_SYNCH_DELETED = 2 };

#pragma pack(push, 1)
typedef struct { u8 Cause, Mode, Prio, Class, Pfi, PType, PAction, Ref; } rlu_DataReq_t;   // IlBody_t header
typedef struct { u8 QueueId; } rlu_QueueCreateInd_t;
typedef struct { u8 Status; } rlu_UlCongestInd_t;   // 1 congested, 0 released
typedef struct { u32 Tlli; } mac_NewTlliCnf_t;
typedef struct { u16 PduNumber; u8 Mode; u8 DlTsOff; } rlu_TestModeReq_t;
typedef struct { u8 Status; } rlu_TReadyInd_t;      // 0 started, 1 expired
// Ref: the frame's; Outcome: RLU_SYNCH_. A report of the reference alone (one octet) is one of a
// transmission.
typedef struct { u8 Ref; u8 Outcome; } rlu_SynchInd_t;
#pragma pack(pop)

// Cmd bit 0: take TActive and TValue; bit 1: stop the running timer.
typedef struct {
    u8 Cmd;
    u8 TActive;
    u8 Pad[2];
    u32 TValue;   // kernel ticks
} rlu_TReadyReq_t;
