// The fatal assertion of every subsystem, the fatal trigger, and the host event words.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Formats the message (printf rules), reports it to the host and stops the system. Never returns.
void hal_DbgAssert(const CHAR* format, ...) __attribute__((noreturn, format(printf, 1, 2)));
// Marks the fatal state for a logic analyser watching the ROM's trigger.
void hal_DbgFatalTrigger(UINT8 trigId);
// Sends one 32-bit event word to the debug host; FALSE when sent, TRUE when the register stayed
// busy for 5 up-time ticks.
BOOL hal_HstSendEvent(UINT32 ch);

#define HAL_ASSERT_EVENT 0x00A55E47u

#ifdef __cplusplus
}
#endif
