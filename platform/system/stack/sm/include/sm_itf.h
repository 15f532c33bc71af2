// What session management exchanges with the framework (through the stack interface task) and
// with GMM: identifiers, and the bodies not shared with the air-message coders.
#pragma once

#include "cs_types.h"
#include "itf_mm.h"
#include "sm_api.h"

struct Msg_t;

#define SM_PDP_CTXACTIVATE_REQ    0x000F0009u
#define SM_PDP_CTXMODIFY_REQ      0x000F000Au
#define SM_PDP_CTXMODIFY_ACC      0x000F000Bu
#define SM_PDP_CTXDEACTIVATE_REQ  0x000F000Cu
#define SM_PDP_SETMINQOS_REQ      0x000F000Du
#define SM_PDP_CTXACTIVATE_CNF    0x000F000Eu
#define SM_PDP_CTXSMINDEX_IND     0x000F000Fu
#define SM_PDP_CTXACTIVATE_REJ    0x000F0010u
#define SM_PDP_CTXACTIVATE_IND    0x000F0011u
#define SM_PDP_CTXMODIFY_CNF      0x000F0012u
#define SM_PDP_CTXMODIFY_REJ      0x000F0013u
#define SM_PDP_CTXMODIFY_IND      0x000F0014u
#define SM_PDP_CTXDEACTIVATE_IND  0x000F0015u
#define SM_PDP_CTXDEACTIVATE_CNF  0x000F0016u

// Timers: base + NSAPI index, the SIM index in bits 29 and 31.
#define SM_T3380                  0x400F8080u
#define SM_T3381                  0x400F8090u
#define SM_T3390                  0x400F80A0u
// Bounds the wait for SNDCP or the framework in the states that have no procedure timer.
#define SM_TGUARD                 0x400F80B0u

#define SM_MM_MBX 5
#define SM_API_MBX 10

#pragma pack(push, 1)
struct api_PdpCtxModifyAcc_t { u8 SmIndex; };
struct api_PdpCtxDeactivateReq_t { u8 SmIndex, Cause; };
struct api_PdpCtxDeactivateCnf_t { u8 SmIndex; };
struct api_PdpCtxSmIndexInd_t { u8 SmIndex, NSapi; };
#pragma pack(pop)

// Head room in front of an SM message in MMP_DATA_REQ, for the lower layers' headers.
#define SM_MMP_HEAD_ROOM 41
