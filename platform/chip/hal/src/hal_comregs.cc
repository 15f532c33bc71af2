/*
 * Gives two interrupt slots access to one set of shared registers, each slot owning its own group
 * of bits. Callers pass masks in slot-relative form; they are shifted into place on the way in and
 * back down on the way out. An interrupt is matched to its slot, acknowledged, and handed to the
 * handler registered for that slot.
 */
#include "comregs.h"
#include "hal_assert.h"
#include "hal_comregs.h"

namespace {

// Indexed by slot number; an interrupt on a slot with a null entry is acknowledged and dropped.
HAL_COMREGS_IRQ_HANDLER_T g_halComregsRegistry[2];

UINT32 SlotShift(HAL_COMREGS_XCPU_IRQ_SLOT_T slot)
{
    switch (slot) {
    case HAL_COMREGS_XCPU_IRQ_SLOT_0: return 0;
    case HAL_COMREGS_XCPU_IRQ_SLOT_1: return COMREGS_SLOT1_SHIFT;
    default: hal_DbgAssert("Improper mbx slot");
    }
}

UINT32 InSlot(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_STATUS_T bits) { return UINT32{bits} << SlotShift(slot); }

}  // namespace

extern "C" UINT32 hal_ComregsGetSnap(void) { return hwp_comregs->snapshot; }
extern "C" void hal_ComregsSetSnapCfg(BOOL isTrio) { hwp_comregs->snapshotCfg = isTrio ? 1u : 0u; }

extern "C" void hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_STATUS_T mask) { hwp_comregs->maskSet = InSlot(slot, mask); }
extern "C" void hal_ComregsClrMask(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_STATUS_T mask) { hwp_comregs->maskClr = InSlot(slot, mask); }
extern "C" void hal_ComregsXcpuIrqClearCause(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_STATUS_T mask)
{
    hwp_comregs->causeClr = InSlot(slot, mask);
}

extern "C" HAL_COMREGS_IRQ_STATUS_T hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_T slot)
{
    // Reading maskSet gives the current mask of both slots, so the other slot's bits are cut off.
    return static_cast<HAL_COMREGS_IRQ_STATUS_T>((hwp_comregs->maskSet >> SlotShift(slot)) & COMREGS_SLOT_BITS);
}

extern "C" void hal_ComregsSetIrqHandler(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_HANDLER_T handler)
{
    if (slot > HAL_COMREGS_XCPU_IRQ_SLOT_1) { hal_DbgAssert("Mbx overslot %d", static_cast<int>(slot)); }
    g_halComregsRegistry[slot] = handler;
}

extern "C" void hal_ComregsIrqHandler(UINT8 interruptId)
{
    // Any line other than slot 0's is taken as slot 1.
    const auto slot = interruptId == COMREGS_SLOT0_LINE ? HAL_COMREGS_XCPU_IRQ_SLOT_0 : HAL_COMREGS_XCPU_IRQ_SLOT_1;
    const UINT32 shift = SlotShift(slot);
    const UINT32 bits = (hwp_comregs->cause >> shift) & COMREGS_SLOT_BITS;
    // Acknowledged before the handler runs, so a cause raised during the handler is not wiped with
    // the old ones.
    hwp_comregs->causeClr = bits << shift;
    (void)static_cast<UINT32>(hwp_comregs->causeClr);   // the clear has reached the block
    if (g_halComregsRegistry[slot] != nullptr) { g_halComregsRegistry[slot](static_cast<HAL_COMREGS_IRQ_STATUS_T>(bits)); }
}
