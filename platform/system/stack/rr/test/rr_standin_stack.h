// RR, LAPDm and the layer-1 stand-in as tasks of a booted kernel, over a back end of the
// stand-in, with recording doubles of MM, CC, RLU and the stack interface.
#pragma once

#include "standin_air.h"

namespace rr_test {

// Boots the stack on `air` (camped on the serving cell's CCCH) and runs `scenario`.
void RunOnStandin(l1_standin::Air& air, void (*scenario)());

}  // namespace rr_test
