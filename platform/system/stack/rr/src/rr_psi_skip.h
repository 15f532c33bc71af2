// Walkers over the structures of the orders that RR does not keep.
#pragma once

#include "rr_mac_reader.h"

namespace rr_psi {

void SkipLsaParams(MacReader& r);
// The bit after the NC measurement parameters of PSI5 and of a PACKET MEASUREMENT ORDER is 0 in
// the messages as they stand. A 1 announced EXT Measurement Parameters in an earlier version,
// which the messages no longer describe: TRUE then, and the caller reads nothing after it (as
// tshark reads such a message). `what` names the message in the trace; NULL traces nothing.
bool EndsAtEarlierExtMeasParams(MacReader& r, const char* what, u16 arfcn);
// FALSE when the description holds a part that cannot be walked (the rest is then unread).
bool Skip3GNCellDesc(MacReader& r, bool pmo);

}  // namespace rr_psi
