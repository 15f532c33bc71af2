// The USB 2.0 full-speed device driver: it enumerates the device from a tree of descriptors the
// USB controller service hands in, answers the standard control requests itself, hands class
// and vendor requests to the interface and endpoint callbacks, and moves bulk and interrupt data
// in 64-byte packets by the controller's DMA. It also tells a data host from a plain charger.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_USB_EP_TYPE_CONTROL = 0,
    HAL_USB_EP_TYPE_ISO = 1,
    HAL_USB_EP_TYPE_BULK = 2,
    HAL_USB_EP_TYPE_INTERRUPT = 3,
} HAL_USB_EP_TYPE_T;

typedef enum {
    HAL_USB_CALLBACK_TYPE_CMD = 0,
    HAL_USB_CALLBACK_TYPE_DATA_CMD = 1,
    HAL_USB_CALLBACK_TYPE_RECEIVE_END = 2,
    HAL_USB_CALLBACK_TYPE_TRANSMIT_END = 3,
    HAL_USB_CALLBACK_TYPE_ENABLE = 4,
    HAL_USB_CALLBACK_TYPE_DISABLE = 5,
} HAL_USB_CALLBACK_EP_TYPE_T;

typedef enum {
    HAL_USB_CALLBACK_RETURN_OK = 0,
    HAL_USB_CALLBACK_RETURN_RUNNING = 1,
    HAL_USB_CALLBACK_RETURN_KO = 2,
} HAL_USB_CALLBACK_RETURN_T;

// A setup packet as it arrives (little-endian fields).
typedef struct __attribute__((packed)) {
    UINT8 requestDesc;   // bits 0-4 recipient, 5-6 type, 7 direction (1: IN)
    UINT8 request;
    UINT16 value;
    UINT16 index;
    UINT16 lenght;
} HAL_USB_SETUP_T;

#define HAL_USB_REQ_RECIPIENT(d) ((d) & 0x1Fu)
#define HAL_USB_REQ_TYPE(d)      (((d) >> 5) & 0x3u)
#define HAL_USB_REQ_IN(d)        (((d) >> 7) & 0x1u)

typedef HAL_USB_CALLBACK_RETURN_T (*HAL_USB_CALLBACK_T)(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T* setup);
// Writes a class-specific descriptor's bytes into `buffer`; returns their number.
typedef UINT32 (*HAL_USB_CS_CONSTRUCTOR_T)(UINT8* buffer);

typedef struct {
    UINT8 ep;                // address, bit 7 = IN
    HAL_USB_EP_TYPE_T type;
    UINT8 interval;
    HAL_USB_CALLBACK_T callback;
} HAL_USB_EP_DESCRIPTOR_T;

#define HAL_USB_CS_INTERFACE_IDX 0xFFu

typedef struct {
    UINT8 usbClass;
    UINT8 usbSubClass;
    UINT8 usbProto;
    HAL_USB_EP_DESCRIPTOR_T** epList;   // NULL-terminated
    UINT8* description;
    HAL_USB_CALLBACK_T callback;
    UINT8 interfaceIdx;                 // HAL_USB_CS_INTERFACE_IDX: a class-specific entry
} HAL_USB_INTERFACE_DESCRIPTOR_T;

// A class-specific entry in an interface list: writes its own bytes, counts as no interface.
typedef struct {
    UINT32 reserved[2];
    HAL_USB_CS_CONSTRUCTOR_T constructor;
    HAL_USB_CALLBACK_T callback;
    UINT8 interfaceIdx;                 // HAL_USB_CS_INTERFACE_IDX
} HAL_USB_CS_INTERFACE_DESCRIPTOR_T;

typedef struct {
    UINT8 attrib;
    UINT8 maxPower;
    const UINT8* iad;                   // an 8-byte interface-association descriptor, or NULL
    HAL_USB_INTERFACE_DESCRIPTOR_T** interfaceList;   // NULL-terminated
    UINT8* description;
    UINT8 configIdx;
} HAL_USB_CONFIG_DESCRIPTOR_T;

typedef struct {
    UINT8 usbClass;
    UINT8 usbSubClass;
    UINT8 usbProto;
    UINT16 vendor;                      // 0: the maker's
    UINT16 product;                     // 0: from the mode and the chip's revision
    UINT16 version;                     // 0: the firmware's release
    HAL_USB_CONFIG_DESCRIPTOR_T** configList;   // NULL-terminated
    UINT8* description;
    UINT8* serialNumber;
    UINT8 usbMode;
} HAL_USB_DEVICE_DESCRIPTOR_T;

// TRUE on enumeration, FALSE on suspend.
typedef HAL_USB_DEVICE_DESCRIPTOR_T* (*HAL_USB_GETDESCRIPTOR_CALLBACK_T)(BOOL enumerated);

typedef struct {
    INT32 sizeRemaining;     // -1: idle
    INT32 sizeTransfered;
} HAL_USB_TRANSFERT_T;

#define HAL_USB_EP_IN_QTY 4      // endpoint 0 and IN 1-3
#define HAL_USB_EP_OUT_QTY 3     // endpoint 0 and OUT 1-2
#define HAL_USB_STRING_QTY 8
#define HAL_USB_EP0_IN_SIZE 256
#define HAL_USB_EP0_OUT_SIZE 64

typedef enum {
    HAL_USB_EP0_STATE_IDLE = 0,
    HAL_USB_EP0_STATE_IN = 1,
    HAL_USB_EP0_STATE_OUT = 2,
    HAL_USB_EP0_STATE_STATUS_IN = 3,
    HAL_USB_EP0_STATE_STATUS_OUT = 4,
} HAL_USB_EP0_STATE_T;

typedef struct {
    HAL_USB_GETDESCRIPTOR_CALLBACK_T DeviceCallback;
    HAL_USB_DEVICE_DESCRIPTOR_T* Desc;
    HAL_USB_CALLBACK_T EpInCallback[HAL_USB_EP_IN_QTY - 1];
    HAL_USB_CALLBACK_T EpOutCallback[HAL_USB_EP_OUT_QTY - 1];
    UINT32 EpFlag;               // bit n: IN n ends a whole-packet transfer with a zero-length packet
    UINT32 EpInterruptMask;      // bit n IN n, bit n + 16 OUT n in interrupt mode
    UINT8* String[HAL_USB_STRING_QTY];
    HAL_USB_TRANSFERT_T InTransfert[HAL_USB_EP_IN_QTY];
    HAL_USB_TRANSFERT_T OutTransfert[HAL_USB_EP_OUT_QTY];
    UINT8 RequestDesc;
    HAL_USB_EP0_STATE_T Ep0State;
    UINT8 Ep0Index;
    UINT8 Config;                // active configuration's index, 255: none
    UINT8 NbEp;
    UINT8 NbInterface;
    UINT8 NbString;
} HAL_USB_GLOBAL_VAR_T;

extern HAL_USB_GLOBAL_VAR_T g_HalUsbVar;
extern UINT8* const g_HalUsbBufferEp0Out;   // uncached PSRAM
extern UINT8* const g_HalUsbBufferEp0In;
extern UINT32 g_usbpdpn;         // events seen: 0x1000 reset, 0x400 early suspend, 0x800 suspend
extern BOOL g_usbdetect;         // a charger found switches the USB supply off
extern BOOL g_usb_control;       // open
extern BOOL g_usbCharging;       // the port is a plain charger

#define HAL_USB_EP_DIRECTION_IN(ep) ((UINT8)((ep) | 0x80u))
#define HAL_USB_EP_NUM(ep) ((UINT8)((ep) & 0x0Fu))

// The driver as the loader leaves it at each start: closed, no descriptor, no transfer. A restart
// of the host build keeps the previous start's globals (descriptors in a heap gone, the
// controller "open"); hal_Open calls it.
void hal_UsbResetState(void);
void hal_UsbOpen(HAL_USB_GETDESCRIPTOR_CALLBACK_T callback);
void hal_UsbClose(void);
void hal_UsbReset(BOOL reset);
// TRUE while a host has the device configured and the bus is not suspended.
BOOL hal_UsbHostActive(void);
void hal_UsbIrqHandler(UINT8 interruptId);

// Transfers: the size started, or -1 when the endpoint is inactive or busy. `flag` TRUE ends
// an IN transfer that is a multiple of 64 bytes with a zero-length packet. The buffer must be
// in uncached memory the controller's DMA reaches.
INT32 hal_UsbSend(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag);
INT32 hal_UsbRecv(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag);
BOOL hal_UsbEpTransfertDone(UINT8 ep);              // polling mode
UINT16 hal_UsbEpRxTransferedSize(UINT8 ep);
void hal_UsbEpEnableInterrupt(UINT8 ep, BOOL enable);
void hal_UsbEpStall(UINT8 ep, BOOL stall);
void hal_UsbEnableEp(UINT8 ep, HAL_USB_EP_TYPE_T type);
void hal_UsbDisableEp(UINT8 ep);
UINT8 hal_UsbAddString(UINT8* string);              // its string index, 0 for NULL

HAL_USB_CS_INTERFACE_DESCRIPTOR_T* hal_UsbDescriptorNewCSInterfaceDescriptor(HAL_USB_CS_CONSTRUCTOR_T constructor,
                                                                              HAL_USB_CALLBACK_T callback);
HAL_USB_INTERFACE_DESCRIPTOR_T* hal_UsbDescriptorCopyInterfaceDescriptor(const HAL_USB_INTERFACE_DESCRIPTOR_T* interface);

#ifdef __cplusplus
}
#endif
