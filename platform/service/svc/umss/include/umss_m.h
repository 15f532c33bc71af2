// USB mass storage: Bulk-Only Transport with the SCSI commands a host needs to mount a disk,
// over LUNs the board lists (the flash through the storage layer's block hooks, the memory card).
#pragma once

#include "uctls_m.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const UCTLS_SERVICE_CALLBACK_T g_umssCallback;
extern const UMSS_TRANSPORT_CALLBACK_T g_umssTransportBoScsiCallback;
extern const UMSS_STORAGE_CALLBACK_T g_umssStorageFlashCallback;
extern const UMSS_STORAGE_CALLBACK_T g_umssStorageMcCallback;

// No task, no mailbox, no LUN, as at each start (a restart of the host build keeps the previous
// start's ids, which name nothing in the new kernel).
void umss_ResetState(void);
HAL_USB_INTERFACE_DESCRIPTOR_T** umss_Open(const UCTLS_SERVICE_CFG_T* cfg);
void umss_Close(void);

HAL_USB_INTERFACE_DESCRIPTOR_T* umss_TransportBoScsiOpen(const UMSS_TRANSPORT_PARAMETERS_T* params,
                                                         const UMSS_STORAGE_CFG_T* storageCfg, void** storageHandler);
void umss_TransportBoScsiClose(void);

// The flash back end's block hooks and geometry, installed by the storage layer.
typedef INT32 (*UFLASH_WRTBLK_FUNC_P)(UINT32 devNo, UINT32 block, UINT8* buffer);   // 0: done
typedef INT32 (*UFLASH_RDBLK_FUNC_P)(UINT32 devNo, UINT32 block, UINT8* buffer);
void init_uFlash_Func(UFLASH_WRTBLK_FUNC_P write, UFLASH_RDBLK_FUNC_P read);
void init_uFlash_Param(UINT32 devNo, UINT32 nrBlock, UINT32 blkSize);

void* umss_StorageFlashOpen(const UMSS_STORAGE_PARAMETERS_T* params);
void umss_StorageFlashClose(void* handler);
INT32 umss_StorageFlashRead(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock);
INT32 umss_StorageFlashWrite(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock);
UMSS_STORAGE_SIZE_T* umss_StorageFlashGetsize(void* handler);
BOOL umss_StorageFlashPresent(void* handler);

void* umss_StorageMcOpen(const UMSS_STORAGE_PARAMETERS_T* params);
void umss_StorageMcClose(void* handler);
INT32 umss_StorageMcRead(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock);
INT32 umss_StorageMcWrite(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock);
UMSS_STORAGE_SIZE_T* umss_StorageMcGetsize(void* handler);
BOOL umss_StorageMcPresent(void* handler);

// ---- Bulk-Only transport state ----
#define UMSS_BO_LUN_MAX 8
#define UMSS_NO_MBX 0xFFu

typedef enum {
    UMSS_BO_TRANSPORT_STATE_IDLE = 0,
    UMSS_BO_TRANSPORT_STATE_DATA = 1,
    UMSS_BO_TRANSPORT_STATE_DATA_END = 2,
    UMSS_BO_TRANSPORT_STATE_STATUS = 3,
} UMSS_BO_TRANSPORT_STATE_T;

typedef enum {
    UMSS_BO_TRANSPORT_STATUS_PASSED = 0,
    UMSS_BO_TRANSPORT_STATUS_FAILED = 1,
    UMSS_BO_TRANSPORT_STATUS_PHASE = 2,
} UMSS_BO_TRANSPORT_STATUS_T;

typedef struct {
    const UMSS_STORAGE_CALLBACK_T* callback;
    void* handler;
    UINT8 senseKey;
    UINT8 senseCode;
    UINT8 senseQualifier;
    UINT32 pos;
} UMSS_BO_TRANSPORT_LUN_T;

#define UMSS_CBW_SIGNATURE 0x43425355u
#define UMSS_CSW_SIGNATURE 0x53425355u
#define UMSS_CBW_SIZE 31u
#define UMSS_CSW_SIZE 13u

typedef struct __attribute__((packed)) {
    UINT32 signature;
    UINT32 tag;
    UINT32 dataLength;
    UINT8 flags;      // bit 7: device to host
    UINT8 lun;
    UINT8 cbLength;
    UINT8 cb[16];
} UMSS_BO_COMMAND_BLOCK_WRAPPER_T;

typedef struct __attribute__((packed)) {
    UINT32 signature;
    UINT32 tag;
    UINT32 dataResidue;
    UINT8 status;
} UMSS_BO_COMMAND_STATUS_WRAPPER_T;

extern UMSS_BO_TRANSPORT_LUN_T g_umssBoLun[UMSS_BO_LUN_MAX];
extern UINT8 g_umssBoNbLun;
extern UMSS_BO_TRANSPORT_STATE_T g_umssBoState;
extern UINT8 g_umssBoMbx;
extern UINT8 g_umssBoIdTask;

#ifdef __cplusplus
}
#endif
