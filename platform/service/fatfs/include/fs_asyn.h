// Asynchronous file reads for tasks that must not wait on the flash or the card (the media
// players): a request goes to the task "ASYNFS Task", which does the transfer through the
// virtual file system and calls the requester's function with the result, in that task.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Called in the file task with a result record that lives on that task's stack for the call.
typedef void (*FS_ASNY_FUNCPTR)(void* pParam);

// A read or write of uSize bytes on a virtual-file-system descriptor.
typedef struct {
    INT32 iFd;
    UINT8* pBuff;
    UINT32 uSize;
    FS_ASNY_FUNCPTR pCBFunc;
} FS_ASYN_READ_REQ;
typedef FS_ASYN_READ_REQ FS_ASYN_WRITE_REQ;

typedef struct {
    UINT32 uSize;           // bytes done, 0 on failure
    UINT8* pBuff;           // the requester's buffer
    INT32 iResult;          // 0, or the transfer's negative result
} FS_ASYN_READ_RESULT;
typedef FS_ASYN_READ_RESULT FS_ASYN_WRITE_RESULT;

// The statistics of the volume that holds a path of the virtual file system.
typedef struct {
    UINT8 pDevName[16];     // the path, NUL-terminated within the 16 bytes or not
    FS_ASNY_FUNCPTR pCBFunc;
} FS_ASYN_GETFSINFO_REQ;

typedef struct {
    UINT64 iTotalSize;
    UINT64 iUsedSize;
    INT32 iResult;          // the statistics call's; both sizes 0 when it failed
} FS_ASYN_GETFSINFO_RESULT;

// Events of the file task; nParam1 is the request, allocated by the requester with CSW_Malloc
// and freed by the task after the callback (for any event id).
#define FS_ASYN_EV_READ     0x1001u
#define FS_ASYN_EV_WRITE    0x1002u
#define FS_ASYN_EV_GETFSINFO 0x1003u

enum {
    ERR_FS_ASYN_PARAM = 100001,
    ERR_FS_ASYN_NO_MEMORY = 100002,
    ERR_FS_ASYN_NO_TASK = 100004,
};

// The file task's handle, set by the service that creates it (stack 2048 words, priority 183);
// 0 until then.
extern HANDLE g_hAsynFsTask;

// Queues a read of uSize bytes of iFd into pBuff; pCallback gets an FS_ASYN_READ_RESULT. 0, or
// ERR_FS_ASYN_PARAM (negative descriptor, NULL buffer or callback), ERR_FS_ASYN_NO_MEMORY, or
// ERR_FS_ASYN_NO_TASK (nothing was queued).
INT32 FS_AsynReadReq(INT32 iFd, UINT8* pBuff, UINT32 uSize, FS_ASNY_FUNCPTR pCallback);

// The body of "ASYNFS Task": serves its events one at a time, forever.
void BAL_AsynFsTask(void* pData);

#ifdef __cplusplus
}
#endif
