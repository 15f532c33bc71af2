// The communication registers: the BCPU's two interrupt slots towards the main processor and the
// frame snapshot counter.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HAL_COMREGS_XCPU_IRQ_SLOT_0 = 0, HAL_COMREGS_XCPU_IRQ_SLOT_1 = 1 } HAL_COMREGS_XCPU_IRQ_SLOT_T;
typedef UINT8 HAL_COMREGS_IRQ_STATUS_T;   // the 8 cause bits of a slot
typedef void (*HAL_COMREGS_IRQ_HANDLER_T)(HAL_COMREGS_IRQ_STATUS_T status);

UINT32 hal_ComregsGetSnap(void);
void hal_ComregsSetSnapCfg(BOOL isTrio);
// The slot's 8 mask or cause bits; a slot other than 0 or 1 asserts.
void hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_STATUS_T mask);
void hal_ComregsClrMask(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_STATUS_T mask);
HAL_COMREGS_IRQ_STATUS_T hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_T slot);
void hal_ComregsXcpuIrqClearCause(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_STATUS_T mask);
void hal_ComregsSetIrqHandler(HAL_COMREGS_XCPU_IRQ_SLOT_T slot, HAL_COMREGS_IRQ_HANDLER_T handler);
// Lines 3 (slot 0) and 4 (slot 1): clears the slot's causes and calls its handler with them.
void hal_ComregsIrqHandler(UINT8 interruptId);

// Loads Kc into the A5 cipher block: HAL_ERR_RESOURCE_BUSY (nothing written) while it ciphers.
[[nodiscard]] UINT8 hal_CipherKcInit(UINT32 kcLow, UINT32 kcHigh);

#ifdef __cplusplus
}
#endif
