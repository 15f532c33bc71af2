// The calibration records in force for the tests on the board's RF drivers: the drivers' own
// defaults and the daemon's baseband defaults, as a first start without a calibrated area leaves
// them. (The HAL's doubles declare the shared record their own way: this lives in a unit of its
// own.)
#pragma once

// Returns the daemon's shared record.
void* UseDefaultCalibration();
// The HAL's doubles: a clock tree with the transceiver's clock, and their calibration getter
// handing `calibration`.
void UseRfHalDoubles(void* calibration);
