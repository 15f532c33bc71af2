// The time control unit: counts quarter bits (12/13 us) within a TDMA frame, fires the events of
// its 60 slots at their counts, and wraps after the wrap value, which raises the frame interrupt.
// A GSM frame is 5000 quarter bits: wrap value 4999.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t TCU_EVENT_SLOT_QTY = 60;

struct HWP_TCU_T {
    Reg32 ctrl;           // 0x00 w: TCU_START | start count, or 0 to stop
    Reg32 wrap;           // 0x04 last count of a frame (14 bits)
    Reg32 count;          // 0x08 r: current count
    Reg32 eventCtrl;      // 0x0C w: TCU_EVENT_DISABLE then TCU_EVENT_CLEAR_ALL empties the slots
    Reg32 tcoPolarity;    // 0x10 TCO pin polarity
    Reg32 reserved14[2];  // 0x14
    Reg32 tcoSet;         // 0x1C w: 1 << n drives TCO n active
    Reg32 tcoClr;         // 0x20 w: 1 << n drives TCO n inactive
    Reg32 sysClkCfg;      // 0x24 written by the system-clock set-up
    Reg32 lps[13];        // 0x28 - 0x58 low-power synchroniser
    Reg32 reserved5C[41]; // 0x5C
    Reg32 event[TCU_EVENT_SLOT_QTY];   // 0x100 (id & 0x3F) << 16 | (count & 0x3FFF)
};
static_assert(offsetof(HWP_TCU_T, tcoSet) == 0x1C);
static_assert(offsetof(HWP_TCU_T, lps) == 0x28);
static_assert(offsetof(HWP_TCU_T, event) == 0x100);

#define hwp_tcu HX_BLOCK(HWP_TCU_T, REG_TCU_BASE)

constexpr uint32_t TCU_START            = 0x110000u;   // enable | the TCU drives the frame
constexpr uint32_t TCU_CTRL_ENABLE      = 0x100000u;
constexpr uint32_t TCU_CTRL_LPS_DRIVES  = 0x010000u;
constexpr uint32_t TCU_COUNT_MASK       = 0x3FFFu;
constexpr uint32_t TCU_EVENT_DISABLE    = 0x80000000u;
constexpr uint32_t TCU_EVENT_CLEAR_ALL  = 0xFFu;
constexpr uint32_t TCU_EVENT_ID_SHIFT   = 16;
constexpr uint32_t TCU_EVENT_ID_MASK    = 0x3Fu;
constexpr uint32_t TCU_NO_EVENT_ID      = 63u;
constexpr uint32_t TCU_EMPTY_SLOT       = TCU_NO_EVENT_ID << TCU_EVENT_ID_SHIFT;   // 0x003F0000
constexpr uint32_t TCU_GSM_FRAME_WRAP   = 4999u;

constexpr uint32_t TcuEventWord(uint32_t id, uint32_t count)
{
    return ((id & TCU_EVENT_ID_MASK) << TCU_EVENT_ID_SHIFT) | (count & TCU_COUNT_MASK);
}
static_assert(TcuEventWord(TCU_NO_EVENT_ID, 0) == 0x003F0000u);
