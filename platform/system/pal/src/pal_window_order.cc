// The windows of the frame being prepared: their date order and the frame's upper bound.
#include <algorithm>

#include "hal_assert.h"
#include "hal_tcu.h"
#include "pal_frame_internal.h"

void palSetUpperBound(INT32 stop)
{
    // Events closer than 19 quarter bits to the bound still fit in its margin.
    if (stop + 19 >= g_palFrame.lastStop) { g_palFrame.lastStop = static_cast<UINT16>(stop + 21); }
}

void palReorderWin(UINT8 winIdx)
{
    const RFD_WIN_T& win = g_palFrame.Win[winIdx];
    if (palWinType(win) != -1) {
        hal_DbgAssert("palReorderWin: Window already programmed. Type %d WinIdx %d", static_cast<int>(palWinType(win)), winIdx);
    }
    UINT8 pos = 0;
    while (pos < g_palFrame.WinNb && g_palFrame.Win[g_palFrame.WinOrder[pos]].date <= win.date) { ++pos; }
    for (UINT8 i = g_palFrame.WinNb; i > pos; --i) { g_palFrame.WinOrder[i] = g_palFrame.WinOrder[i - 1]; }
    g_palFrame.WinOrder[pos] = winIdx;
    ++g_palFrame.WinNb;
}

void palTcuEvent(UINT8 id, INT32 date)
{
    hal_TcuSetEvent(static_cast<HAL_TCU_EVENT_ID_T>(id), static_cast<UINT16>(date));
}

INT16 palClampFof(INT32 fof)
{
    return static_cast<INT16>(std::clamp<INT32>(fof, -PAL_FOF_LIMIT, PAL_FOF_LIMIT));
}
