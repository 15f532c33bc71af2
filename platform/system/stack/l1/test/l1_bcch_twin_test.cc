// The in-process twin of the search on the live cell (l1_live_cell_test.cc, network stage): the
// same search through layer 1's task and the BCPU program, which decodes the bursts itself, on a
// scripted cell with the network cell's channel, level and BSIC, sending the system information
// the network's BTS sent, so that a failure there tells the radio from the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_bcch_search.h"
#include "l1_idle.h"
#include "scripted_ccch.h"
#include "sim/models/tcu_model.h"
#include "hal_lps.h"

extern "C" {
#include <osmocom/gsm/gsm0502.h>
#include <osmocom/gsm/protocol/gsm_04_08.h>
}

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

// The live cell's paging as the booted module meets it: the BTS's combined CCCH (CCCH+SDCCH4),
// one block reserved for access grants, BS_PA_MFRMS 5, the empty paging block it fills the others
// with, and the network's pages for the HLR's subscriber 1004 by its TMSI and by its IMSI, all
// decoded by the BCPU program; with and without the frames between paging blocks skipped.
constexpr u16 kLiveArfcn = 871;
constexpr u8 kLiveAgBlkRes = 1;
constexpr u8 kLivePaMfrms = 5;
constexpr const char* kLiveImsi = "001010000000004";
constexpr std::array<u8, 4> kLiveTmsi {0x8C, 0x21, 0x4E, 0x07};

u8 LiveGroup()
{
    gsm48_control_channel_descr desc {};
    desc.ccch_conf = 1;   // one basic physical channel shared with SDCCHs
    desc.bs_ag_blks_res = kLiveAgBlkRes;
    desc.bs_pa_mfrms = kLivePaMfrms - 2;
    return static_cast<u8>(gsm0502_calc_paging_group(&desc, std::stoull(kLiveImsi)));
}

// PAGING REQUEST TYPE 1 for one TMSI, as the BSC sends it once the MSC has given one out.
sim::test::L2Block PagingByTmsi()
{
    sim::test::L2Block b {};
    b.fill(0x2B);
    const u8 head[] = {(9 << 2) | 1, 0x06, 0x21, 0x00, 0x05, 0xF4};
    std::copy(std::begin(head), std::end(head), b.begin());
    std::copy(kLiveTmsi.begin(), kLiveTmsi.end(), b.begin() + 6);
    return b;
}

void PagesOfTheLiveCellReachRr(bool skipFrames)
{
    const u8 group = LiveGroup();
    // Combined: blocks 0-2 at frames 6, 12 and 16; the group's block follows the reserved one.
    const u32 n = 3u - kLiveAgBlkRes;
    const u32 ownMf = group / n;
    const u32 ownT3 = sim::test::kCcchBlockStart[kLiveAgBlkRes + group % n];
    auto isOwn = [=](std::uint32_t fn) { return (fn / 51) % kLivePaMfrms == ownMf && fn % 51 == ownT3; };
    // Every second own block pages: by TMSI and by IMSI in turn; the rest is empty paging.
    auto pageAt = [=](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
        if (!isOwn(fn) || (fn / 51 / kLivePaMfrms) % 2 != 0) { return std::nullopt; }
        return (fn / 51 / kLivePaMfrms) % 4 == 0 ? PagingByTmsi() : sim::test::PagingRequest1(sim::test::PageMode::Normal, kLiveImsi);
    };
    AirBench bench(7, false);
    if (skipFrames) { bench.SkipFrames(); }
    sim::test::CellConfig config;
    config.arfcn = kLiveArfcn;
    config.band = 2;
    config.bsic = 63;
    config.levelDbm = -37;
    config.slots[0] = sim::test::SlotUse::BcchCcchSdcch4;
    config.link.epoch = sim::QuarterBits(3210);
    config.link.fnAtEpoch = 51 * 26 * 9 + 5;
    bench.AddCell(config).SetCcch([=](std::uint32_t fn) { return pageAt(fn).value_or(sim::test::kDummyPaging); });
    bench.Run([&] {
        InitReq(kSim);
        task_bench::Sleep(20);
        SynchReq(kSim, kLiveArfcn, 37);
        ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
        task_bench::Received().clear();
        task_bench::Post(L1_MBX, L1_CCH_REQ, kSim,
                         {static_cast<u8>(kLiveArfcn), static_cast<u8>(kLiveArfcn >> 8), 1, kLiveAgBlkRes, kLivePaMfrms, group,
                          0, 0, 0, 0});
        if (skipFrames) {
            ASSERT_TRUE(task_bench::WaitUntil([] { return g_halLpsCtx.lpsState == HAL_LPS_CALIBRATED; }, 10000, 100));
        }
        task_bench::Received().clear();
        task_bench::Sleep(20000);
        // 20 s hold about 18 paging periods of 5 x 51 frames, half of them pages.
        std::vector<u32> paged;
        for (const task_bench::Got& g : task_bench::Take(task_bench::Message(L1_DATA_IND, kSim))) {
            if (g.At(2) != L1_PCH_ID) { continue; }
            const u32 fn = g.At(8) | g.At(9) << 8 | g.At(10) << 16 | static_cast<u32>(g.At(11)) << 24;
            SCOPED_TRACE(fn);
            const auto sent = pageAt(fn);
            ASSERT_TRUE(sent.has_value()) << "a block that pages no one reached RR";
            EXPECT_TRUE(std::equal(sent->begin(), sent->end(), g.body.begin() + 20));
            paged.push_back(fn);
        }
        EXPECT_GE(paged.size(), 7u) << "pages by TMSI and by IMSI in the group's block reach RR";
        EXPECT_TRUE(std::ranges::any_of(paged, [](u32 fn) { return (fn / 51 / kLivePaMfrms) % 4 == 0; }));
        EXPECT_TRUE(std::ranges::any_of(paged, [](u32 fn) { return (fn / 51 / kLivePaMfrms) % 4 == 2; }));
    }, sim::Seconds(100));
}

TEST(L1PagingTwin, PagesInTheGroupOfTheLiveCellReachRrDecodedByTheBcpuProgram) { PagesOfTheLiveCellReachRr(false); }

TEST(L1PagingTwin, PagesOfTheLiveCellReachRrAcrossSkippedFrames) { PagesOfTheLiveCellReachRr(true); }

}  // namespace
