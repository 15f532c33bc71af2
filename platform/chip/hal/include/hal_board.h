// Applying the board's HAL configuration: pads, unconnected GPIOs and the 32 kHz clock output.
#pragma once

#include "cs_types.h"
#include "hal_config.h"

#ifdef __cplusplus
extern "C" {
#endif

// The board configuration in force, from hal_BoardSetup on.
extern const HAL_CFG_CONFIG_T* g_halCfg;

void hal_BoardSetup(const HAL_CFG_CONFIG_T* halCfg);
void hal_BoardSetupGeneral(const HAL_CFG_CONFIG_T* halCfg);
// The 32 kHz clock output; fatal on a board that does not route it.
void hal_BoardConfigClk32k(BOOL enable);
// The FM radio's pads: nothing to do on this chip.
void hal_ConfigFmIo(BOOL enable);

#ifdef __cplusplus
}
#endif
