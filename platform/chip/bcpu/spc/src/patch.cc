// Patch units. On the chip a unit makes the BCPU fetch its slot instead of the ROM line; the
// slot holds a jump to the replacement. On the host the patch memory is a table of 16 slots,
// filled with the same words; the host's ROM functions are not part of this build, so the calls
// that a unit may redirect ask patch_Target, which follows the slot's jump as the fetch would.
#include "patch.h"

#include "bcpu_ctrl.h"

extern "C" {
PATCH_DATA_T g_patchData;
}

namespace {

UINT32 g_patchSlots[BCPU_PATCH_UNIT_QTY][PATCH_SLOT_WORDS];

UINT32 Address(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

// A function of the compact (16-bit) instruction set has bit 0 of its address set.
bool IsCompact(UINT32 function) { return (function & 1u) != 0; }

}  // namespace

extern "C" INT32 patch_GetLocation(UINT32* slot)
{
    const UINT32 unit = g_patchData.usedUnits;
    if (unit >= BCPU_PATCH_UNIT_QTY) { return -1; }
    g_patchData.usedUnits = unit + 1;
    *slot = Address(g_patchSlots[unit]);
    return static_cast<INT32>(unit);
}

extern "C" void patch_Enable(UINT32 unit, UINT32 romFunction)
{
    hwp_bcpuPatch->unit[unit] = (romFunction & BCPU_PATCH_LINE_MASK) | BCPU_PATCH_ENABLE;
}

extern "C" INT32 patch_ReplaceFunction(const void* romFunction, const void* newFunction)
{
    UINT32 slotAddress = 0;
    const INT32 unit = patch_GetLocation(&slotAddress);
    if (unit < 0) { return -1; }
    UINT32* slot = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(slotAddress));
    const UINT32 target = Address(newFunction);
    if (IsCompact(Address(romFunction))) {
        // Load the word at slot + 12 into a register and jump to it; the third word stays.
        slot[0] = 0x6500B203u;
        slot[1] = 0x6500EA00u;
        slot[3] = target;
    } else {
        // lui/ori the address into a scratch register, jump to it, no-op in the delay slot.
        slot[0] = 0x3C010000u | (target >> 16);
        slot[1] = 0x34210000u | (target & 0xFFFFu);
        slot[2] = 0x00200008u;
        slot[3] = 0;
    }
    patch_Enable(static_cast<UINT32>(unit), Address(romFunction));
    return unit;
}

extern "C" const void* patch_Target(const void* romFunction)
{
    const UINT32 used = g_patchData.usedUnits;
    if (used == 0) { return romFunction; }   // no unit taken: no register to read
    const UINT32 line = (Address(romFunction) & BCPU_PATCH_LINE_MASK) | BCPU_PATCH_ENABLE;
    for (UINT32 unit = 0; unit < used && unit < BCPU_PATCH_UNIT_QTY; ++unit) {
        if (hwp_bcpuPatch->unit[unit] != line) { continue; }
        const UINT32* slot = g_patchSlots[unit];
        const UINT32 target = IsCompact(Address(romFunction)) ? slot[3] : ((slot[0] & 0xFFFFu) << 16) | (slot[1] & 0xFFFFu);
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(target));
    }
    return romFunction;
}
