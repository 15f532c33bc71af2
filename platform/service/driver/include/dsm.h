// The storage device table: the board's partitions as numbered block devices (from 1), each
// with the operation set of its type, for the FAT layer and the FS_ API.
#pragma once

#include "cs_types.h"
#include "dsm_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

// One device type's operations; handles are what `open` returned.
typedef struct {
    INT32 (*open)(const char* name, UINT32* handle);
    INT32 (*close)(UINT32 handle);
    INT32 (*bread)(UINT32 handle, UINT32 block, UINT8* buffer);
    INT32 (*bwrite)(UINT32 handle, UINT32 block, UINT8* buffer);
    INT32 (*brevert)(UINT32 handle, UINT32 block);          // NULL for the card
    INT32 (*get_dev_info)(UINT32 handle, UINT32* blocks, UINT32* blockSize);
    INT32 (*set_rcache_size)(UINT32 handle, UINT32 size);
    INT32 (*get_rcache_size)(UINT32 handle);
    INT32 (*set_wcache_size)(UINT32 handle, UINT32 size);
    INT32 (*get_wcache_size)(UINT32 handle);
    INT32 (*active)(UINT32 handle);
    INT32 (*deactive)(UINT32 handle);
    INT32 (*flush)(UINT32 handle);
} DSM_DEV_OPS;

typedef struct {
    UINT8 dev_name[16];
    DSM_MODULE_ID module_id;
    INT32 dev_handle;          // -1 until opened
    UINT32 dev_state;          // 1 created, 0 opened
    DSM_DEV_TYPE dev_type;
    const DSM_DEV_OPS* ops;
} DSM_DEV_DESCRIP;

typedef struct {
    UINT32 dev_no;
    UINT8 dev_name[16];
    DSM_DEV_TYPE dev_type;
    DSM_MODULE_ID module_id;
} DSM_DEV_INFO;

enum { ERR_DSM_PARAM = -1001, ERR_DSM_DEVNO = -1002, ERR_DSM_NO_ROOT = -1005, ERR_DSM_NO_DEVICE = -1006 };

// Builds the table from a board list with the operation sets of the two device types; a
// partition whose open fails gets no number. Returns 0.
INT32 DSM_DevInitWith(const DSM_CONFIG_T* cfg, const DSM_DEV_OPS* flashOps, const DSM_DEV_OPS* cardOps);
INT32 DSM_GetDevType(UINT32 devno);
INT32 DSM_GetDevModuleId(UINT32 devno);
INT32 DSM_GetDeviceInfo(UINT32* count, DSM_DEV_INFO** list);
INT32 DSM_GetFsRootDevName(char* name);
UINT32 DSM_DevName2DevNo(const char* name);
// The device's record, NULL for 0 or an unknown number.
const DSM_DEV_DESCRIP* DSM_GetDevDescrip(UINT32 devno);

#ifdef __cplusplus
}
#endif
