/*
 * Records profiling events in a ring of 16-bit pairs, a code followed by a time. The enter, exit,
 * pulse and task calls only build the code; Record filters it by level and stores it with
 * interrupts off, since interrupt code may record too.
 */
#include "spal_debug.h"
#include "spal_irq.h"
#include "timer.h"

extern "C" {
SPAL_PROFILE_CONTROL_T g_spalProfileControl;
UINT16 g_spalProfileBuffer[2 * SPAL_PROFILE_ENTRIES];
}

namespace {

constexpr UINT16 kIdMask = 0x3FFF;
constexpr UINT16 kExit = 0x8000;
constexpr UINT16 kTaskCode = 0x3F00;
constexpr UINT16 kTaskIds = 32;

// The mask bit of each level from 10 on; the others are never recorded.
UINT32 LevelBit(UINT16 level)
{
    switch (level) {
    case 10:                  return 32;
    case 11:                  return 16;
    case HAL_DBG_PXTS_BB_IRQ: return 8;
    case HAL_DBG_PXTS_SPAL:   return 1;
    case HAL_DBG_PXTS_SPP:    return 4;
    case HAL_DBG_PXTS_SPC:    return 2;
    default:                  return 0;
    }
}

void Record(UINT16 level, UINT16 code)
{
    SpalCriticalSection cs;
    SPAL_PROFILE_CONTROL_T& c = g_spalProfileControl;
    // Without a buffer or entries nothing is stored, which also keeps the modulo below from
    // dividing by 0.
    if (c.buffer == nullptr || c.entries == 0 || (c.mask & LevelBit(level)) == 0) { return; }
    // An index outside the ring restarts at 0. With 4 entries, index 3 fills words 6 and 7 and the
    // next index is 0.
    const UINT16 at = c.writeIndex < c.entries ? c.writeIndex : 0;
    c.buffer[2 * at] = code;
    // Only the low 16 bits of the time are kept, so it wraps every 65536 ticks.
    c.buffer[2 * at + 1] = static_cast<UINT16>(hwp_timer->upTime);
    c.writeIndex = static_cast<UINT16>((at + 1) % c.entries);
}

}  // namespace

extern "C" void spal_DbgPxtsProfileFunctionEnter(UINT16 level, UINT16 functionId) { Record(level, functionId & kIdMask); }
extern "C" void spal_DbgPxtsProfileFunctionExit(UINT16 level, UINT16 functionId) { Record(level, (functionId & kIdMask) | kExit); }
extern "C" void spal_DbgPxtsProfileWindowEnter(UINT16 level, UINT16 windowId) { Record(level, windowId & kIdMask); }
extern "C" void spal_DbgPxtsProfileWindowExit(UINT16 level, UINT16 windowId) { Record(level, (windowId & kIdMask) | kExit); }
extern "C" void spal_DbgPxtsProfilePulse(UINT16 level, UINT16 code) { Record(level, code & kIdMask); }

extern "C" void spal_DbgPxtsProfileTask(UINT16 level, UINT16 taskId)
{
    // Ids from 32 on share the last code: task 40 is recorded as 0x3F1F.
    Record(level, static_cast<UINT16>(kTaskCode | (taskId < kTaskIds ? taskId : kTaskIds - 1)));
}
