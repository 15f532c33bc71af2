// Layer 1 as a task of the booted firmware, with the physical layer and the BCPU program, on the
// live cell of the network on loopback (scripts/network): the simulator is osmo-bts-trx's
// transceiver, paced to the wall clock. A test task at RR's mailbox searches the cell and reads
// its BCCH; the in-process twin (l1_bcch_twin_test.cc) runs the same search on a scripted cell
// sending the octets this cell sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_bcch_search.h"
#include "sim/trx_link.h"

namespace {

using namespace l1_air;

constexpr u32 kSim = 0;
constexpr u8 kBsic = 63;
constexpr u32 kWithinMs = 10000;

// Until the BTS has sent TS0 bursts for three seconds on one power-on (a BTS starting up powers
// its transceiver on and off while the BSC configures it).
bool WaitForCell(sim::TrxLink& link, u32 limitMs)
{
    int steady = 0;
    std::uint64_t powerOns = link.Stats().powerOns;
    for (u32 waited = 0; waited < limitMs && steady < 3; waited += 1000) {
        task_bench::Sleep(1000);
        sim::AirBurst burst;
        const std::uint32_t fn = (link.FrameNumber() + sim::kHyperframe - 1) % sim::kHyperframe;
        const bool sending = link.PoweredOn() && link.Burst(link.DownlinkArfcn(), fn, 0, burst);
        steady = sending && link.Stats().powerOns == powerOns ? steady + 1 : 0;
        powerOns = link.Stats().powerOns;
    }
    return steady == 3;
}

TEST(L1LiveCell, FindsTheCellOnTheBtssFrameNumberAndReadsItsSystemInformation)
{
    std::string error;
    auto sockets = sim::OpenUdpTrxSockets("127.0.0.1:5700", error);
    ASSERT_NE(sockets, nullptr) << error;
    AirBench bench(7, false);   // the BCPU program decodes the bursts
    sim::TrxLink link(std::move(sockets), sim::TrxLinkConfig {});
    link.Attach(bench.Chip().Events());
    // The link's frames, in the chip's time, are the cell's frames at the antenna.
    sim::AirLink onAir;
    onAir.fnAtEpoch = link.FrameNumber();
    onAir.epoch = link.FrameStart(onAir.fnAtEpoch);
    bench.Air().Add(link, onAir);

    BcchSearch got;
    double timingQb = 1e9;
    bench.Run([&] {
        ASSERT_TRUE(WaitForCell(link, 40000)) << "no steady TS0 from the BTS within 40 s";
        const u8 level = static_cast<u8>(-(sim::TrxLinkConfig {}.nominalPowerDbm * 100 - sim::TrxLinkConfig {}.pathLossCentiDb) / 100);
        got = SearchAndReadBcch(kSim, static_cast<u16>(link.DownlinkArfcn()), level, {kSi1, kSi2, kSi3, kSi4, kSi13}, kWithinMs,
                                [&](const l1_Cell_t& cell) { timingQb = TimingErrorQb(cell, onAir); });
    }, sim::Seconds(120));
    link.Detach();
    const std::string stats = sim::FormatTrxLinkStats(link.Stats());
    ASSERT_TRUE(got.found) << "no SYNCH_FOUND within 10 s\n" << stats;
    EXPECT_EQ(got.bsic, kBsic);
    // Layer 1's frame number is the BTS's (a wrong one counts 5000 quarter bits a frame).
    EXPECT_NEAR(timingQb, 0, 8);
    for (const auto& [type, octets] : got.si) {   // what the twin's scripted cell sends
        std::printf("SI type 0x%02x: ", type);
        for (u8 o : octets) { std::printf("%02x", o); }
        std::printf("\n");
    }
    EXPECT_EQ(got.si.size(), 5u) << stats;
    ASSERT_TRUE(got.si.contains(kSi3));
    const auto& si3 = got.si.at(kSi3);
    EXPECT_EQ(si3[3] << 8 | si3[4], 6969);                                 // cell identity
    EXPECT_EQ(std::vector<u8>(si3.begin() + 5, si3.begin() + 10), (std::vector<u8> {0x00, 0xF1, 0x10, 0x00, 0x01}));   // LAI 001-01-1
    std::printf("SYNCH_FOUND after %u ms, the five types after %u ms\n%s", got.foundAfterMs, got.allAfterMs, stats.c_str());
}

}  // namespace
