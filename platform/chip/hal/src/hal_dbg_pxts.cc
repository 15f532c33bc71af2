/*
 * Records timestamped profiling codes in a ring of 32-bit words. The helpers for functions, tasks,
 * jobs and pulses turn an id into a 16-bit code, which is joined with the time and stored if
 * recording is on. Nothing is stored until hal_DbgPxtsOpen has set up the control block.
 */
#include "hal_dbg_pxts.h"

#include "hal_critical_section.h"
#include "hal_map_access.h"
#include "hal_timers.h"

// The ring lives in uncached PSRAM on the chip, so the host tools read it without a flush.
static UINT32 g_pxts_buffer[HAL_DBG_PXTS_BUFFER_SIZE / 4];

constinit HAL_PROFILE_CONTROL_T& g_halProfileControl = g_halMapAccess.profileControl;

extern "C" void hal_DbgPxtsOpen(void)
{
    // Clearing the block also sets config to 0, which means recording, so an earlier
    // hal_DbgPxtsSetEnabled(FALSE) does not survive opening.
    g_halProfileControl = HAL_PROFILE_CONTROL_T{};
    g_halProfileControl.startAddr = g_pxts_buffer;
    g_halProfileControl.size = HAL_DBG_PXTS_BUFFER_SIZE;
    g_halProfileControl.writePointer = g_pxts_buffer;
    g_halProfileControl.readPointer = g_pxts_buffer;
}

extern "C" void hal_DbgPxtsSetEnabled(BOOL enabled)
{
    g_halProfileControl.config = enabled ? 0 : 1;
}

extern "C" BOOL hal_DbgPxtsIsRecording(void)
{
    return g_halProfileControl.startAddr != nullptr && g_halProfileControl.config == 0;
}

extern "C" void hal_DbgPxtsRecordWord(UINT32 word)
{
    if (!hal_DbgPxtsIsRecording()) { return; }
    HAL_PROFILE_CONTROL_T& p = g_halProfileControl;
    CriticalSection cs;
    UINT32* const end = p.startAddr + p.size / 4;
    if (p.writePointer < end) { *p.writePointer = word; }
    // After the last word the pointer returns to the start, and the oldest entries are overwritten
    // without regard to readPointer.
    p.writePointer = (p.writePointer + 1 >= end) ? p.startAddr : p.writePointer + 1;
    // Despite its name this counts up, by 4 bytes for each word recorded.
    p.remainingSize += 4;
}

extern "C" void hal_DbgPxtsSendCode(HAL_DBG_PXTS_LEVEL_T, UINT16 code)
{
    if (!hal_DbgPxtsIsRecording()) { return; }
    // Time 0x12345 with code 0x3F05 is stored as 0x23453F05; the time part wraps every 65536
    // ticks.
    hal_DbgPxtsRecordWord(((hal_TimGetUpTime() & 0xFFFFu) << 16) | code);
}

namespace {
// Bit 15 separates exit from enter. Ids from 0x3F00 up would run into the task and job codes
// below.
constexpr UINT16 Enter(UINT16 id) { return id & 0x3FFFu; }
constexpr UINT16 Exit(UINT16 id) { return (id & 0x3FFFu) | 0x8000u; }
// Ids of 32 and above share the last code, 0x3F1F.
constexpr UINT16 Task(UINT16 id) { return id < 32 ? 0x3F00u | id : 0x3F1Fu; }
constexpr UINT16 JobEnter(UINT16 id) { return id < 32 ? 0x3F40u | id : 0x3F5Fu; }
constexpr UINT16 JobExit(UINT16 id) { return id < 32 ? 0xBF40u + id : 0xBF5Fu; }
static_assert(JobEnter(40) == 0x3F5F && Task(5) == 0x3F05 && Enter(0x4001) == 0x0001 && Exit(0x4001) == 0x8001);
}

extern "C" void hal_DbgPxtsProfileFunctionEnter(HAL_DBG_PXTS_LEVEL_T l, UINT16 id) { hal_DbgPxtsSendCode(l, Enter(id)); }
extern "C" void hal_DbgPxtsProfileFunctionExit(HAL_DBG_PXTS_LEVEL_T l, UINT16 id) { hal_DbgPxtsSendCode(l, Exit(id)); }
extern "C" void hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_LEVEL_T l, UINT16 id) { hal_DbgPxtsSendCode(l, Enter(id)); }
extern "C" void hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_LEVEL_T l, UINT16 id) { hal_DbgPxtsSendCode(l, Exit(id)); }
extern "C" void hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_LEVEL_T l, UINT16 code) { hal_DbgPxtsSendCode(l, code & 0x3FFFu); }
extern "C" void hal_DbgPxtsProfileTask(HAL_DBG_PXTS_LEVEL_T l, UINT16 id) { hal_DbgPxtsSendCode(l, Task(id)); }
extern "C" void hal_DbgPxtsProfileJobEnter(HAL_DBG_PXTS_LEVEL_T l, UINT16 id) { hal_DbgPxtsSendCode(l, JobEnter(id)); }
extern "C" void hal_DbgPxtsProfileJobExit(HAL_DBG_PXTS_LEVEL_T l, UINT16 id) { hal_DbgPxtsSendCode(l, JobExit(id)); }
// The other helpers here leave bit 14 clear, so none of them can produce this code.
extern "C" void hal_DbgPxtsSendTrigger(HAL_DBG_PXTS_LEVEL_T l) { hal_DbgPxtsSendCode(l, 0xFFFFu); }
