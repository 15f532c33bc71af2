// Mailboxes: FIFOs of messages (kernel blocks the receiver then owns) and 4-word events
// (copied by value), each with a list of the tasks waiting for it. Semaphores are mailboxes
// holding NULL message tokens; recursive mutexes are built on semaphores.
#pragma once

#include "cs_types.h"

#define SXR_NB_MAX_TASK       60
#define SXR_NB_MAX_MBX_ENV    500
#define SXR_NB_MAX_MBX        206
#define SXR_NB_MAX_MUTEX      6
#define SXR_NB_MAX_SEMA_INFO  40
#define SXR_EVT_MBX_SIZE      4        // words of an event
#define SXR_RMT_MBX_WORDS     7        // one remote bit per mailbox number

#define SXR_NO_ENV            0xFFFFu
#define SXR_NO_TASK           0xFFu
#define SXR_MBX_ALLOCATED     254u     // SbxQueue_t.Id and Mutex_t.Next while in use
#define SXR_NO_IDX            0xFFu    // end of a free list
#define SXR_IRQ_SENDER        0xFFu    // SenderTaskId of an item sent by an interrupt handler

// MsgStatus of sxr_Send.
#define SXR_SEND_EVT          (1u << 0)   // Msg points to 4 event words
#define SXR_QUEUE_FIRST       (1u << 1)   // put at the head

#define SXR_REMOTE_MBX_RECORD 138         // host record of an item sent to a remote mailbox

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u32 Evt[SXR_EVT_MBX_SIZE];   // the event words, or the message pointer in word 0
    u16 Next;                    // next envelope of the same list, 0xFFFF = end
    u8 EvtTag;                   // 1 event, 0 message
    u8 SenderTaskId;             // task 0..59, 255 interrupt handler
    u32 SenderAddr;              // return address of the sender's call
} SbxEnv_t;

typedef struct { u16 First, Last; } MsgQueue_t;
// First: the first waiting task (255 = none). Next: the wait lists are chained through the
// Next field of the entry whose number is the waiting task's id (a task waits on at most one
// mailbox), so this field belongs to task "number of this entry", whatever the mailbox.
typedef struct { u8 First, Next; } TaskQueue_t;

typedef struct {
    MsgQueue_t Msg;
    TaskQueue_t Task;
    u8 Id;          // 254 while allocated, else the next free mailbox (255 = end)
    u8 TrcLev;      // non-zero: trace every send and receive
} SbxQueue_t;

typedef struct {
    SbxEnv_t Env[SXR_NB_MAX_MBX_ENV];
    SbxQueue_t Queue[SXR_NB_MAX_MBX];
    u32 RmtSbx[SXR_RMT_MBX_WORDS];
    void* (*TxMsg)(void*);       // applied to messages leaving for the host
    void* (*RxMsg)(void*);       // applied to messages arriving from the host
    u16 EnvIdxFree;
    u8 IdxFree;
    u8 Nb;
} sxr_Sbx_t;

typedef struct {
    u8 InUse;
    u8 SemaId;
    u8 Pad;
    u8 CallerTask;       // last taker, 255 after a release
    u32 CallerAddr;      // its return address, 0 after a release
} SemaInfo_t;

typedef struct {
    u8 SemaId;
    u8 TaskId;           // owner, 255 = none
    u8 Count;            // recursion depth
    u8 Next;             // 254 while allocated, else the next free mutex (255 = end)
    u32 CallerAdd;       // return address of the owner's take
} Mutex_t;

typedef struct {
    Mutex_t Mutex[SXR_NB_MAX_MUTEX];
    u8 IdxFree;
    u8 Nb;
} sxr_Mutex_t;

typedef struct {
    u8 NbAvailMsg;
    u8 NbWaitingTask;
    u8 FirstTaskId;
    u8 Pad;
    u32 FirstMsg;        // word 0 of the first item
} sxr_SbxInfo_t;

extern sxr_Sbx_t sxr_Sbx;
extern SemaInfo_t sxr_SemaInfo[SXR_NB_MAX_SEMA_INFO];
extern sxr_Mutex_t sxr_Mutex;

void sxr_SbxInit(void);
u8 sxr_NewMailBox(void);
void sxr_FreeMailBox(u8 Sbx);
// Posts a message (Msg is the block) or, with SXR_SEND_EVT, an event (Msg points to 4 words);
// SXR_QUEUE_FIRST puts it at the head. Never blocks; fatal when no envelope is left.
void sxr_Send(void* Msg, u8 Sbx, u8 MsgStatus);
// Blocks until an item is there: a message is returned, an event copied into Evt (NULL back).
void* sxr_Wait(u32* Evt, u8 Sbx);
void* sxr_WaitEx(u32* Evt, u8 Sbx, u8* SenderTaskId, u32* SenderAddr);
BOOL sxr_SbxHot(u8 Sbx);
// With Evt set, the first event whose first EvtCtxSize words equal Msg[0..]; otherwise the
// message whose pointer is Msg. The envelope is freed, the message is not.
BOOL sxr_RmvMsgFromMbx(void* Msg, BOOL Evt, u8 Sbx, u8 EvtCtxSize);
BOOL sxr_CheckMsgInMbx(void* Msg, BOOL Evt, u8 Sbx, u8 EvtCtxSize);
void sxr_RmvAllMsgFromMbx(u8 Sbx);
BOOL sxr_RmvTaskFromSbx(u8 TaskId);
void sxr_TaskWaitToQueue(u8 Sbx);
void sxr_WakeupFirstTaskFromQueue(u8 Sbx);
void sxr_SetRmtMbx(u8 Sbx, BOOL Set);
void sxr_SetRxTxRmtMsg(void* (*TxMsg)(void*), void* (*RxMsg)(void*));
void* sxr_SbxRxMsg(void* Msg);
void sxr_GetSbxInfo(u8 Sbx, sxr_SbxInfo_t* Info);
void sxr_ChkSbx(u8 Sbx);
void sxr_CheckSbx(void);

u8 sxr_NewSemaphore(u8 InitValue);
void sxr_TakeSemaphore(u8 Id);
void sxr_ReleaseSemaphore(u8 Id);
void sxr_FreeSemaphore(u8 Id);

void sxr_MutexInit(void);
u8 sxr_NewMutex(void);
void sxr_FreeMutex(u8 Id);
// Recursive: the owner may take again. Returns the caller's task id, to be passed to the release.
u8 sxr_TakeMutex(u8 Id);
void sxr_ReleaseMutex(u8 Id, u8 UserId);
void sxr_ChkMutex(u8 Id);
void sxr_CheckMutex(void);

#ifdef __cplusplus
}

static_assert(sizeof(SbxEnv_t) == 24 && sizeof(SbxQueue_t) == 8, "mailbox records");
#endif
