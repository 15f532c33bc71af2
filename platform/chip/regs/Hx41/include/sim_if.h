// The SIM interface: the ISO/IEC 7816-3 card interface (clock, reset, character framing in
// either convention, parity, work waiting time) in front of the analog switch that connects one
// of up to four card slots. Received characters go to memory through the IFC (request 1) or are
// read from the data register; characters to send are written to the data register or come
// through the IFC (request 0). Interrupt line 21.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_SIM_IF_T {
    Reg32 config;         // 0x00 SIM_CONFIG_*
    Reg32 status;         // 0x04 r: SIM_STATUS_*
    Reg32 data;           // 0x08 w: send a character; r: the next received one
    Reg32 clkDiv;         // 0x0C bits 0-8 clocks per ETU - 1, 16-23 sampling, 24-29 main divider, 31 inversion
    Reg32 rxCnt;          // 0x10 w: characters to receive (bits 0-15), bit 31 clock kept running; r: still to come
    Reg32 times;          // 0x14 bits 16-23 work waiting time, in units of 960 ETU
    Reg32 reserved18;     // 0x18
    Reg32 irqMask;        // 0x1C causes that raise the line (all at reset)
    Reg32 irqCause;       // 0x20 r: SIM_CAUSE_* pending
    Reg32 irqClr;         // 0x24 w: 1 clears the cause
    Reg32 chFilt;         // 0x28 channel filter
};
static_assert(offsetof(HWP_SIM_IF_T, rxCnt) == 0x10);
static_assert(offsetof(HWP_SIM_IF_T, irqCause) == 0x20);
static_assert(offsetof(HWP_SIM_IF_T, chFilt) == 0x28);

#define hwp_simIf HX_BLOCK(HWP_SIM_IF_T, REG_SIM_IF_BASE)

constexpr uint32_t SIM_IF_IRQ_LINE          = 21;
constexpr uint32_t SIM_IFC_REQ_TX           = 0;
constexpr uint32_t SIM_IFC_REQ_RX           = 1;
constexpr uint32_t SIM_CARD_CLOCK_HZ        = 3'250'000;

constexpr uint32_t SIM_CONFIG_ENABLE        = 1u << 0;
constexpr uint32_t SIM_CONFIG_POWER_DOWN    = 1u << 4;
constexpr uint32_t SIM_CONFIG_CLOCK_STOP    = 3u << 4;
constexpr uint32_t SIM_CONFIG_CLOCK_RUN     = 1u << 5;
constexpr uint32_t SIM_CONFIG_INVERSE       = 3u << 6;
constexpr uint32_t SIM_CONFIG_AFTER_ATR     = 1u << 9;
constexpr uint32_t SIM_CONFIG_STOP_HIGH     = 1u << 10;
constexpr uint32_t SIM_CONFIG_RESET_CTRL    = 1u << 16;
constexpr uint32_t SIM_CONFIG_AUTO_CONV     = 1u << 17;
constexpr uint32_t SIM_CONFIG_PARITY        = 1u << 18;
constexpr uint32_t SIM_CONFIG_RESET_RELEASE = 1u << 20;   // the card's reset line high: it answers

constexpr uint32_t SIM_STATUS_ATR_START     = 1u << 3;
constexpr uint32_t SIM_STATUS_CLOCK_OFF     = 1u << 6;
constexpr uint32_t SIM_STATUS_CLOCK_STOPPED = 3u << 30;

constexpr uint32_t SIM_RXCNT_MASK           = 0xFFFFu;
constexpr uint32_t SIM_RXCNT_CLOCK_ON       = 1u << 31;
constexpr uint32_t SIM_TIMES_WWT_SHIFT      = 16;

constexpr uint32_t SIM_CAUSE_RX_DONE        = 1u << 0;   // the characters counted have come
constexpr uint32_t SIM_CAUSE_WWT            = 1u << 2;   // the work waiting time passed without a character
constexpr uint32_t SIM_CAUSE_EXTRA_RX       = 1u << 3;   // a character past the count
constexpr uint32_t SIM_CAUSE_PARITY         = 1u << 4;
constexpr uint32_t SIM_CAUSE_RESET          = 1u << 5;   // after a reset: the ATR started, or never came
constexpr uint32_t SIM_CAUSE_ALL            = 0x3Du;
