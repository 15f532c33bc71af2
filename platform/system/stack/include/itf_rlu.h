// The RLC uplink's interface as LLC uses it: LLC appends whole frames (RLU_DATA_REQ) to the
// queue RLU announces with RLU_QUEUECREATE_IND and wakes RLU with RLU_QUEUEDATA_REQ.
#pragma once

#include "cs_types.h"

#define RLU_MBX 12
#define RR_MBX 3
#define API_MBX 10

#define RLU_DATA_REQ          0x000C0001u
#define RLU_QUEUECREATE_IND   0x000C0002u
#define RLU_QUEUEDATA_REQ     0x400C0003u   // event {id with the SIM bits, 0, 0, 0}
#define RLU_ULCONGEST_IND     0x000C0008u
#define RLU_SUSPEND_REQ       0x000C0009u
#define RLU_RESUME_REQ        0x000C000Au
#define RLU_PURGE_REQ         0x000C000Bu
#define MAC_NEW_TLLI_CNF      0x00030430u

#pragma pack(push, 1)
typedef struct { u8 Cause, Mode, Prio, Class, Pfi, PType, PAction, Ref; } rlu_DataReq_t;   // IlBody_t header
typedef struct { u8 QueueId; } rlu_QueueCreateInd_t;
typedef struct { u8 Status; } rlu_UlCongestInd_t;   // 1 congested, 0 released
typedef struct { u32 Tlli; } mac_NewTlliCnf_t;
#pragma pack(pop)
