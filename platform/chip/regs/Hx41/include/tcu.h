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
    // The low-power synchroniser (LPS), which keeps the frame count while the fast clocks sleep.
    Reg32 lpsCtrl;        // 0x28 LPS_CTRL_* bits
    Reg32 lpsStatus;      // 0x2C r: LPS_STATUS_* bits
    Reg32 lpsSkipCounts;  // 0x30 frames of the skip: bits 9-0 and 25-16 (see hal_LpsSkipFrame)
    Reg32 lpsCalibLength; // 0x34 32 kHz periods - 1 of a calibration window; 59939 while skipping
    Reg32 lpsFrameRef;    // 0x38 60000 while skipping
    Reg32 lpsRate;        // 0x3C calibrated rate: system clocks per 32 kHz period, 16.16
    Reg32 lpsElapsed;     // 0x40 r: frames counted by the LPS during the skip
    Reg32 lpsCalibResult; // 0x44 r: system clocks counted during the calibration window
    Reg32 lpsPuCtrl;      // 0x48 power-up control, with the board's analog bits
    Reg32 reserved4C;     // 0x4C
    Reg32 lpsPuTimings;   // 0x50 power-up timings (32 kHz periods)
    Reg32 lpsCause;       // 0x54 r: LPS_CAUSE_* bits; w: 1 clears
    Reg32 lpsPuState;     // 0x58 power-up state control (LPS_PU_STATE_*)
    Reg32 reserved5C[41]; // 0x5C
    Reg32 event[TCU_EVENT_SLOT_QTY];   // 0x100 (id & 0x3F) << 16 | (count & 0x3FFF)
};
static_assert(offsetof(HWP_TCU_T, tcoSet) == 0x1C);
static_assert(offsetof(HWP_TCU_T, lpsCtrl) == 0x28);
static_assert(offsetof(HWP_TCU_T, lpsPuState) == 0x58);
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

// LPS control (+0x28).
constexpr uint32_t LPS_CTRL_SKIP_FRAMES = 1u << 0;
constexpr uint32_t LPS_CTRL_CALIB_MASK  = 3u << 4;      // both set: a calibration runs
constexpr uint32_t LPS_CTRL_WAKE_NO_LEAD = 1u << 8;     // the power-up starts at the last frame
// LPS status (+0x2C).
constexpr uint32_t LPS_STATUS_READY_TO_CUT = 1u << 0;
constexpr uint32_t LPS_STATUS_SYNCHRONISED = 1u << 4;   // the LPS drives the frame count
constexpr uint32_t LPS_STATUS_CALIB_DONE   = 1u << 8;
// LPS causes (+0x54), line 23.
constexpr uint32_t LPS_CAUSE_TAKEN_OVER = 1u << 0;      // the LPS counts the frames now
constexpr uint32_t LPS_CAUSE_FRAME_BACK = 1u << 1;      // the skip ended, the TCU counts again
constexpr uint32_t LPS_CAUSE_PU_DONE    = 1u << 2;
constexpr uint32_t LPS_CAUSE_PU_STARTED = 1u << 3;
constexpr uint32_t LPS_CAUSE_ALL        = 0x1Fu;
// Power-up control (+0x48): bit 0 arms the power-down, bit 28 runs the power-up.
constexpr uint32_t LPS_PU_ARM           = 1u << 0;
constexpr uint32_t LPS_PU_RUN           = 1u << 28;
// Power-up state control (+0x58): the firmware's codes around a deep sleep.
constexpr uint32_t LPS_PU_STATE_SLEEP   = 0x1Cu;
constexpr uint32_t LPS_PU_STATE_WAKE    = 0x0Cu;
constexpr uint32_t LPS_PU_STATE_RUN     = 0x04u;
constexpr uint32_t LPS_PU_STATE_IDLE    = 0x02u;
constexpr uint32_t LPS_FRAME_CUT_MARGIN = 20u;          // quarter bits after the count at a cut
