// The host's remote control and the records the kernel sends on the host link. Records are
// little-endian and packed as the host tools read them.
#pragma once

#include "cs_types.h"

// Record types (flows of the host link).
#define SXS_SPY_RECORD          0
#define SXS_TRACE_RECORD        128
#define SXS_DUMP_RECORD         129
#define SXS_RPC_RSP_RECORD      130
#define SXS_RMT_MBX_RECORD      138
#define SXS_RMT_INIT_RECORD     140

// Remote commands from the host.
#define SXS_RMT_POST            130
#define SXS_RMT_READ            132
#define SXS_RMT_WRITE           133
#define SXS_RMT_TRACE_LEVEL     134
#define SXS_RMT_CALL            135
#define SXS_RMT_MESSAGE         138
#define SXS_RMT_RESTART         139
#define SXS_RMT_INIT            140
#define SXS_RMT_TRACE_ONLY      147

// Post: the first word.
#define SXS_RMT_POST_TARGET     0xFFu       // mailbox, or job event with SXS_RMT_POST_JOB
#define SXS_RMT_POST_JOB        (1u << 16)
#define SXS_RMT_POST_VALUE      (1u << 18)  // the event's word 0 is the next word, not a copy's address

// Trace levels: flwCtrl not 0 switches the link's directions with BitMap.
#define SXS_RMT_RX_OFF          1u
#define SXS_RMT_RX_ON           2u
#define SXS_RMT_TX_OFF          4u
#define SXS_RMT_TX_ON           8u

// Call: Len of a parameter.
#define SXS_RMT_BY_VALUE        0u
#define SXS_RMT_END_OF_PARAMS   255u
#define SXS_RMT_RESULT_VALUE    (1u << 18)  // in the call's Id: answer the result itself

#define SXS_NB_RPC_PARAMS       4

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct {
    u16 Id;          // low half of the trace identifier; 0 for remote reads
    u16 Size;        // bytes of Data
    ascii Fmt[4];    // how the host shows the bytes
    u32 Address;     // where they came from
} sxs_FlwDmp_t;      // followed by the data

typedef struct {
    u16 Size;        // bytes
    u8 Access;       // 1, 2 or 4 bytes at a time; any other value as 1
    u8 ReadId;
    u32 Address;
} sxs_FlwRW_t;       // a write is followed by its Size bytes

typedef struct {
    u8 Id;           // module
    u8 flwCtrl;      // 0: BitMap is the module's level map; else SXS_RMT_* switches in BitMap
    u16 BitMap;
} sxs_FlwTLev_t;

typedef struct {
    u32 Rpc;         // the function's address
    u32 Id;          // 0: no answer
    u8 Len[SXS_NB_RPC_PARAMS];
    u32 Param[SXS_NB_RPC_PARAMS];
} sxs_FlwRpc_t;

typedef struct {
    u32 Id;
} sxs_FlwRpcRsp_t;   // followed by the result or the bytes it points to

typedef struct {
    u8 Mbx;
    u8 MsgStatus;
    u8 WaitResponse;
    u8 Pad;
} sxs_RmtMbx_t;      // followed by the message
#pragma pack(pop)

// Handles one command frame of the host (the host link's receive processor).
void sxs_PrcsRmtData(u8 Id, u8* Data, u16 Size);
// The kernel's host I/O at start: the kept trace buffer, then the remote control.
void sxs_IoInit(void);
// Sends the remote-init record, flushes what is pending, leaves transmission off until the host
// turns it on, and installs the receive processor.
void sxs_RmtInit(BOOL Init);
void sxs_InitRmc(void);
void sxs_RmcCtxInit(void);
void sxs_RmtIdleHook(void);
// Where the link reads the frame number for its stamps.
void _sxs_SetFnStamp(u32* FnStamp, u8 RmtCpuIdx);

// Remote commands refused (bad size, address, mailbox or function).
u32 sxs_GetRmtRefused(void);

// What the host posts or sends to a task carries, as its sender address (sxr_WaitEx), the address
// of the host link's handler instead of a return address in the firmware, so that a task tells
// the host's items from the firmware's: TRUE for those.
BOOL sxs_IsFromHost(u32 SenderAddr);
// For a task that drops an event unread: frees the copy of a host post's bytes that its word 0
// names (the receiving task owns it), and nothing for any other event, whatever its word 0 names.
void sxs_FreeHostCopy(u32 Evt0, u32 SenderAddr);

#ifdef __cplusplus
}

static_assert(sizeof(sxs_FlwDmp_t) == 12 && sizeof(sxs_FlwRW_t) == 8 && sizeof(sxs_FlwTLev_t) == 4);
static_assert(sizeof(sxs_FlwRpc_t) == 28 && sizeof(sxs_FlwRpcRsp_t) == 4 && sizeof(sxs_RmtMbx_t) == 4);
#endif
