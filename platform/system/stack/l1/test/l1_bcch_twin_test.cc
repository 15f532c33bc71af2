// The in-process twin of the search on the live cell (l1_live_cell_test.cc, network stage): the
// same search through layer 1's task and the BCPU program, which decodes the bursts itself, on a
// scripted cell with the network cell's channel, level and BSIC, sending the system information
// the network's BTS sent, so that a failure there tells the radio from the network.
#include <gtest/gtest.h>

#include <array>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_bcch_search.h"

namespace {

using namespace l1_air;

constexpr u32 kSim = 0;

sim::test::L2Block Block(const char* hex)
{
    sim::test::L2Block b {};
    for (std::size_t i = 0; i < b.size(); ++i) {
        const auto nibble = [](char c) { return static_cast<u8>(c <= '9' ? c - '0' : c - 'a' + 10); };
        b[i] = static_cast<u8>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return b;
}

TEST(L1BcchTwin, FindsTheNetworksCellScriptedAndReadsItsSystemInformation)
{
    // The BTS's blocks as layer 1 read them on the live cell (MCC 001, MNC 01, LAC 1, CI 6969).
    const auto si1 = Block("5506198fb38000000000000000000000000000e504002b");
    const auto si2 = Block("59061a00000000000000000000000000000000ffe50400");
    const auto si3 = Block("49061b1b3900f1100001c90305274740e504002c0b2b2b");
    const auto si4 = Block("31061c00f11000014740e50400292b2b2b2b2b2b2b2b2b");
    const auto si13 = Block("0106009000185a6fc9f14608411b2b2b2b2b2b2b2b2b2b");
    // One block a 51-multiframe, by TC: 1, 2, 3, 4, 13, 2, 3, 4.
    const std::vector<sim::test::L2Block> bcch {si1, si2, si3, si4, si13, si2, si3, si4};

    AirBench bench(7, false);
    sim::test::CellConfig config;
    config.arfcn = 871;
    config.band = 2;
    config.bsic = 63;
    config.levelDbm = -37;
    config.link.epoch = sim::QuarterBits(3210);
    config.link.fnAtEpoch = 51 * 26 * 9 + 5;
    const auto& cell = bench.AddCell(config, bcch);
    BcchSearch got;
    double timingQb = 1e9;
    bench.Run([&] {
        got = SearchAndReadBcch(kSim, 871, 37, {kSi1, kSi2, kSi3, kSi4, kSi13}, 10000,
                                [&](const l1_Cell_t& found) { timingQb = TimingErrorQb(found, cell); });
    });
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.bsic, 63);
    EXPECT_NEAR(timingQb, 0, 8);
    ASSERT_EQ(got.si.size(), 5u);
    for (const auto& [type, octets] : got.si) {
        const auto& sent = type == kSi1 ? si1 : type == kSi2 ? si2 : type == kSi3 ? si3 : type == kSi4 ? si4 : si13;
        EXPECT_EQ(octets, std::vector<u8>(sent.begin(), sent.end())) << "type " << int{type};
    }
    std::printf("SYNCH_FOUND after %u ms, the five types after %u ms\n", got.foundAfterMs, got.allAfterMs);
}

}  // namespace
