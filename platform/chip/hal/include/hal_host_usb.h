// The USB host monitor: the host tools' memory read and write server over USB, used when the
// debug UART is not connected. Frames as on the UART (0xAD, 16-bit big-endian length, flow);
// flow 0xFF carries the monitor's commands and replies, other flows are skipped.
#pragma once

#include "cs_types.h"
#include "hal_usb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_HOST_USB_BUFFER_OUT_SIZE 2048
#define HAL_HOST_USB_BUFFER_IN_SIZE  1032
#define HAL_HOST_USB_FIFO_SIZE       32
#define HAL_HOST_USB_MAX_READ        1026    // a read of more is ignored

typedef enum { HAL_HOST_USB_MODE_BOOT = 1, HAL_HOST_USB_MODE_SX = 2 } HAL_HOST_USB_MODE_T;

// One queued read: `Size` bytes at `Addr`, answered with request id `Rid`.
typedef struct {
    UINT32 Addr;
    UINT8 Rid;
    UINT16 Size;
} HAL_HOST_USB_FIFO_T;

typedef struct {
    UINT32 MonitorMode;
    UINT8 BufferOut[HAL_HOST_USB_BUFFER_OUT_SIZE];      // received bytes
    UINT8 BufferIn[2][HAL_HOST_USB_BUFFER_IN_SIZE];     // replies being built and sent
    HAL_HOST_USB_FIFO_T Fifo[HAL_HOST_USB_FIFO_SIZE];
} HAL_HOST_USB_MONITOR_CTX_T;

typedef struct {
    UINT16 DataSize;           // received bytes in BufferOut
    UINT16 Residue;            // bytes of a frame cut at the end of the last transfer
    UINT16 ReadPt;             // FIFO: next read to answer
    UINT16 WritePt;            // FIFO: next free entry
    UINT16 CurrentBufferIn;
    UINT16 PositionBufferIn;   // bytes of replies in the current BufferIn
    BOOL InBusy;               // the IN endpoint sends the other buffer
    UINT32 Dropped;            // command frames refused (bad address, bad size)
    HAL_HOST_USB_MONITOR_CTX_T* Context;
} HAL_HOST_USB_MONITOR_VAR_T;

// The command byte: access (bits 0-1: 1, 2, 4 bytes or a given size), internal register (bit 2),
// write (bit 7).
#define HAL_HOST_USB_CMD_ACCESS   0x03u
#define HAL_HOST_USB_CMD_INTERNAL 0x04u
#define HAL_HOST_USB_CMD_WRITE    0x80u
#define HAL_HOST_USB_INT_REG_RESTART  0u
#define HAL_HOST_USB_INT_REG_HOST_CMD 5u

#ifdef __cplusplus
}
// In uncached PSRAM, where the USB controller's DMA moves its buffers.
extern HAL_HOST_USB_MONITOR_CTX_T& g_halHostUsbContext;
extern "C" {
#endif
extern HAL_HOST_USB_MONITOR_VAR_T g_halHostUsbVar;

// The endpoint transfers the monitor sends and receives through (IN endpoint 0x81, OUT endpoint
// 0x01): hal_HostUsbOpen installs the USB driver's; a test may put its own. Without any the
// monitor decodes and builds its replies, but no transfer leaves and an event frame is dropped.
// With `receivedSize` the monitor takes each completed reception itself (polling mode).
// `hostActive` tells whether a host can take what the monitor sends (without it, always).
typedef struct {
    INT32 (*send)(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag);   // negative: refused
    INT32 (*recv)(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag);
    BOOL (*transferDone)(UINT8 ep);
    UINT16 (*receivedSize)(UINT8 ep);
    BOOL (*hostActive)(void);
} HAL_HOST_USB_TRANSPORT_T;
void hal_HostUsbSetTransport(const HAL_HOST_USB_TRANSPORT_T* transport);

// Sets the firmware's mode, installs the USB driver's transfers and initialises; returns the
// monitor's vendor interface (a bulk pair) for the USB controller service's list.
HAL_USB_INTERFACE_DESCRIPTOR_T* hal_HostUsbOpen(void);
// The interface's callback: ENABLE puts both endpoints in polling mode, initialises and lets the
// idle task serve the monitor; DISABLE stops it. OK only for CMD.
HAL_USB_CALLBACK_RETURN_T hal_HostUsbCallback(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T* setup);

// Clears the monitor's variables, sets the firmware's mode and arms the first reception.
void hal_HostUsbInit(void);
// Disables the monitor; a trace it took goes back to the UART.
void hal_HostUsbClose(void);
// The monitor disabled and the trace port back at the UART, as at each start.
void hal_HostUsbReset(void);
// Decodes the received bytes in BufferOut: whole frames are served, a cut one stays at the front.
// Stops while the read FIFO is full.
void hal_HostUsbDecode(UINT8* buffer, UINT16 length);
// Resumes decoding once the read FIFO has room and arms the next reception; TRUE while there is
// received data left to decode.
BOOL hal_HostUsbRecv(void);
// Builds the replies of the queued reads into the current BufferIn and sends it when the IN
// endpoint is idle; TRUE while the IN endpoint is busy.
BOOL hal_HostUsbSend(void);
// TRUE while bytes for the host wait in the monitor (replies, or the trace while it goes over
// USB) and a host can take them: with the bus suspended or unconfigured they would only hold
// the system awake.
BOOL hal_HostUsbPending(void);
// Sends one event word as a 10-byte monitor frame.
void hal_HostUsbEvent(UINT32 event);

#ifdef __cplusplus
}
#endif
