// The frame-check sequence that protects the RF part of the calibration area: the RF tag and
// the records after it (CALIB_RF_CRC_SIZE bytes), held in rfCrc as its three octets, least
// significant first.
#pragma once

#include "calib_records_ram.h"
#include "cs_types.h"

// Of the RF part of a buffer in memory.
UINT32 calib_RfFcs(const CALIB_BUFFER_T* buffer);
// Of the RF part that `tag` and the RF records of `records` make, in the buffer's order.
UINT32 calib_RfFcsOfRecords(UINT32 tag, const CalibRecords& records);
