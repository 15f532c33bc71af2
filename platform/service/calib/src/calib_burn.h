// Erasing and writing the calibration area.
#pragma once

#include "cs_types.h"

enum class CalibBurn { Rf, Audio, Everything };

// Erases the whole area; FALSE when the flash refused.
bool calib_EraseArea();
// Writes the working records of the part (after erasing the area); FALSE on any failure, with
// the area left without the tags of what was not written.
bool calib_BurnArea(CalibBurn what);
