// SNDCP's service access points: the framework's N-PDUs (by queue up, by message down, through
// the stack interface task) and session management's activation, deactivation and modification
// of NSAPIs.
#pragma once

#include "cs_types.h"
#include "itf_mm.h"

#define SND_MBX 16
#define SM_MBX 15

#define SND_DATA_REQ          0x00100001u   // queued on the SIM's SNDCP queue
#define SND_DATA_IND          0x00100002u
#define SND_QUEUECREATE_IND   0x00100003u
#define SND_QUEUEDATA_REQ     0x40100004u   // event

#define SM_ACTIVATE_IND       0x000F0000u
#define SM_ACTIVATE_RSP       0x000F0001u
#define SM_DEACTIVATE_IND     0x000F0002u
#define SM_DEACTIVATE_RSP     0x000F0003u
#define SM_MODIFY_IND         0x000F0004u
#define SM_MODIFY_RSP         0x000F0005u
#define SM_STATUS_REQ         0x000F0006u

#pragma pack(push, 1)
// IlBody_t header of SND_DATA_REQ and SND_DATA_IND: Mode 0 acknowledged, else unacknowledged.
typedef struct { u8 NSAPI; u8 Mode; } snd_Ctrl_t;
typedef struct { u8 QueueId; } snd_QueueCreateInd_t;
typedef struct { u8 NSapi, DataComp, HeaderComp, QoS[2], Pfi, Sapi, RadioPrio; } sm_ActivateInd_t;
typedef struct { u8 NSapi, Status; } sm_ActivateRsp_t;
typedef struct { u8 NSapi; } sm_DeactivateInd_t;
typedef struct { u8 NSapi; } sm_DeactivateRsp_t;
typedef struct { u8 NSapi, QoS[2], Pfi, Sapi, Local, RadioPrio; } sm_ModifyInd_t;
typedef struct { u8 NSapi, Status; } sm_ModifyRsp_t;
typedef struct { u8 NSapi, Cause; } sm_StatusReq_t;
#pragma pack(pop)
