// A scripted cell of the test subscriber's home network and the subscriber's card, shared by the
// whole-system runs that camp the booted image on it.
#pragma once

#include <cstdint>
#include <vector>

#include "scripted_ccch.h"
#include "sim/models/sim_card.h"
#include "system_boot.h"

namespace system_test {

// SI1 to SI4 of a cell of 001-01, LAC 0x04D2 (the card's location area), in TC order: a combined
// CCCH with BS_AG_BLKS_RES 1 (paging in the blocks at frames 12 and 16), no IMSI attach and no
// periodic updating, and `paMfrms` multiframes between a group's paging blocks.
// `plmn`: the cell's MCC and MNC as SI3 and SI4 carry them (hex); `t3212Decihours`: periodic
// updating every so many tenths of an hour (0: none).
std::vector<sim::test::L2Block> HomeCellSystemInformation(unsigned paMfrms, const char* plmn = "00f110",
                                                          unsigned t3212Decihours = 0);

// The card of subscriber 1004 (no PIN); `updated`: updated in the home cell's location area with
// a TMSI, so that nothing needs registering at power-on; else as issued, never updated.
sim::SimCardDescription Subscriber1004Card(bool updated);

// The booted image powered on with `card` in slot 0 beside the home cell (BS_PA_MFRMS 5), which
// only broadcasts, run for `seconds` of simulated time with the trace `levels` on; the flash as
// the caller left it.
ReaderRun BootBesideHomeCell(const sim::SimCardDescription& card, double seconds,
                             const std::vector<std::vector<std::uint8_t>>& levels);

}  // namespace system_test
