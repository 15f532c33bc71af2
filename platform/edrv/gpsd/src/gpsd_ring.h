// The driver's byte rings, each operation inside a critical section: the receive path fills the
// read ring from interrupt context while tasks empty it.
#pragma once

#include "gpsd.h"

namespace gpsd {

void RingReset(CircularBuf& ring, const char* name);
UINT32 RingUsed(const CircularBuf& ring);
UINT32 RingFree(const CircularBuf& ring);
// Puts n bytes, in at most two pieces around the wrap; the free space left. A put into a ring
// with less than a receive piece free, or of more than it has free, is fatal.
UINT32 RingPut(CircularBuf& ring, const UINT8* data, UINT32 n);
// Takes up to n bytes; the count taken.
UINT32 RingGet(CircularBuf& ring, UINT8* data, UINT32 n);

}  // namespace gpsd
