// The USB controller service: owns the device's descriptor tree, follows the cable through the
// charger status its client reports, and switches the single configuration between the board's
// service lists (modes). The services' configuration records live here too, since the board's
// table holds them side by side.
#pragma once

#include "cs_types.h"
#include "hal_usb.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    UCTLS_ID_TRACE = 0,
    UCTLS_ID_UMSS = 1,
    UCTLS_ID_UCDCACM = 2,
    UCTLS_ID_MAX = 3,
} UCTLS_ID_T;

typedef enum {
    UCTLS_CHARGER_STATUS_CONNECTED = 0,
    UCTLS_CHARGER_STATUS_DISCONNECTED = 1,
} UCTLS_CHARGER_STATUS_T;

typedef enum {
    UCTLS_STATUS_CLOSE = 0,
    UCTLS_STATUS_OPEN = 1,
    UCTLS_STATUS_CHARGER = 2,
    UCTLS_STATUS_SPEED_ENUM = 3,
    UCTLS_STATUS_CONNECTED = 4,
} UCTLS_STATUS_T;

// The message the client's mailbox receives: a MsgHead_t with this Id, then the body word.
#define UCTLS_MSG_HEADER_ID 0x15E988ACu
typedef enum {
    UCTLS_MSG_USB_DEVICE_CONNECTED = 0,
    UCTLS_MSG_USB_DEVICE_DISCONNECTED = 1,
} UCTLS_BODY_MSG_T;

// ---- Mass storage configuration ----
typedef struct {
    UINT32 nbBlock;
    UINT32 sizeBlock;
} UMSS_STORAGE_SIZE_T;

typedef struct {
    UINT64 size;
} UMSS_STORAGE_PARAMETERS_T;

// Read and write return the blocks moved, -2 when the medium is not ready, -1 on another failure.
typedef struct {
    void* (*open)(const UMSS_STORAGE_PARAMETERS_T* params);
    void (*close)(void* handler);
    INT32 (*read)(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock);
    INT32 (*write)(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock);
    UMSS_STORAGE_SIZE_T* (*getsize)(void* handler);
    BOOL (*present)(void* handler);
} UMSS_STORAGE_CALLBACK_T;

typedef struct {
    const UMSS_STORAGE_CALLBACK_T* storageCallback;
    UMSS_STORAGE_PARAMETERS_T storageParameters;
} UMSS_STORAGE_CFG_T;

#define UMSS_STORAGE_MAX 4

typedef struct {
    UINT8 inEpNum;
    UINT8 outEpNum;
} UMSS_TRANSPORT_PARAMETERS_T;

typedef struct {
    HAL_USB_INTERFACE_DESCRIPTOR_T* (*open)(const UMSS_TRANSPORT_PARAMETERS_T* params,
                                            const UMSS_STORAGE_CFG_T* storageCfg, void** storageHandler);
    void (*close)(void);
} UMSS_TRANSPORT_CALLBACK_T;

typedef struct {
    const UMSS_TRANSPORT_CALLBACK_T* transportCallback;
    UMSS_TRANSPORT_PARAMETERS_T transportParameters;
} UMSS_TRANSPORT_CFG_T;

typedef struct {
    UMSS_TRANSPORT_CFG_T transportCfg;
    UMSS_STORAGE_CFG_T storageCfg[UMSS_STORAGE_MAX];
} UMSS_CFG_T;

// ---- AT port (CDC-ACM) configuration ----
typedef struct {
    UINT8 intrEpNum;
} UAT_CONTROL_PARAMETERS_T;

typedef struct {
    HAL_USB_INTERFACE_DESCRIPTOR_T* (*open)(const UAT_CONTROL_PARAMETERS_T* params);
    void (*close)(void);
} UAT_CONTROL_CALLBACK_T;

typedef struct {
    UINT8 inEpNum;
    UINT8 outEpNum;
} UAT_TRANSPORT_PARAMETERS_T;

typedef struct {
    HAL_USB_INTERFACE_DESCRIPTOR_T* (*open)(const UAT_TRANSPORT_PARAMETERS_T* params);
    void (*close)(void);
} UAT_TRANSPORT_CALLBACK_T;

typedef struct {
    const UAT_CONTROL_CALLBACK_T* controlCallback;
    UAT_CONTROL_PARAMETERS_T controlParameters;
    const UAT_TRANSPORT_CALLBACK_T* streamCallback;
    UAT_TRANSPORT_PARAMETERS_T streamParameters;
} UAT_CFG_T;

// ---- Service lists ----
typedef union {
    UMSS_CFG_T mss;
    UAT_CFG_T at;
    UINT32 videos;   // members of the board's record no service of this firmware uses
    UINT32 rndis;
    UINT32 wifi;
} UCTLS_SERVICE_CFG_T;

typedef struct {
    // A NULL-terminated array of interface entries from the kernel heap (the caller frees the
    // array, the entries join the configuration), or NULL.
    HAL_USB_INTERFACE_DESCRIPTOR_T** (*open)(const UCTLS_SERVICE_CFG_T* cfg);
    void (*close)(void);
} UCTLS_SERVICE_CALLBACK_T;

typedef struct {
    const UCTLS_SERVICE_CALLBACK_T* serviceCallback;
    UCTLS_SERVICE_CFG_T serviceCfg;
} UCTLS_SERVICE_T;

#define UCTLS_SERVICES_PER_LIST 3

typedef struct {
    UCTLS_SERVICE_T servicesList[UCTLS_SERVICES_PER_LIST];
} UCTLS_SERVICE_LIST_T;

// The board's lists, indexed by mode, ended by a list whose first service has no callback.
const UCTLS_SERVICE_LIST_T* tgt_GetUctlsConfig(void);

// The bulk buffers mass storage and the AT port share (one mode is active at a time), 8192 bytes
// each in uncached PSRAM where the controller's DMA reaches them.
#define UCTLS_BULK_BUFFER_SIZE 8192u
extern UINT8* const g_UsbBulkOut;
extern UINT8* const g_UsbBulkIn;

// ---- The service ----
#define UCTLS_NO_MBX 0xFFu
#define UCTLS_NOT_DETECTED_TICKS 163840u   // 10 s: a plain charger never asks for descriptors
#define UCTLS_RECONNECT_TICKS 8000u        // the disconnect a mode change shows the host

extern UCTLS_STATUS_T g_UctlsStatus;
extern UINT8 g_UctlsMbx;
extern INT32 g_UctlsId;
extern UINT8 g_UctlsModeNum;
extern UCTLS_CHARGER_STATUS_T g_UctlsChargerStatus;
extern HAL_USB_DEVICE_DESCRIPTOR_T* g_UctlsDeviceDesc;

// The service as the loader leaves it at each start: closed, no mode, no descriptor. A restart
// of the host build keeps the previous start's globals, whose descriptors lay in a heap that no
// longer exists; the client calls it at its start, before uctls_Open.
void uctls_ResetState(void);
void uctls_Open(UINT8 mbx, UINT16 usbVendor, UINT16 usbProduct, UINT16 usbVersion, UINT8* usbSerialNumber);
void uctls_ChangeMode(UCTLS_ID_T mode);
void uctls_ChargerStatus(UCTLS_CHARGER_STATUS_T status);
HAL_USB_DEVICE_DESCRIPTOR_T* uctls_GetDescriptor(BOOL SPEED_ENUM);
void uctls_UsbDeviceNotDetected(void* param);

// Descriptor constructors: entries from the kernel heap.
HAL_USB_DEVICE_DESCRIPTOR_T* uctls_NewDeviceDescriptor(UINT8 usbClass, UINT8 usbSubClass, UINT8 usbProto,
                                                       UINT16 vendor, UINT16 product, UINT16 version,
                                                       HAL_USB_CONFIG_DESCRIPTOR_T** configList,
                                                       UINT8* serialnumber, UINT8* description);
HAL_USB_CONFIG_DESCRIPTOR_T* uctls_NewConfigDescriptor(UINT8 maxPower, UINT8 attributes,
                                                       HAL_USB_INTERFACE_DESCRIPTOR_T** interfaceList,
                                                       UINT8* description);
HAL_USB_INTERFACE_DESCRIPTOR_T* uctls_NewInterfaceDescriptor(UINT8 usbClass, UINT8 usbSubClass, UINT8 usbProto,
                                                             UINT8 interfaceIdx, HAL_USB_EP_DESCRIPTOR_T** epList,
                                                             UINT8* description, HAL_USB_CALLBACK_T callback);
// NULL unless the endpoint number (low 7 bits) is 1 to 15.
HAL_USB_EP_DESCRIPTOR_T* uctls_NewBulkEpDescriptor(UINT8 ep, HAL_USB_CALLBACK_T callback);
HAL_USB_EP_DESCRIPTOR_T* uctls_NewInterruptEpDescriptor(UINT8 ep, UINT8 interval, HAL_USB_CALLBACK_T callback);
// A NULL-terminated endpoint list of `count` entries from the kernel heap.
HAL_USB_EP_DESCRIPTOR_T** uctls_NewEpList(HAL_USB_EP_DESCRIPTOR_T* const* eps, UINT32 count);
void uctls_ChangeDeviceDescriptor(HAL_USB_DEVICE_DESCRIPTOR_T* dev, UINT8 usbClass, UINT16 vendor, UINT16 product);
void uctls_ChangeDeviceDescriptorSerialNmber(HAL_USB_DEVICE_DESCRIPTOR_T* dev, UINT8* serialNumber);
// Frees the interface entries the constructors built (their endpoint entries and lists), then
// the list. Entries a driver keeps for itself (the host monitor's, class-specific ones) stay.
void uctls_CleanInterfaceListDescriptor(HAL_USB_INTERFACE_DESCRIPTOR_T** list);

#ifdef __cplusplus
}
#endif
