// Services of other components that the daemon calls: the RF drivers' default records and what
// they redo when the tool changes them, and the physical layer's switch of the daemon at the frame
// start and its on-site flag (on site, flash writes go through the write cache). Only their
// headers are taken here; the firmware image brings their code.
#pragma once

#include "pal_frame.h"
#include "pal_init.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
