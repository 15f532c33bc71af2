// The debug-host block: event words to the host, the host's one-byte command, and the status
// the boot ROM's monitor shows.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_DEBUG_HOST_T {
    Reg32 reserved00[2];  // 0x00
    Reg32 event;          // 0x08 w: a 32-bit event word; r: bit 0 set when the register is free
    Reg32 cfg;            // 0x0C set to 1 by the boot ROM's monitor
    Reg32 cmd;            // 0x10 r: the host's command in the low byte; w DEBUG_HOST_CMD_ACK
    Reg32 status;         // 0x14 0xAA while the target sits in the ROM monitor
};
static_assert(offsetof(HWP_DEBUG_HOST_T, event) == 0x08);
static_assert(offsetof(HWP_DEBUG_HOST_T, status) == 0x14);

#define hwp_debugHost HX_BLOCK(HWP_DEBUG_HOST_T, REG_DEBUG_HOST_BASE)

constexpr uint32_t DEBUG_HOST_EVENT_FREE = 1u;
constexpr uint32_t DEBUG_HOST_CMD_ACK    = 0x10000u;
constexpr uint32_t DEBUG_HOST_CMD_MASK   = 0xFFu;

// Event words a monitor (the boot ROM's, the USB host monitor) sends to the host.
constexpr uint32_t DEBUG_HOST_EVENT_UNKNOWN_CMD = 0xFF000002u;
constexpr uint32_t DEBUG_HOST_EVENT_EXEC_START  = 0xFF000004u;   // a prepared call starts
constexpr uint32_t DEBUG_HOST_EVENT_EXEC_END    = 0xFF000005u;   // and has returned
