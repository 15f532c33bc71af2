// What the frame cycle's tests and benchmark set up around it: the layer's state as an
// initialisation leaves it and, kept apart from the HAL's doubles (which declare a reduced shared
// record of their own), the drivers' default calibration as working and host records, the RF
// drivers opened as the layer's opening does, and the ramp value the PA profile gives a
// single-slot burst.
#pragma once

#include "cs_types.h"
#include "rfd_defs.h"

// The layer's state as an initialisation leaves it, with the calibration daemon off.
void ResetLayerState();
// The calibration daemon's shared record, for the HAL's doubles to answer the pointers' getter
// with (which getter a program links depends on its link order; both must give this record).
void* SharedCalibrationRecord();
void UseDefaultCalibration();
// In a run: opens the transceiver, PA and switch drivers and takes their parameters and window
// bounds into the layer's context.
void OpenRadioDrivers();
// At the time of the request (PCLs that take no top-level extrapolation).
UINT16 CalibratedRamp(GSM_RFBAND_T band, UINT16 arfcn, UINT8 pcl);
