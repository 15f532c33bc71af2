// The patch-unit driver: each of the 16 units redirects one 16-byte line of the BCPU's ROM to a
// 16-byte slot of patch memory holding a jump to the replacement.
#pragma once

#include "cs_types.h"
#include "spal_gdb.h"

constexpr UINT32 PATCH_SLOT_WORDS = 4;

extern "C" {
// The firmware's small BCPU data area (16 bytes, cleared at every start): the units in use.
typedef struct {
    UINT32 usedUnits;
    UINT32 reserved[3];
} PATCH_DATA_T;
extern PATCH_DATA_T g_patchData;

// The next free unit, its slot's address in *slot; -1 (and *slot untouched) when all are used.
INT32 patch_GetLocation(UINT32* slot);
// Redirects the ROM line of romFunction to the unit's slot.
void patch_Enable(UINT32 unit, UINT32 romFunction);
// Writes the jump to newFunction into the next unit's slot and enables the unit on
// romFunction: the unit's number, or -1 when all 16 are used (the ROM function then stays).
INT32 patch_ReplaceFunction(const void* romFunction, const void* newFunction);
// What a call of romFunction runs: the replacement whose jump the slot of a unit redirecting
// romFunction's line holds, else romFunction itself.
const void* patch_Target(const void* romFunction);
}

// A call through the patch units, as the BCPU's fetch of a redirected ROM line makes it.
template <typename F>
F* patch_Call(F* romFunction)
{
    const void* target = patch_Target(reinterpret_cast<const void*>(romFunction));
    spal_GdbBreaks(static_cast<UINT32>(reinterpret_cast<uintptr_t>(target)));
    return reinterpret_cast<F*>(const_cast<void*>(target));
}
