/*
 * Plays RR's first steps against layer 1 and times them. One clock, started just before the synch
 * request, bounds both the wait for the cell and the collecting of its BCCH blocks, and the search
 * is stopped whether or not the cell was found.
 */
#include "l1_bcch_search.h"

#include <gtest/gtest.h>

#include "itf_l1.h"
#include "l1_air_bench.h"
#include "sim/chip.h"

namespace l1_air {

BcchSearch SearchAndReadBcch(u32 sim, u16 arfcn, u8 rla, const std::set<u8>& wanted, u32 withinMs,
                             const std::function<void(const l1_Cell_t&)>& whileFound)
{
    BcchSearch out;
    InitReq(sim);
    task_bench::Sleep(20);
    const sim::Time asked = sim::Chip::Current().Now();
    const auto msSinceAsked = [asked] {
        return static_cast<u32>((sim::Chip::Current().Now() - asked) / sim::Milliseconds(1));
    };
    SynchReq(sim, arfcn, rla);
    const auto found = WaitRr(L1_SYNCH_FOUND, sim, withinMs);
    if (found.has_value()) {
        out.found = true;
        out.bsic = found->At(2);
        out.foundAfterMs = msSinceAsked();
        const l1_Cell_t* cell = CellOn(sim, arfcn);
        EXPECT_NE(cell, nullptr);
        if (cell != nullptr && whileFound) { whileFound(*cell); }
        // l1_DataInd_t, then the payload window of the block (itf_il.h): the L2 pseudo length,
        // the protocol discriminator, the message type.
        while (out.si.size() < wanted.size() && msSinceAsked() < withinMs) {
            // Each wait gets only what is left of the bound: of 5000 ms with 1200 gone, 3800.
            const auto ind = WaitRr(L1_DATA_IND, sim, withinMs - msSinceAsked());
            if (!ind.has_value()) { break; }
            // The block's 23 octets are 20 to 42 of the body, hence at least 43; the message type
            // is the third of them, octet 22.
            if (ind->At(2) != L1_BCCH_ID || ind->body.size() < 43) { continue; }
            const u8 type = ind->At(22);
            if (!wanted.contains(type) || out.si.contains(type)) { continue; }
            out.si[type] = std::vector<u8>(ind->body.begin() + 20, ind->body.begin() + 43);
            out.allAfterMs = msSinceAsked();
        }
    }
    StopSynchReq(sim, arfcn);
    // Leaves time for an indication already on its way to arrive before the Take below.
    task_bench::Sleep(30);
    task_bench::Take(task_bench::Message(L1_DATA_IND));
    return out;
}

}  // namespace l1_air
