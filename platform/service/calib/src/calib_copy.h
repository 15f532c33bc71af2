// What the daemon's parts share of the record copies.
#pragma once

#include "calib_records_ram.h"

// The RF defaults (the drivers' transceiver, PA and switch records and the daemon's own) into
// a set of records.
void calib_LoadRfDefaults(CalibRecords& into);
