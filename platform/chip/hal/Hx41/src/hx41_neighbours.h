// Services of other components that the HAL's start, board set-up, clock tree and PSRAM set-up
// call, through their owners' headers. The drivers above the chip support (power, calibration,
// RF, physical layer) are reached through what they registered (hal_drivers.h).
#pragma once

#include "boot_rom.h"
#include "cs_types.h"
#include "hal_camera.h"
#include "hal_config.h"
#include "hal_dma.h"
#include "hal_gouda.h"
#include "hal_drivers.h"
#include "hal_host_trace.h"
#include "hal_i2c.h"
#include "hal_ifc.h"
#include "hal_ispi.h"
#include "hal_open.h"
#include "hal_rfspi.h"
#include "hal_sdmmc.h"
#include "hal_sim.h"
#include "hal_spi.h"
#include "hal_uart.h"
#include "hal_voc.h"
#include "tgt_modules.h"

// Not built yet, so not called; each joins its caller with the issue named:
// - "USB, LCD and calibration mode": clkInitHOST_UART.
// - The dividers of the SDIO controller and the second SD/MMC host (hal_SdioUpdateDivider,
//   hal_SdmmcUpdateDivider_2): those controllers are only clocked, no data path uses them.
