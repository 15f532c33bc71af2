// The TCU: event slots of the current frame, the wrap, the TCO pins and the two TCU interrupts.
// Slots are written from layer-1 context only (frame interrupt and jobs), so they take no lock.
#include "hal_tcu.h"

#include "hal_assert.h"
#include "sys_irq.h"
#include "tcu.h"

namespace {
// Clearing all events, starting and stopping leave this index as it is; a caller that refills the
// slots from the beginning must set it back with hal_TcuSetEvtPtr.
UINT8 g_halTcuEvtPtr = 0;                                 // next free event slot
HAL_TCU_IRQ_HANDLER_T g_halTcuRegistry[2] = {nullptr, nullptr};
constexpr UINT32 kMaxEventTime = 16383;                   // exclusive
constexpr UINT32 kMaxWrap = 16384;                        // exclusive
}

extern "C" void hal_TcuOpen(UINT32 tcoPolarity) { hwp_tcu->tcoPolarity = tcoPolarity; }

extern "C" void hal_TcuClrAllEvents(void)
{
    // Events are disabled before they are cleared, so none fires while the clearing is under way.
    hwp_tcu->eventCtrl = TCU_EVENT_DISABLE;
    hwp_tcu->eventCtrl = TCU_EVENT_CLEAR_ALL;
}

extern "C" void hal_TcuStart(UINT16 value)
{
    // Old events go before the counter runs, so none left from earlier can fire in the new count.
    hal_TcuClrAllEvents();
    hwp_tcu->ctrl = (value & TCU_COUNT_MASK) | TCU_START;
}

extern "C" void hal_TcuStop(void)
{
    hal_TcuClrAllEvents();
    hwp_tcu->ctrl = 0;
}

extern "C" UINT32 hal_TcuGetCount(void) { return hwp_tcu->count; }

extern "C" void hal_TcuSetWrap(UINT32 value)
{
    if (value >= kMaxWrap) { hal_DbgAssert("0 < TCU Val (= %d) <= 16384 ...", static_cast<int>(value)); }
    hwp_tcu->wrap = value;
}

extern "C" void hal_TcuSetEvent(HAL_TCU_EVENT_ID_T evId, UINT16 time)
{
    if (g_halTcuEvtPtr >= TCU_EVENT_SLOT_QTY) { hal_DbgAssert("No more TCU events"); }
    // The limit is exclusive, so 16382 is the latest time accepted.
    if (time >= kMaxEventTime) { hal_DbgAssert("Invalid time: 0x%X", time); }
    hwp_tcu->event[g_halTcuEvtPtr] = TcuEventWord(evId, time);
    ++g_halTcuEvtPtr;
}

extern "C" void hal_TcuSetEvtPtr(UINT8 ptr) { g_halTcuEvtPtr = ptr; }
extern "C" UINT8 hal_TcuGetEvtPtr(void) { return g_halTcuEvtPtr; }

extern "C" void hal_TcuClrEvtRange(UINT8 first, UINT8 last)
{
    // Both ends are included, and the range is cut at the last slot; a first above last clears
    // nothing. The next free slot does not move.
    for (UINT32 i = first; i <= last && i < TCU_EVENT_SLOT_QTY; ++i) { hwp_tcu->event[i] = TCU_EMPTY_SLOT; }
}

// The pin number becomes a bit, so pin 3 writes 0x8. Separate set and clear registers spare a
// read-modify-write.
extern "C" void hal_TcuSetTco(UINT32 tco) { hwp_tcu->tcoSet = 1u << tco; }
extern "C" void hal_TcuClrTco(UINT32 tco) { hwp_tcu->tcoClr = 1u << tco; }

extern "C" void hal_TcuIrqSetHandler(HAL_TCU_IRQ_ID_T tcu, HAL_TCU_IRQ_HANDLER_T handler)
{
    g_halTcuRegistry[tcu == HAL_TCU0_IRQ ? 0 : 1] = handler;
}

extern "C" void hal_TcuIrqSetMask(HAL_TCU_IRQ_ID_T tcu, BOOL mask)
{
    const UINT32 bit = tcu == HAL_TCU0_IRQ ? SYS_IRQ_PULSE_TCU0 : SYS_IRQ_PULSE_TCU1;
    if (mask) { hwp_sysIrq->pulseMaskSet = bit; }
    else { hwp_sysIrq->pulseMaskClr = bit; }
}

extern "C" void hal_TcuIrqHandler(UINT8 interruptId)
{
    // The pulse is cleared before the handler runs, so one that arrives during the handler stays
    // pending and is not lost.
    hwp_sysIrq->pulseClear = 1u << interruptId;
    (void)static_cast<UINT32>(hwp_sysIrq->pulseClear);   // read back: the clear has landed
    // Id 0 selects the first entry and any other id the second, matching hal_TcuIrqSetHandler.
    HAL_TCU_IRQ_HANDLER_T handler = g_halTcuRegistry[interruptId == 0 ? 0 : 1];
    if (handler != nullptr) { handler(); }
}
