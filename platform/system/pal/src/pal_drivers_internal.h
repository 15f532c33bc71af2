// The drivers the image handed the layer (pal_drivers.h), or NULL; the first NULL answer after a
// registration is traced.
#pragma once

#include "pal_drivers.h"

const PAL_LPS_T* palLps();
PAL_SPEECH_FIFO_T palSpeechFifo();
const PAL_CALIB_T* palCalib();
