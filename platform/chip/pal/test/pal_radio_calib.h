// The calibration and the RF drivers of the radio tests, kept apart from the HAL's doubles (which
// declare a reduced shared record of their own): the drivers' defaults as working and host
// records, the drivers opened as the layer's opening does, and the ramp value the PA profile
// gives a single-slot burst.
#pragma once

#include "cs_types.h"
#include "rfd_defs.h"

void UseDefaultCalibration();
// In a run: opens the transceiver, PA and switch drivers and takes their parameters and window
// bounds into the layer's context.
void OpenRadioDrivers();
// At the time of the request (PCLs that take no top-level extrapolation).
UINT16 CalibratedRamp(GSM_RFBAND_T band, UINT16 arfcn, UINT8 pcl);
