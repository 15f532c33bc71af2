// The relays pal_SetUsrVector installs with the HAL, in interrupt context.
#pragma once

#include "hal_comregs.h"
#include "hal_sim.h"

extern "C" {
void pal_FintIrqHandler(void);
void pal_DspIrqHandler(HAL_COMREGS_IRQ_STATUS_T status);
void pal_SimIrqHandler(HAL_SIM_IRQ_STATUS_T status);
}
