// The page spy: 16 address windows that trap accesses of a given kind. Page 14 over the PSRAM in
// mode 3 holds the bus: enabling it keeps every master off the PSRAM while its clock changes.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t PAGE_SPY_PAGE_QTY = 16;

struct HWP_PAGE_SPY_PAGE_T {
    Reg32 start;          // (mode << 30) | start address (bits 29-0)
    Reg32 end;
    Reg32 reserved[2];
};

struct HWP_PAGE_SPY_T {
    Reg32 enable;         // 0x00 w: 1 << page enables; r: the enabled pages
    Reg32 status;         // 0x04 r: pages that trapped
    Reg32 disable;        // 0x08 w: 1 << page disables
    Reg32 reserved0C;     // 0x0C
    HWP_PAGE_SPY_PAGE_T page[PAGE_SPY_PAGE_QTY];   // 0x10 + 16 p
};
static_assert(offsetof(HWP_PAGE_SPY_T, page) == 0x10);
static_assert(sizeof(HWP_PAGE_SPY_PAGE_T) == 16);

#define hwp_pageSpy HX_BLOCK(HWP_PAGE_SPY_T, REG_PAGE_SPY_BASE)

constexpr uint32_t PAGE_SPY_MODE_SHIFT   = 30;
constexpr uint32_t PAGE_SPY_ADDR_MASK    = 0x3FFFFFFFu;
constexpr uint32_t PAGE_SPY_BUS_HOLD_PAGE = 14;
constexpr uint32_t PAGE_SPY_BUS_HOLD     = 1u << PAGE_SPY_BUS_HOLD_PAGE;
