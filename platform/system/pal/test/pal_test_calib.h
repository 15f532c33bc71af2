// The calibration records the frame cycle reads in the tests: the baseband timings of the
// defaults, a receive I/Q offset of 3 and a DC calibration 100 before the record; GSM 900
// profile points 100 + i and a DCS profile topping at 900. (The HAL's doubles declare a reduced
// shared record of their own, so these live in a unit of their own.)
#pragma once

#include "cs_types.h"

void UseTestCalibration();
INT16 CalibRxTxTimeOffset();
