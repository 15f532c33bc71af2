/*
 * Takes the place of the HAL, OS, storage and delivery functions at link time, with what the tests
 * need to see kept in the one World g. A test resets g, sets the RTC, calls the service and then
 * looks at what was recorded. Nothing here runs by itself: timers, alarms and callbacks are
 * accepted but never fire, so tests call the handlers directly.
 */
#include "tm_doubles.h"

#include <cstdarg>
#include <cstdlib>

#include "cfw_nv.h"
#include "tm.h"

tm_test::World tm_test::g;

// Leaves the RTC readable but with day 0, which is no valid date, until SetRtc is called.
void tm_test::Reset()
{
    g = World{};
    (void)NV_Init();
}

// Sets the fields without going through hal_TimRtcSetTime, so rtcWrites holds only the writes of
// the code under test.
void tm_test::SetRtc(UINT16 year, UINT8 month, UINT8 day, UINT8 hour, UINT8 minute, UINT8 second)
{
    g.rtc = {second, minute, hour, day, month, static_cast<UINT8>(year - 2000),
             static_cast<UINT8>(TM_GetDayOfWeek(year, month, day) + 1)};
    g.rtcValid = true;
}

extern "C" {

HAL_ERR_T hal_TimRtcGetTime(HAL_TIM_RTC_TIME_T* t)
{
    if (!tm_test::g.rtcValid) { return HAL_ERR_TIM_RTC_NOT_VALID; }
    *t = tm_test::g.rtc;
    return HAL_ERR_NO;
}
HAL_ERR_T hal_TimRtcSetTime(const HAL_TIM_RTC_TIME_T* t)
{
    tm_test::g.rtc = *t;
    tm_test::g.rtcValid = true;
    tm_test::g.rtcWrites.push_back(*t);
    return HAL_ERR_NO;
}
HAL_ERR_T hal_TimRtcSetAlarm(const HAL_TIM_RTC_TIME_T* t)
{
    tm_test::g.alarm = *t;
    return HAL_ERR_NO;
}
void hal_TimRtcAlarmEnable(void) { tm_test::g.alarmEnabled = true; }
BOOL hal_TimRtcNotProgrammed(void) { return tm_test::g.notProgrammed; }
BOOL hal_HstSendEvent(UINT32) { return TRUE; }
void hal_SysShutdown(void) { std::abort(); }

void COS_SetLastError(UINT32) {}
BOOL COS_SetTimerEX(HANDLE, UINT16, UINT8, UINT32 elapse)
{
    tm_test::g.timers.push_back(elapse);
    return TRUE;
}
BOOL COS_SendEvent(HANDLE, COS_EVENT*, UINT32, UINT16) { return TRUE; }
// The 1 added keeps the handle of task type 0 from being 0.
HANDLE bal_GetTaskHandle(UINT8 type) { return type + 1u; }
// Copies the event only; the memory behind nParam1 is left for the test to free.
BOOL DM_SendArlarmMessage(COS_EVENT* ev)
{
    tm_test::g.delivered.push_back(*ev);
    return TRUE;
}
PVOID CSW_Malloc(UINT32 n) { return std::malloc(n); }
BOOL CSW_Free(PVOID p)
{
    std::free(p);
    return TRUE;
}

// Under the NV record: no file, write-backs never run.
int vfs_sfile_init(const char*) { return -1; }
ssize_t vfs_sfile_read(const char*, void*, size_t) { return -1; }
// Reports the full size as written, so that callers see success though nothing is stored.
ssize_t vfs_sfile_write(const char*, const void*, size_t size) { return static_cast<ssize_t>(size); }
HANDLE vfs_async_task_handle(void) { return 1; }
BOOL COS_TaskCallbackNotif(HANDLE, COS_CALLBACK_FUNC_T, void*) { return TRUE; }
void COS_SemaInit(COS_SEMA*, UINT32) {}
// Taking a semaphore never waits, which is enough while a test runs on one thread.
void COS_SemaTake(COS_SEMA*) {}
void COS_SemaRelease(COS_SEMA*) {}
PVOID COS_Malloc(UINT32 n, COS_HEAP_ID) { return std::malloc(n); }
BOOL COS_Free(PVOID p)
{
    std::free(p);
    return TRUE;
}
void COS_Assert(BOOL expected, const CHAR*, ...)
{
    // A failed assertion ends the whole test program, not just the current test.
    if (!expected) { std::abort(); }
}
void COS_Trace(UINT32, UINT8, const CHAR*, ...) {}

}  // extern "C"
