// The BCPU control layer's scheduler and interrupt handler: the handler programs each capture as
// the previous one ends and leaves causes for the scheduler, which runs the frame's update and
// one receive processing per capture and raises the interrupts towards the main processor.
#pragma once

#include "cs_types.h"

extern "C" {
// The main loop: the general reset, then forever sleep until a cause and serve it.
[[noreturn]] void spc_SchedulerMain(void);
// One pass of the loop over the causes pending (no sleep).
void spc_SchedulerStep(void);
void spc_GnrlReset(void);
void spc_UpdateOnFint(void);
// One capture's receive processing.
void spc_RxProcess(void);
// The interrupt handler registered with the dispatch (a SPAL_IRQ_SRC_* source).
void patch_spc_IrqHandler(UINT32 source);
// Applies the main processor's SAIC control word for frame slot snap.
void patch_spc_UpdateSaicStatus(UINT32 snap);
// Programs the RF interface and the RF-input DMA for a capture of window type `type`.
void bb_prog_rx_win(UINT8 type, UINT8 swapIQ);
// Whether this frame's normal bursts are captured for interference cancellation.
BOOL spc_SaicActive(void);
// Whether the normal-burst capture in half `slot & 1` of the double buffer comes in two parts
// (half-burst equalisation), and forgetting every such capture (general reset).
BOOL spc_CapturedInHalves(UINT32 slot);
void spc_ResetHalfBurstCaptures(void);
}
