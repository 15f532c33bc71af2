// The RF SPI's bounded waits, shared by its queued and immediate transfers.
#pragma once

#include "hal_wait.h"
#include "rf_spi.h"

// The longest transfer, the whole 452-byte buffer, leaves within 1.2 ms at the slowest serial
// clock (3.25 MHz): 2 ms is a broken block, and the RF SPI's calls have no error to give.
constexpr UINT32 HAL_RFSPI_TRANSFER_TICKS = 32;

inline void hal_RfspiWaitInactive()
{
    hal_WaitOrDie("RF SPI status: inactive", HAL_RFSPI_TRANSFER_TICKS,
                  [] { return (hwp_rfSpi->status & RF_SPI_STATUS_ACTIVE) == 0; });
}
