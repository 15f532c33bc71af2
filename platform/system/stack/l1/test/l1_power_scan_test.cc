// The power scan through the BCPU program over scripted cells at known levels: the levels and
// their ranking, the samples per carrier by list length, one pass for two SIMs, the parked and
// refused requests, and the RXLEV of a level.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_monitor.h"
#include "scripted_band.h"
#include "sim/models/xcv_model.h"

namespace {

using namespace l1_air;
using sim::test::CarrierLevel;

// Cells three carriers apart or more, so that no carrier's neighbours leak into another's level.
constexpr CarrierLevel kBand[] = {{2, -48}, {6, -62}, {10, -77}, {14, -91}, {18, -104}};

task_bench::Bytes PowerList(u16 first, u16 count, std::size_t room = 0)
{
    task_bench::Bytes body {static_cast<u8>(count), static_cast<u8>(count >> 8), 0, 0};
    for (u16 a = first; a < first + count; ++a) {
        body.insert(body.end(), {static_cast<u8>(a), static_cast<u8>(a >> 8), 0, 0});
    }
    body.resize(std::max(body.size(), room), 0);
    return body;
}

task_bench::Bytes Cut(task_bench::Bytes body, std::size_t size)
{
    body.resize(size);
    return body;
}

// Level per carrier of an L1_POWER_RSP.
std::map<u16, u16> Levels(const task_bench::Got& rsp)
{
    std::map<u16, u16> out;
    const u16 nb = static_cast<u16>(rsp.At(0) | rsp.At(1) << 8);
    for (u16 i = 0; i < nb; ++i) {
        const std::size_t at = 4 + 4 * i;
        out[static_cast<u16>(rsp.At(at) | rsp.At(at + 1) << 8)] = static_cast<u16>(rsp.At(at + 2) | rsp.At(at + 3) << 8);
    }
    return out;
}

std::map<u32, int> WindowsPerCarrier(sim::Chip& chip)
{
    std::map<u32, int> n;
    for (const auto& w : chip.Model<sim::XcvModel>().Windows()) {
        if (w.dir == sim::XcvModel::Dir::Rx) { ++n[w.arfcn]; }
    }
    return n;
}

// The scenario on the band, both SIMs initialised before it and after.
void OnTheBand(const std::function<void(AirBench&)>& scenario)
{
    AirBench bench;
    for (const auto& cell : sim::test::BandAtLevels(kBand)) { bench.AddCell(cell); }
    bench.Run([&] {
        InitReq(0);
        InitReq(1);
        task_bench::Sleep(20);
        scenario(bench);
        InitReq(0);
        InitReq(1);
        task_bench::Sleep(20);
    });
}

TEST(L1PowerScan, ReportsEachCarrierWithinTwoDbAndSamplesByListLength)
{
    struct Case { u16 carriers; int samples; };
    for (const Case c : {Case{19, 6}, Case{20, 4}}) {
        SCOPED_TRACE(c.carriers);
        OnTheBand([&](AirBench& bench) {
            task_bench::Post(L1_MBX, L1_POWER_REQ, 0, PowerList(1, c.carriers));
            const auto rsp = WaitRr(L1_POWER_RSP, 0, 6000);
            ASSERT_TRUE(rsp.has_value());
            EXPECT_EQ(l1_Ctx.SubState[0] & L1_SUBSTATE_POWER_SCAN, 0);
            EXPECT_EQ(l1_Ctx.Job[L1_POWER_JOB], L1_NO_JOB);
            const auto levels = Levels(*rsp);
            ASSERT_EQ(levels.size(), c.carriers);
            for (const CarrierLevel& cell : kBand) { EXPECT_NEAR(levels.at(cell.arfcn), -cell.levelDbm, 2) << cell.arfcn; }
            // Ranked as injected: the cells first, strongest first, then the empty carriers.
            std::vector<std::pair<u16, u16>> ranked;
            for (auto [arfcn, level] : levels) { ranked.emplace_back(level, arfcn); }
            std::sort(ranked.begin(), ranked.end());
            for (std::size_t i = 0; i < std::size(kBand); ++i) { EXPECT_EQ(ranked[i].second, kBand[i].arfcn); }
            for (auto [arfcn, n] : WindowsPerCarrier(bench.Chip())) { EXPECT_EQ(n, c.samples) << arfcn; }
        });
    }
}

// A band of 124 carriers with no other job running: a carrier's windows go into every frame,
// while the results of the two frames before are still to come.
TEST(L1PowerScan, PlacesACarrierInEveryFrameOfAFreeRadio)
{
    constexpr u16 kCarriers = 124;
    constexpr u32 kFrameUs = 4615;
    OnTheBand([&](AirBench& bench) {
        task_bench::Post(L1_MBX, L1_POWER_REQ, 0, PowerList(1, kCarriers));
        // One frame per carrier and the last results' three frames; before, three per carrier.
        const auto rsp = WaitRr(L1_POWER_RSP, 0, (kCarriers + 8) * kFrameUs / 1000);
        ASSERT_TRUE(rsp.has_value());
        for (const CarrierLevel& cell : kBand) { EXPECT_NEAR(Levels(*rsp).at(cell.arfcn), -cell.levelDbm, 2) << cell.arfcn; }
        for (auto [arfcn, n] : WindowsPerCarrier(bench.Chip())) { EXPECT_EQ(n, 4) << arfcn; }
    });
}

TEST(L1PowerScan, TwoSimsOnTheSameBandsShareOnePassOverLongLists)
{
    OnTheBand([&](AirBench& bench) {
        task_bench::Post(L1_MBX, L1_POWER_REQ, 0, PowerList(1, 40));
        task_bench::Post(L1_MBX, L1_POWER_REQ, 1, PowerList(1, 40));
        task_bench::Sleep(10);
        EXPECT_EQ(l1_Ctx.NbPwrReq, 1u);   // SIM 1's waits
        const auto first = WaitRr(L1_POWER_RSP, 0, 8000);
        const auto second = WaitRr(L1_POWER_RSP, 1, 100);
        ASSERT_TRUE(first.has_value());
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(first->body, second->body);
        for (const CarrierLevel& cell : kBand) { EXPECT_NEAR(Levels(*second).at(cell.arfcn), -cell.levelDbm, 2); }
        for (auto [arfcn, n] : WindowsPerCarrier(bench.Chip())) { EXPECT_EQ(n, 4) << arfcn; }
        EXPECT_EQ(l1_Ctx.NbPwrReq, 0u);
        EXPECT_EQ(l1_Ctx.SubState[1] & L1_SUBSTATE_POWER_SCAN, 0);
    });
}

TEST(L1PowerScan, ParksOneRequestOfTheOtherSimAndRefusesTheRest)
{
    OnTheBand([&](AirBench&) {
        // Malformed: more carriers than the list holds, more than the message carries, a SIM
        // that does not exist. None is answered, nothing is read past its block.
        task_bench::Post(L1_MBX, L1_POWER_REQ, 0, {0xA1, 0x02, 0, 0});
        task_bench::Post(L1_MBX, L1_POWER_REQ, 0, Cut(PowerList(1, 8), 12));
        task_bench::Post(L1_MBX, L1_POWER_REQ, 2, PowerList(1, 8));
        task_bench::Sleep(20);
        EXPECT_EQ(l1_Ctx.Job[L1_POWER_JOB], L1_NO_JOB);
        EXPECT_EQ(l1_Ctx.State[0], L1_STATE_NULL);

        task_bench::Post(L1_MBX, L1_POWER_REQ, 0, PowerList(1, 8));
        task_bench::Post(L1_MBX, L1_POWER_REQ, 0, PowerList(1, 8));    // its own scan runs: refused
        task_bench::Post(L1_MBX, L1_POWER_REQ, 1, PowerList(20, 4));   // parked
        task_bench::Post(L1_MBX, L1_POWER_REQ, 1, PowerList(30, 4));   // one is parked already: refused
        ASSERT_TRUE(WaitRr(L1_POWER_RSP, 0, 6000).has_value());
        // A short list is no whole-band scan: SIM 1's runs after SIM 0's, on its own carriers.
        const auto parked = WaitRr(L1_POWER_RSP, 1, 6000);
        ASSERT_TRUE(parked.has_value());
        const auto levels = Levels(*parked);
        EXPECT_EQ(levels.size(), 4u);
        EXPECT_TRUE(levels.count(20) && levels.count(23));
        task_bench::Sleep(100);
        EXPECT_EQ(task_bench::Of(task_bench::Message(L1_POWER_RSP)).size(), 0u);
        EXPECT_EQ(l1_Ctx.State[0], L1_STATE_SEARCH);
        EXPECT_EQ(l1_Ctx.State[1], L1_STATE_SEARCH);

        // A scan cut by L1_INIT_REQ frees its request and starts the one parked behind it.
        task_bench::Post(L1_MBX, L1_POWER_REQ, 0, PowerList(1, 19));
        task_bench::Post(L1_MBX, L1_POWER_REQ, 1, PowerList(40, 3));
        task_bench::Sleep(30);
        InitReq(0);
        EXPECT_TRUE(WaitRr(L1_POWER_RSP, 1, 6000).has_value());
        EXPECT_FALSE(WaitRr(L1_POWER_RSP, 0, 100).has_value());
        InitReq(1);
        task_bench::Sleep(20);
    });
}

TEST(L1PowerScan, RxLevOfALevel)
{
    struct Case { u32 level; u8 rxlev; };
    for (const Case c : {Case{0, 63}, Case{47, 63}, Case{48, 62}, Case{70, 40}, Case{109, 1}, Case{110, 0}, Case{255, 0}}) {
        EXPECT_EQ(l1_RxLev(c.level), c.rxlev) << c.level;
    }
}

}  // namespace
