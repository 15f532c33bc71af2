// RR, LAPDm and the layer-1 stand-in as tasks of a booted kernel, over a back end of the
// stand-in, with recording doubles of MM, CC, RLU and the stack interface; what the tests on the
// scripted network share.
#pragma once

#include <cstddef>

#include "cs_types.h"
#include "l1_standin.h"
#include "rr_harness.h"
#include "scripted_network.h"
#include "standin_air.h"

namespace rr_test {

struct StandinRun {
    l1_standin::Config config = {.arfcn = 0x20, .camped = true};   // camped on the serving cell's CCCH
    bool leakCheck = true;
};

// Boots the stack on `air` and runs `scenario`.
void RunOnStandin(l1_standin::Air& air, void (*scenario)(), const StandinRun& run = {});

// The events of a type the network's layer 3 got from its LAPDm, and the wait for `count` of them.
size_t NetCount(l1_standin::ScriptedNetwork& net, u8 rslType);
bool WaitNet(l1_standin::ScriptedNetwork& net, u8 rslType, size_t count, u32 ms = 20000);

}  // namespace rr_test
