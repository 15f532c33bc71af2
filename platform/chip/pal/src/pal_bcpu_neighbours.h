// Services of components the layer calls that are not part of the build yet, declared as those
// components will define them. Each declaration goes when its owner's header can be included.
// (The low-power synchroniser and the speech FIFO are handed over instead: pal_drivers.h.)
#pragma once

#include "cs_types.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"
#include "sxs_io.h"

#define PAL_NOT_YET_BUILT __attribute__((weak))

extern "C" {

// The BCPU program's entry.
void bcpu_main(void) PAL_NOT_YET_BUILT;

}
