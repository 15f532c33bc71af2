// Walkers over the structures of the orders that RR does not keep.
#pragma once

#include "rr_mac_reader.h"

namespace rr_psi {

void SkipLsaParams(MacReader& r);
void SkipExtMeasParStruct(MacReader& r);
// FALSE when the description holds a part that cannot be walked (the rest is then unread).
bool Skip3GNCellDesc(MacReader& r, bool pmo);

}  // namespace rr_psi
