// Correlator driver: the operations the channel decoders use. Synchronous.
#pragma once

#include "cs_types.h"

// Number of soft bits whose hard decision differs from the packed reference bit.
extern "C" UINT16 spal_XcorBiterror(UINT16 nbBits, const UINT8* softBits, const UINT32* ref);
