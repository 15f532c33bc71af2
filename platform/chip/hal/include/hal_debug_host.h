// The debug-host command register: a one-byte command the host writes and the idle task polls.
#pragma once

#include "cs_types.h"
#include "debug_host.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0xEE restarts into the boot ROM's monitor; 0xFF runs the boot ROM's basic command handler (the
// host's prepared call); any other command is reported once to the host as unknown.
void hal_HstRamClientIdle(void);

#define HAL_HST_UNKNOWN_CMD_EVENT DEBUG_HOST_EVENT_UNKNOWN_CMD
#define HAL_HST_UNKNOWN_CMD_TAG   0xE1000000u

#ifdef __cplusplus
}
#endif
