// What the parts of the frame cycle share: the calibration values the window timing reads, the
// frame's upper bound, the window order and the window programming.
#pragma once

#include "calib_area.h"
#include "cs_types.h"
#include "pal_context.h"
#include "pal_frame.h"

// Baseband timing entries (quarter bits) of the calibration the windows use.
enum : UINT8 { PAL_BB_TX_IRQ = 6, PAL_BB_RX_RECORD_ON = 7, PAL_BB_RX_RECORD_OFF = 11 };

// The daemon's shared record (what calib_GetPointers answers), read at each use: the tool's
// updates reach the working records it points to.
inline INT16 palBbTime(UINT8 n) { return g_calibCalibration.bb->times[n]; }
inline CALIB_XCV_PALCUST_T& palXcvCust() { return g_calibCalibration.xcv->palcust; }

void palFreeWin(RFD_WIN_T& w);
// The debug record as loaded: each open starts from it, so that the one global initialisation
// allowed is counted per start, also where a restart did not load the data again.
void palDebugAtLoad();
// A free window's type is -1, outside the window kinds: read and written as the plain number.
INT32 palWinType(const RFD_WIN_T& w);
// A window's TCU event ending at `stop` makes the frame last at least until stop + 21.
void palSetUpperBound(INT32 stop);
// Places window `winIdx`, whose date is set, in date order; equal dates keep request order.
void palReorderWin(UINT8 winIdx);
void palProgramRxWin(UINT8 winIdx);
void palProgramTxWin(UINT8 winIdx);
// The transmit requests' common part: a window index past the frame's or no slot is fatal; the
// window is filled and placed in date order.
#define PAL_TX_SLOT_BITS 0xF
void palCheckTxWin(const pal_TxWin_t* win, UINT8 bitmap);
void palOpenTxWin(const pal_TxWin_t* win, UINT8 bitmap, bool access, INT32 date);
// A burst whose first buffer holds an access burst to encode.
bool palIsAccessBurst(const pal_TxWin_t* win);
// The TCU event at a frame-relative date (the slot's 14 bits; the TCU refuses larger ones).
void palTcuEvent(UINT8 id, INT32 date);
INT16 palClampFof(INT32 fof);
