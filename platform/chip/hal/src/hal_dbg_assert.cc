// The fatal assertion: the message goes to the host as an event pair and as the kernel's fatal
// error, whose banner the trace reader shows.
#include <cstdarg>
#include <cstdio>

#include "hal_assert.h"
#include "hal_cpu.h"
#include "hal_dbg_pxts.h"
#include "hal_neighbours.h"
#include "hal_os_port.h"
#include "hx41_map.h"

namespace {
constexpr UINT32 kAssertErrorCode = 0xA55E;
constexpr UINT16 kFatalPulse = 0x2F02;
constexpr UINT32 kFatalAssertTraceId = 1 | (1u << HAL_OS_TRACE_STR_SHIFT) | HAL_OS_RAISE_FATAL;   // text as argument 1
char g_halAssertMessage[264];
char g_halAssertBanner[400];
}

extern "C" void hal_DbgAssert(const CHAR* format, ...)
{
    if (format == nullptr) {
        std::snprintf(g_halAssertMessage, sizeof g_halAssertMessage, "/no string/");
    } else {
        va_list args;
        va_start(args, format);
        std::vsnprintf(g_halAssertMessage, sizeof g_halAssertMessage, format, args);
        va_end(args);
    }
    hal_HstSendEvent(HAL_ASSERT_EVENT);
    hal_HstSendEvent(static_cast<UINT32>(reinterpret_cast<uintptr_t>(g_halAssertMessage)));
    hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, kFatalPulse);
    hal_DbgFatalTrigger(1);
    HX_FIXED_WORD(HX_XCPU_ERROR_CODE_ADDR) = kAssertErrorCode;
    HX_FIXED_WORD(HX_XCPU_ERROR_STATUS_ADDR) = 0;
    std::snprintf(g_halAssertBanner, sizeof g_halAssertBanner,
                  "\n##############################################\n# FATAL assert \n#    --> %s\n"
                  "##############################################",
                  g_halAssertMessage);
    hal_OsRaise(kFatalAssertTraceId, g_halAssertBanner);
    hal_CpuBreakpoint(g_halAssertMessage);   // a fatal raise never comes back; if it did, stop here
}

extern "C" void hal_DbgFatalTrigger(UINT8)
{
    hal_DbgPxtsSendTrigger(HAL_DBG_PXTS_HAL);
    boot_DbgExlTrigFunction0();
}
