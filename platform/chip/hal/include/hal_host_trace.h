// The host trace link: framed records to the host on the debug-host UART, fed by DMA from one of
// two ring buffers (the big one in PSRAM while the memory clock is high, the small one in
// internal SRAM otherwise), and the host's short command frames, received in the idle task and
// handed to the kernel's remote-control handler.
#pragma once

#include "cs_types.h"
#include "hal_host_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

// One ring buffer. Equal read and write indexes mean empty: the writer always leaves 4 bytes.
typedef struct {
    UINT8 channel;       // IFC channel that sends this buffer, 255 = none
    UINT8 numPendReq;    // records requested and not yet filled
    UINT32 ridx;         // the DMA has sent everything before it
    UINT32 widx;         // next free byte
    UINT32 wdoneIdx;     // end of the filled records: the DMA may send up to here
    UINT32 wrapIdx;      // where the writer last wrapped to 0
    UINT32 ifcEndIdx;    // end of the transfer the DMA was given
    UINT32 rcount;       // bytes sent
    UINT32 wcount;       // bytes written
    UINT32 size;
    UINT8* buffer;
} HAL_TRACE_DATA_CHANNEL_T;

enum { HAL_TRACE_BUFFER_PSRAM = 0, HAL_TRACE_BUFFER_ISRAM = 1, HAL_TRACE_BUFFER_QTY = 2 };
#define HAL_TRACE_NO_CHANNEL 0xFFu

typedef struct {
    BOOL inited;
    BOOL opened;
    BOOL txEnabled;
    BOOL rxEnabled;
    UINT8 channel;       // the IFC channel of the debug UART
    UINT8 prefData;      // buffer records go into
    UINT8 currData;      // buffer the DMA sends
    UINT32 lost;         // records dropped since the last stamp
    UINT32 stamp;        // the last stamped frame number, 0xFFFFFFFF at start
    UINT32* stampExt;    // the frame-number source; none: the up-time is
    HAL_TRACE_DATA_CHANNEL_T data[HAL_TRACE_BUFFER_QTY];
} HAL_TRACE_DUALRAM_CTX_T;

typedef void (*HAL_TRACE_RX_PROC_T)(UINT8 flow, UINT8* data, UINT16 length);

typedef struct {
    UINT8 buffer[HAL_HOST_RX_MAX];   // the flow id, then the data
    UINT8 len;           // receive state: 0 waits for 0xAD, 1 for 0x00, 2 for n, 3.. n + 2 bytes, n + 3 the XOR
    UINT8 frameLen;      // n
    UINT8 crc;
    HAL_TRACE_RX_PROC_T proc;
    UINT32 dropped;      // frames refused: bad second byte, bad length or bad checksum
} HAL_TRACE_RX_CTX_T;

extern HAL_TRACE_DUALRAM_CTX_T g_halTraceDualCtx;
extern HAL_TRACE_RX_CTX_T g_halTraceRxCtx;

// Opens the link: configures the debug UART and takes its IFC channel. Transmission and
// reception start enabled. Asserts when the UART is already enabled.
void hal_TraceDualOpen(void);

// A record of `length` payload bytes of flow `flowId` to fill, or NULL (the record is lost and
// counted) when the link is not open or has no room. Every request must be followed by its
// hal_TraceDualDataFilled; the DMA holds back until every open record is filled.
UINT8* hal_TraceDualRequestData(UINT8 flowId, UINT16 length);
// The same, also giving the up-time of the request.
UINT8* hal_TraceDualRequestDataTick(UINT8 flowId, UINT16 length, UINT32* tick);
void hal_TraceDualDataFilled(VOID* payload);
// The same under the names the kernel and the OS layer use.
VOID* hal_HstTraceRequestData(UINT8 flowId, UINT16 length);
VOID* hal_HstTraceRequestDataTick(UINT8 flowId, UINT16 length, UINT32* tick);
void hal_HstTraceDataFilled(VOID* payload);
// Request, copy and release in one; FALSE when there is no room.
[[nodiscard]] BOOL hal_HstTraceOutput(UINT8 flowId, const VOID* data, UINT16 length);

// The frame-number source of the stamps.
void hal_HstTraceSetFnStamp(UINT32* fn);
void hal_TraceDualSetFnStamp(UINT32* fn);
// Transmission on or off. Off, the DMA stops and what is pending stays for hal_TraceDualFetch.
void hal_HstTraceSetTxEnabled(BOOL enabled);
void hal_HstTraceSetRxEnabled(BOOL enabled);
void hal_TraceDualSetRxEnabled(BOOL enabled);
// With transmission on, runs the pump until both buffers are sent (TRUE) or `timeout` up-time
// ticks have passed (FALSE); FALSE at once with transmission off.
[[nodiscard]] BOOL hal_HstTraceTxFlush(UINT32 timeout);
// With transmission off, moves up to `max` pending bytes of the stream into `dst`; the count.
UINT16 hal_TraceDualFetch(UINT8* dst, UINT16 max);

// The trace port, the word the host tools write through the map engine (traceSwitchPtr): the
// debug UART, or the USB host monitor's IN endpoint while the monitor runs. Any other value
// keeps the UART.
#define HAL_HOST_TRACE_PORT_UART 0u
#define HAL_HOST_TRACE_PORT_USB  1u
extern UINT32 g_halHostTracePort;
// The memory clock's vote: FALSE refuses a low memory clock while the PSRAM buffer still sends;
// a high one is always agreed.
BOOL hal_TraceDualSetDdrEnabled(BOOL enabled);

// Receiving: the processor of the host's frames (the kernel's sxs_PrcsRmtData).
void hal_hstTraceSetRxProc(HAL_TRACE_RX_PROC_T proc);
// The idle task's call: receives the host's frames, runs the pump; TRUE while transmission is on
// and output is pending (the idle task then does not sleep).
BOOL hal_HstTraceIdleCheck(void);

#ifdef __cplusplus
}
#endif
