// RR's search of one cell as a test task at RR's mailbox makes it: L1_INIT_REQ, L1_SYNCH_REQ on
// the cell's channel, then the system information the candidate's BCCH blocks bring, within a
// bound of simulated time from the request. Run inside an AirBench scenario.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "cs_types.h"
#include "l1_ctx.h"

namespace l1_air {

struct BcchSearch {
    bool found = false;
    u8 bsic = 0;
    u32 foundAfterMs = 0;
    std::map<u8, std::vector<u8>> si;   // the first block of each message type, its 23 octets
    u32 allAfterMs = 0;                 // when the last wanted type came
};

// `whileFound` runs as SYNCH_FOUND arrives, with the cell layer 1 camps on.
BcchSearch SearchAndReadBcch(u32 sim, u16 arfcn, u8 rla, const std::set<u8>& wanted, u32 withinMs,
                             const std::function<void(const l1_Cell_t&)>& whileFound);

// The message types of the system information RR reads first (TS 44.018 10.4).
constexpr u8 kSi1 = 0x19, kSi2 = 0x1A, kSi3 = 0x1B, kSi4 = 0x1C, kSi13 = 0x00;

}  // namespace l1_air
