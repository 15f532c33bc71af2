/*
 * Sets the address range and mode of a numbered watch page, then enables it in a separate call, so
 * the range should be set first. Both calls assert on a page number out of range.
 */
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_debug.h"
#include "page_spy.h"

extern "C" void hal_DbgPageProtectSetup(UINT32 pageNum, HAL_DBG_PAGE_SPY_MODE_T mode, UINT32 startAddr, UINT32 endAddr)
{
    if (pageNum >= HAL_DBG_PAGE_QTY) { hal_DbgAssert("Page number must be below %d (page number tried: %d)", HAL_DBG_PAGE_QTY, pageNum); }
    CriticalSection cs;   // start and end change together, as the spy compares them
    // The mode shares this word with the start address, which is masked to keep out of its bits.
    hwp_pageSpy->page[pageNum].start = (static_cast<UINT32>(mode) << PAGE_SPY_MODE_SHIFT) | (startAddr & PAGE_SPY_ADDR_MASK);
    hwp_pageSpy->page[pageNum].end = endAddr;
}

extern "C" void hal_DbgPageProtectEnable(UINT32 pageNum)
{
    if (pageNum >= HAL_DBG_PAGE_QTY) {
        hal_DbgAssert("Page number must be HAL_PAGE_UD0 (page number tried: %d)", static_cast<int>(pageNum));
    }
    hwp_pageSpy->enable = 1u << pageNum;
}
