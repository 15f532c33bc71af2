// Posting a framework event: the class hooks, the dropped UTIs, and the ring of 50 events that
// the framework task drains at the end of each scheduler pass. Posting may run in any task.
#include <cstring>

#include "cfw_aom_internal.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "dbg_assert.h"
#include "hal_critical_section.h"
#include "ts.h"

using namespace aom;

namespace {

// First in, first out; changed in a critical section, since posters run in any task.
struct EventQueue {
    CFW_EV events[CFW_EV_QUEUE_CAPACITY];
    // Tells a full ring from an empty one, since in equals out in both cases.
    UINT8 count;
    UINT8 in;
    UINT8 out;
};
EventQueue g_queue;

// Indexed by the class that CFW_EventClass returns; a null entry means events of that class are
// queued.
PFN_CFW_EV_PORC g_hooks[CFW_EV_CLASS_COUNT];
void* g_hookData[CFW_EV_CLASS_COUNT];

bool In(UINT32 n, UINT32 first, UINT32 last) { return n >= first && n <= last; }

// A full ring refuses the new event and keeps the older ones, so the order of those already
// waiting never changes.
UINT32 Queue(const CFW_EV& ev)
{
    {
        CriticalSection cs;
        if (g_queue.count == CFW_EV_QUEUE_CAPACITY) {
            sxs_fprintf(kErrorTrace, "CFW: event queue full, event %u of UTI 0x%x lost", ev.nEventId,
                        CFW_TRANS_UTI(ev.nTransId));
            return ERR_CFW_QUEUE_FULL;
        }
        g_queue.events[g_queue.in] = ev;
        // Wraps at the capacity: with 50 slots, index 49 is followed by (49 + 1) % 50 = 0.
        g_queue.in = static_cast<UINT8>((g_queue.in + 1) % CFW_EV_QUEUE_CAPACITY);
        ++g_queue.count;
    }
    TS_OutPutEvId(ev.nFlag, ev.nEventId);
    return ERR_SUCCESS;
}

}  // namespace

// Both ends of each range count: 549 gives class 0 and 551 class 1, while 550 between them has no
// class and so can never reach a hook.
extern "C" UINT8 CFW_EventClass(UINT32 n)
{
    if (In(n, 501, 549)) { return 0; }
    if (In(n, 551, 599)) { return 1; }
    if (In(n, 601, 649)) { return 2; }
    if (In(n, 701, 759)) { return 3; }
    if (In(n, 761, 799)) { return 4; }
    if (n == EV_CFW_GPRS_ATT_RSP || n == EV_CFW_GPRS_ACT_RSP || n == EV_CFW_GPRS_CXT_DEACTIVE_IND ||
        n == EV_CFW_GPRS_DATA_IND || n == EV_CFW_GPRS_CTRL_RELEASE_IND) {
        return 6;
    }
    if (In(n, 5001, 5049)) { return 8; }
    return CFW_EV_NO_CLASS;
}

// Zeroed indices and count make an empty ring. The hooks go too, so any hook must be set after
// this call.
extern "C" void CFW_EventQueueInit(void)
{
    CriticalSection cs;
    std::memset(&g_queue, 0, sizeof g_queue);
    std::memset(g_hooks, 0, sizeof g_hooks);
    std::memset(g_hookData, 0, sizeof g_hookData);
}

// The UTI picks the route. An application UTI whose event class has a hook is handled at once, in
// the poster's task; one at or above the discard limit has its parameter block freed and still
// reports success; the rest wait in the ring.
extern "C" UINT32 CFW_PostNotifyEvent(UINT32 nEventId, UINT32 nParam1, UINT32 nParam2, UINT32 nTransId, UINT8 nType)
{
    if (nEventId == EV_CFW_GPRS_ATT_RSP) {
        dbg_AssertUtil("EV_CFW_GPRS_ATT_RSP is posted with CFW_PostGPRSNotifyEvent");
    }
    const UINT16 uti = CFW_TRANS_UTI(nTransId);
    const CFW_EV ev{.nEventId = nEventId, .nTransId = nTransId, .nParam1 = nParam1, .nParam2 = nParam2,
                    .nType = nType, .nFlag = CFW_TRANS_SIM(nTransId)};
    if (uti <= CFW_APP_UTI_MAX) {
        const UINT8 cls = CFW_EventClass(nEventId);
        if (cls != CFW_EV_NO_CLASS && g_hooks[cls] != nullptr) {
            CFW_EVENT event{.nEventId = nEventId, .nParam1 = nParam1, .nParam2 = nParam2, .nUTI = uti, .nType = nType,
                            .nFlag = ev.nFlag};
            (void)g_hooks[cls](&event, g_hookData[cls]);   // the hook owns nParam1 from here
            return ERR_SUCCESS;
        }
    } else if (uti >= CFW_DISCARD_UTI_MIN) {
        (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(nParam1)));
        return ERR_SUCCESS;
    }
    return Queue(ev);
}

extern "C" UINT32 CFW_SetEventProc(UINT8 nServiceId, PVOID pUserData, PFN_CFW_EV_PORC pfnEvProc)
{
    if (nServiceId >= CFW_EV_CLASS_SETTABLE) {
        sxs_fprintf(kErrorTrace, "CFW_SetEventProc: class %u cannot have a hook", nServiceId);
        return 0xFFFFFFFFu;
    }
    // A null procedure removes the hook, and events of the class go back to the ring.
    g_hooks[nServiceId] = pfnEvProc;
    g_hookData[nServiceId] = pUserData;
    return ERR_SUCCESS;
}

// Copies out the oldest event, or returns FALSE and leaves msg untouched. The lock covers one
// removal only, so events posted while the caller handles this one are found by its next call.
extern "C" BOOL CFW_GetEventQueue(CFW_EV* msg)
{
    CriticalSection cs;
    if (g_queue.count == 0) { return FALSE; }
    *msg = g_queue.events[g_queue.out];
    g_queue.out = static_cast<UINT8>((g_queue.out + 1) % CFW_EV_QUEUE_CAPACITY);
    --g_queue.count;
    return TRUE;
}

// nParam1 is taken as a pointer to a heap block, so call this only for events that carry one, and
// once per event.
extern "C" void CFW_AOM_EVENT_FREE(CFW_EV Event)
{
    (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(Event.nParam1)));
}
