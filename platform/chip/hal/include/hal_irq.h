// Dispatch of the main processor's 32 module interrupt lines. Lines nest by a fixed priority
// table: while line i is served, only the lines of g_halIrqPriorityMask[i] may interrupt it.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*HAL_MODULE_IRQ_HANDLER_T)(UINT8 interruptId);

#define HAL_IRQ_LINE_QTY 32

extern const HAL_MODULE_IRQ_HANDLER_T g_halHwModuleIrqHandler[HAL_IRQ_LINE_QTY];
extern const UINT32 g_halIrqPriorityMask[HAL_IRQ_LINE_QTY];

// Called by the kernel's interrupt entry with the processor interrupt off. Serves every pending
// line in line order, each under its priority mask, inside the kernel's scheduling lock.
void hal_IrqDispatch(void);

#ifdef __cplusplus
}
#endif
