// Services of other components that the HAL calls, declared as those components define them.
// Each declaration goes when its component's own header can be included instead: the board's
// key map (tgt_keys.h) is included where it is read. The flash driver's reset is registered
// (hal_drivers.h).
#pragma once

#include "boot_rom.h"
#include "boot_sector_drv.h"
#include "boot_sys.h"
#include "cs_types.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_debug_host.h"
#include "hal_error.h"
#include "hal_host_trace.h"
#include "hal_host_usb.h"
#include "hal_spi_flash.h"
#include "memd_ram.h"
