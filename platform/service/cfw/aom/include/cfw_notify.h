// Framework events on their way out: posting (from any task), the 50-event queue, and the
// delivery at the end of each scheduler pass to framework procedures, to the default procedure
// (the power-on shell) or to the application side's default task.
#pragma once

#include "cfw_types.h"
#include "cos.h"

#define CFW_EV_QUEUE_CAPACITY  50u
#define CFW_EV_CLASS_COUNT     12u
#define CFW_EV_CLASS_SETTABLE  9u     // hooks of classes 0 to 8 can be set
#define CFW_EV_NO_CLASS        255u

// BAL_Run's special event, which only an application node could take.
#define CFW_SPECIAL_EVENT      0xFFFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

// Queues (or hands to a class hook, or drops for UTIs 0xF000-0xFFFF) one event. 0, or
// ERR_CFW_QUEUE_FULL when 50 wait: the event is lost and nParam1 stays the caller's.
UINT32 CFW_PostNotifyEvent(UINT32 nEventId, UINT32 nParam1, UINT32 nParam2, UINT32 nTransId, UINT8 nType);
// The packet-data results' path: offered to the TCP/IP glue, then sent to the default task
// (through func, run there as a callback, when given). Nothing is queued.
UINT32 CFW_PostGPRSNotifyEvent(UINT32 nEventId, UINT32 nParam1, UINT32 nParam2, UINT32 nTransId, UINT8 nType,
                               COS_CALLBACK_FUNC_T func);
UINT32 CFW_SetEventProc(UINT8 nServiceId, PVOID pUserData, PFN_CFW_EV_PORC pfnEvProc);
BOOL CFW_GetEventQueue(CFW_EV* msg);
void CFW_AOM_EVENT_FREE(CFW_EV Event);
// The application delivery: sends {event, p1, p2, UTI << 16 | type << 8 | SIM} to the default
// task. Answers 8.
UINT32 BAL_Run(CFW_EVENT* pEvent);

// The event class of an event number (hooks), CFW_EV_NO_CLASS for none.
UINT8 CFW_EventClass(UINT32 nEventId);
// Empties the queue and clears the hooks (framework power-on).
void CFW_EventQueueInit(void);
// Delivers every queued event; returns the answer of the last delivery to the application or
// the default procedure (0 when there was none).
UINT32 CFW_DeliverQueuedEvents(void);

#ifdef __cplusplus
}
#endif
