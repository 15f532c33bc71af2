// Device events: to the handler the SDK registered for them, or else to the main task.
#include <cstring>

#include "bal_internal.h"
#include "cfw_events.h"

// The DM_Send functions each name a fixed slot of this table and deliver through
// bal::ToHandlerOrMainTask; keys pass a flood check first. A null slot sends the event to the main
// task's queue. BAL_DevHandlerInit clears every slot, so handlers must be registered after it.
PFN_DEVICE_HANDLER g_devHandlerArray[BAL_DEV_HANDLER_COUNT];

namespace {

// A key is held: its release must reach the main task even when it is flooded.
BOOL g_keyHeld;

}  // namespace

BOOL bal::ToHandlerOrMainTask(UINT32 handler, COS_EVENT* forHandler, COS_EVENT* forMain)
{
    if (PFN_DEVICE_HANDLER h = g_devHandlerArray[handler]) { return h(forHandler); }
    const HANDLE main = bal_GetTaskHandle(BAL_TASK_MAIN);
    if (main == 0) {
        sxs_fprintf(kTrace, "BAL: event %u dropped, no main task", forMain->nEventId);
        return FALSE;
    }
    return COS_SendEvent(main, forMain, COS_WAIT_FOREVER, 0);
}

extern "C" void BAL_DevHandlerInit(void)
{
    std::memset(g_devHandlerArray, 0, sizeof g_devHandlerArray);
    g_keyHeld = FALSE;
}

extern "C" BOOL DM_SendArlarmMessage(COS_EVENT* ev) { return bal::ToHandlerOrMainTask(BAL_DEV_HANDLER_ALARM, ev, ev); }
extern "C" BOOL DM_SendPowerOnMessage(COS_EVENT* ev) { return bal::ToHandlerOrMainTask(BAL_DEV_HANDLER_POWER_ON, ev, ev); }
extern "C" BOOL DM_SendPMMessage(COS_EVENT* ev) { return bal::ToHandlerOrMainTask(BAL_DEV_HANDLER_PM, ev, ev); }

extern "C" BOOL DM_SendKeyMessage(COS_EVENT* ev)
{
    const HANDLE main = bal_GetTaskHandle(BAL_TASK_MAIN);
    // With 31 events waiting a press is dropped, with 30 it passes. A registered handler skips the
    // check because it bypasses that queue.
    if (!g_keyHeld && g_devHandlerArray[BAL_DEV_HANDLER_KEY] == nullptr && main != 0 &&
        COS_TaskEventCount(main) > BAL_KEY_QUEUE_LIMIT) {
        sxs_fprintf(bal::kTrace, "BAL: key event %u dropped, the main task is flooded", ev->nEventId);
        return FALSE;
    }
    const BOOL sent = bal::ToHandlerOrMainTask(BAL_DEV_HANDLER_KEY, ev, ev);
    // Only a delivered press sets the flag, so the release of a dropped press faces the flood
    // check too.
    if (sent && ev->nEventId == EV_KEY_DOWN) { g_keyHeld = TRUE; }
    if (ev->nEventId == EV_KEY_UP) { g_keyHeld = FALSE; }
    return sent;
}
