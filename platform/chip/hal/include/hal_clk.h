// The clock tree: clocks named by four-character codes, enabled with use counts, and the
// system clock "SYST", which follows the highest vote cast through the software clock "SOFT".
#pragma once

#include <stdint.h>

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct clk;

// A four-character code: the 32-bit word whose bytes in memory, lowest first, spell the name.
#ifdef __cplusplus
constexpr UINT32 HAL_FourCC(const char (&name)[5])
{
    return static_cast<UINT32>(static_cast<UINT8>(name[0])) | static_cast<UINT32>(static_cast<UINT8>(name[1])) << 8 |
           static_cast<UINT32>(static_cast<UINT8>(name[2])) << 16 | static_cast<UINT32>(static_cast<UINT8>(name[3])) << 24;
}
static_assert(HAL_FourCC("SYST") == 0x54535953u);
#endif

// At most this many distinct voters at a time.
#define HAL_CLK_SW_USER_QTY 16

// The tree.
void hal_ClkInit(void);
struct clk* hal_ClkGet(UINT32 fourCC);          // NULL when no clock has that name
BOOL hal_ClkEnable(struct clk* clk);            // TRUE on success
void hal_ClkDisable(struct clk* clk);
BOOL hal_ClkIsEnabled(struct clk* clk);
BOOL hal_ClkSetRate(struct clk* clk, UINT32 rate);   // TRUE on success
UINT32 hal_ClkGetRate(struct clk* clk);

// Votes for the system clock: a rate is rounded up to the divider's list (26 to 312 MHz).
bool hal_SwRequestClk(uint32_t fourCC, uint32_t rate);
BOOL hal_SwReleaseClk(uint32_t fourCC);         // TRUE when a vote was removed
BOOL hal_SwUserIsActive(uint32_t fourCC);

// Traces the tree (each clock in use under its parent, with its users and rate) and the votes.
void hal_clk_dump(void);

#ifdef __cplusplus
}
#endif
