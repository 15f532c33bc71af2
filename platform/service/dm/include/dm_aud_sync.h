// Result slots of the synchronous audio requests: the caller reserves a slot, sends its request
// to the device-monitor task with the slot's number, and sleeps until the task posts the result.
#pragma once

#include "cs_types.h"

#define DM_AUD_SYNC_SLOTS 3u

typedef struct {
    UINT8 status;    // DM_AUD_SYNC_FREE ... DM_AUD_SYNC_POSTED
    UINT8 taskId;    // the reserving task; 255 none
    UINT16 count;    // times reserved
    UINT32 result;
} DM_AUD_SYNC_SLOT_T;

enum { DM_AUD_SYNC_FREE = 0, DM_AUD_SYNC_RESERVED = 1, DM_AUD_SYNC_WAITING = 2, DM_AUD_SYNC_POSTED = 3 };

#ifdef __cplusplus
extern "C" {
#endif

extern DM_AUD_SYNC_SLOT_T g_dmAudSyncSlotAry[DM_AUD_SYNC_SLOTS];

// Frees every slot (audio start-up).
void DM_AudSyncInit(void);
// The first free slot, reserved for the calling task; with none free, tries again every 32
// ticks.
UINT8 DM_GetAudSyncSlot(void);
// Sleeps until the slot's result is posted (at once when it already is), frees the slot and
// returns the result. Only the reserving task may wait.
UINT32 DM_WaitAudOperResult(UINT8 slot);
// Posts a reserved slot's result and wakes its waiting task.
void DM_SendAudOperResult(UINT8 slot, UINT32 result);

#ifdef __cplusplus
}
#endif
