// Generic queues: up to 240 named queues of data pointers over one shared pool of 500
// elements. Each queue has two cursors (users 0 and 1), so that a producer and a consumer, or
// two walkers, keep their own position. Queues never allocate or free the data. Ordinary
// insertions are rationed so that a flood of data cannot take the elements that control
// traffic needs: above 300 elements in use they fail until fewer than 150 are in use again.
// All operations may be called from tasks, jobs and interrupt handlers; none blocks.
#pragma once

#include "cs_types.h"
#include "sx_attr.h"

#define SXR_NB_MAX_QUEUE      240
#define SXR_NB_QUEUE_ENVELOPPE 500
#define SXR_QUEUE_OVERLOAD_ON  300    // more in use than this: normal insertions fail
#define SXR_QUEUE_OVERLOAD_OFF 150    // fewer in use than this: they work again
#define SXR_QUEUE_USERS        2
#define SXR_QUEUE_NONE         0xFFFFu
#define SXR_QUEUE_NOT_ALLOCATED 0xFFFFu   // Load of a free queue

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u16 First, Last;                  // element indices; First links the free descriptors
    u16 Prev[SXR_QUEUE_USERS];        // element before each user's cursor
    u16 Cur[SXR_QUEUE_USERS];         // element at each user's cursor, 0xFFFF = at the end
    u16 Load;                         // number of elements; 0xFFFF while free
    const ascii* Name;
    void (*Print)(void*);             // traces one element's data; may be NULL
} sxr_QueueDesc_t;

typedef struct {
    u16 Next;
    u16 Idx;
    void* Data;
} sxr_QueueEnv_t;

extern sxr_QueueDesc_t sxr_QueueDesc[SXR_NB_MAX_QUEUE];
extern sxr_QueueEnv_t sxr_QueueEnv[SXR_NB_QUEUE_ENVELOPPE];
extern u8 sxr_QueueFreeDesc;
extern u16 sxr_QueueFreeEnv;
extern s16 g_sxQueueEnvUsed;
extern u8 g_sxQueueOverload;

void sxr_InitQueue(void);
u8 _sxr_NewQueue(const ascii* Name, void (*Print)(void*));
void sxr_FreeQueue(u8 Queue);

// Insertions: FALSE, with the queue unchanged, when a normal one (highPrio FALSE) is refused
// for overload; the caller keeps or frees its data.
SX_NODISCARD BOOL _sxr_QueueFirst(void* Data, u8 Queue, BOOL highPrio);
SX_NODISCARD BOOL _sxr_QueueNext(void* Data, u8 Queue, BOOL highPrio);
SX_NODISCARD BOOL _sxr_QueueLast(void* Data, u8 Queue, BOOL highPrio);
// Inserts before the first element for which Sort(Data, element) is FALSE.
SX_NODISCARD BOOL _sxr_QueueSorted(void* Data, BOOL (*Sort)(void*, void*), u8 Queue, BOOL highPrio);

// Cursors: each user's cursor sits on an element (position 0 = the first) or at the end of the
// queue (position = Load); reading moves it. An insertion moves cursor 0 to the new element.
void* sxr_QueueGetFirst(u8 User, u8 Queue);
void* sxr_QueueGetLast(u8 User, u8 Queue);
// Moves the cursor on and returns the data there: NULL at the end, or the first with Loop.
void* sxr_QueueGetNext(BOOL Loop, u8 User, u8 Queue);
// The data at the cursor (NULL at the end), and the cursor moves on.
void* sxr_QueueGetCur(u8 User, u8 Queue);
// From the cursor, the first element for which Get(UserData, data) is TRUE; the cursor moves
// past it (to the end when none matches).
void* sxr_QueueGet(void* UserData, BOOL (*Get)(void*, void*), u8 User, u8 Queue);
u16 sxr_QueueGetCurPos(u8 User, u8 Queue);
// Position 0 puts the cursor in front of the first element; past the last, at the end.
void sxr_QueueSetCurPos(u16 Pos, u8 User, u8 Queue);

void* sxr_QueueRmvFirst(u8 Queue);
void* sxr_QueueRmvLast(u8 Queue);
// Removes the element at cursor 0, which moves to the next; NULL (and a trace) at the end.
void* sxr_QueueRmvCur(u8 Queue);
void* sxr_QueueRmv(void* Data, u8 Queue);
// Removes the first element (every one with All) for which Purge(UserData, data) is TRUE.
u16 sxr_QueuePurge(void* UserData, BOOL (*Purge)(void*, void*), BOOL All, u8 Queue);

u16 sxr_QueueGetLoad(u8 Queue);
const ascii* sxr_QueueGetName(u8 Queue);
void sxr_CheckQueue(u8 Queue);
void sxr_CheckAllQueues(void);

#ifdef __cplusplus
}
#endif
