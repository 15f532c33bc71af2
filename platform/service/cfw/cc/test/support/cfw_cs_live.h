// The framework over the live circuit-switched stack: the "CFW" task and the real stack interface
// task above cs_live's mobile (the real "Sim", RR, MM, CC and SS tasks, LAPDm and the layer-1
// stand-in as osmo-bts-trx's transceiver). The scenario opens the card and attaches as cs_live
// does; cfw_on_stack::StartFramework is the run's `before`.
#pragma once

#include <string>

#include "cfw_on_stack.h"
#include "cs_live.h"
#include "sim/chip.h"

namespace cfw_cs_live {

extern const sxs_TaskCfg_t kStack[14];

// The card of a description file (scripts/network/*_card.json) in slot 0 of `chip`; with `imsi`
// (15 digits) in its EF IMSI instead when one is given.
void InsertCard(const char* description, sim::Chip& chip, const std::string& imsi = {});

}  // namespace cfw_cs_live
