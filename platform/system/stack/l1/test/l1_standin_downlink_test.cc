// The stand-in's reading of a live cell's downlink, against a scripted base station coded with
// libosmocoding: the synchronisation burst's BSIC and frame number, the BCCH and CCCH blocks and
// the carrier's level; the CCCH blocks of a paging group and the BCCH blocks by TC as layer 1
// reads them.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "osmo_trx_downlink.h"
#include "scripted_cell.h"
#include "standin_idle.h"

namespace {

using namespace l1_standin;

constexpr std::uint32_t kArfcn = 871;

sim::test::L2Block Tagged(std::uint8_t tag)
{
    sim::test::L2Block b;
    b.fill(0x2B);
    b[0] = tag;
    return b;
}

sim::test::ScriptedCell Cell()
{
    sim::test::CellConfig config;
    config.arfcn = kArfcn;
    config.band = 2;
    config.bsic = 63;
    config.levelDbm = -61.6;
    config.slots[0] = sim::test::SlotUse::BcchCcchSdcch4;
    sim::test::ScriptedCell cell(config);
    cell.SetBcch({Tagged(1), Tagged(2)});
    cell.SetCcch([](std::uint32_t fn) -> std::optional<sim::test::L2Block> { return Tagged(static_cast<std::uint8_t>(100 + fn % 51)); });
    return cell;
}

TEST(StandInDownlink, SynchronisationBurstGivesTheBsicAndTheFrameItWasSentIn)
{
    auto cell = Cell();
    // Across the multiframe, and where T1 wraps at the hyperframe's end.
    for (std::uint32_t fn : {0u, 1u, 10u, 11u, 50u, 1326u * 7 + 33, kHyperframe - 1, kHyperframe - 51 + 41}) {
        const auto found = SynchroniseOn(cell, kArfcn, fn);
        ASSERT_TRUE(found.has_value()) << fn;
        std::uint32_t expected = fn;
        while (expected % 51 % 10 != 1) { expected = (expected + kHyperframe - 1) % kHyperframe; }
        EXPECT_EQ(found->frame, expected) << fn;
        EXPECT_EQ(found->info.fn, expected) << fn;
        EXPECT_EQ(found->info.bsic, 63) << fn;
    }
    EXPECT_FALSE(SynchroniseOn(cell, 870, 100).has_value()) << "nothing sent on another carrier";

    // A burst hit by noise does not decode (the CRC over the 25 bits).
    sim::AirBurst sch;
    ASSERT_TRUE(cell.Burst(kArfcn, 51 + 21, 0, sch));
    for (unsigned i = 3; i < 42; i += 2) { sch.bits[i] ^= 1; }
    EXPECT_FALSE(DecodeSch(sch).has_value());
    sim::AirBurst fcch;
    ASSERT_TRUE(cell.Burst(kArfcn, 51 + 20, 0, fcch));
    EXPECT_FALSE(DecodeSch(fcch).has_value()) << "a frequency correction burst is no synchronisation burst";
}

TEST(StandInDownlink, BlocksAndLevelOfTheCarrierOnlyWhereTheCellSends)
{
    auto cell = Cell();
    const auto bcch = BlockOn(cell, kArfcn, {Channel::Bcch, 0, 51 * 3 + 2});
    ASSERT_TRUE(bcch.has_value());
    EXPECT_EQ((*bcch)[0], 2);
    const auto ccch = BlockOn(cell, kArfcn, {Channel::Ccch, 0, 51 * 3 + 12});
    ASSERT_TRUE(ccch.has_value());
    EXPECT_EQ((*ccch)[0], 112);
    EXPECT_FALSE(BlockOn(cell, kArfcn, {Channel::Ccch, 0, 51 * 3 + 13}).has_value()) << "not a block's first burst";
    EXPECT_FALSE(BlockOn(cell, 870, {Channel::Bcch, 0, 2}).has_value());
    EXPECT_EQ(LevelOn(cell, kArfcn, 77), -62);
    EXPECT_FALSE(LevelOn(cell, 870, 77).has_value());
}

// The blocks a camping request reads over `multiframes`, by their first frame.
std::set<std::uint32_t> BlocksRead(const l1_CchReq_t& req, std::uint32_t multiframes)
{
    std::set<std::uint32_t> read;
    const std::uint32_t blocks = req.BcchSdcchComb != 0 ? 3 : 9;
    for (std::uint32_t mf = 0; mf < multiframes; ++mf) {
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const std::uint32_t fn = mf * 51 + std::array<std::uint32_t, 9>{6, 12, 16, 22, 26, 32, 36, 42, 46}[b];
            if (ReadsCcchBlock(req, fn)) { read.insert(fn); }
        }
    }
    return read;
}

TEST(StandInIdle, CcchBlocksOfThePagingGroupInEachPageMode)
{
    struct Case {
        std::uint8_t comb, agRes, paMfrms, group, mode;
        std::set<std::uint32_t> read;   // over 10 multiframes
    };
    const Case cases[] = {
        // Combined CCCH, one AGCH block: two paging blocks a multiframe (12, 16), five multiframes.
        {1, 1, 5, 0, 0, {12, 51 * 5 + 12}},
        {1, 1, 5, 3, 0, {51 + 16, 51 * 6 + 16}},
        {1, 1, 5, 9, 0, {51 * 4 + 16, 51 * 9 + 16}},
        // Nine blocks, none reserved, two multiframes: group 10 is block 1 of multiframe 1.
        {0, 0, 2, 10, 0, {51 + 12, 51 * 3 + 12, 51 * 5 + 12, 51 * 7 + 12, 51 * 9 + 12}},
        // Extended: also the block two further on (wrapping within the multiframe's paging blocks).
        {0, 0, 9, 8, 1, {46, 51 * 9 + 46, 12, 51 * 9 + 12}},
        {1, 0, 9, 2, 1, {16, 51 * 9 + 16, 12, 51 * 9 + 12}},
        // Too many reserved blocks leave the last one for paging.
        {1, 7, 2, 0, 0, {16, 51 * 2 + 16, 51 * 4 + 16, 51 * 6 + 16, 51 * 8 + 16}},
    };
    for (const Case& c : cases) {
        const l1_CchReq_t req{kArfcn, c.comb, c.agRes, c.paMfrms, c.group, 0, c.mode, 0};
        EXPECT_EQ(BlocksRead(req, 10), c.read) << "comb " << +c.comb << " group " << +c.group << " mode " << +c.mode;
    }
    // Reorganisation and reading everything take every CCCH block.
    for (std::uint8_t mode : {2, 4}) {
        const l1_CchReq_t req{kArfcn, 1, 1, 5, 0, 0, mode, 0};
        EXPECT_EQ(BlocksRead(req, 10).size(), 30u) << "mode " << +mode;
    }
}

TEST(StandInIdle, BcchBlocksByTcAsOftenAsAsked)
{
    BcchWishes wishes;
    EXPECT_FALSE(wishes.Wants(2, false));
    l1_BcchReq_t req{};
    req.Arfcn = kArfcn;
    req.TcBitMap[0] = 0x0F;   // SI1 to SI4's usual places
    req.TcCnt[0][0] = 2;
    req.TcCnt[0][1] = 1;
    req.TcCnt[0][2] = 1;
    req.TcCnt[0][3] = 0;      // named without a count: not read
    req.TcBitMap[1] = 0x10;   // the extended BCCH at TC 4
    req.TcCnt[1][4] = 1;
    wishes.Take(req);
    ASSERT_TRUE(wishes.Active());
    EXPECT_EQ(wishes.Arfcn(), kArfcn);
    EXPECT_TRUE(wishes.Wants(0 * 51 + 2, false));
    EXPECT_FALSE(wishes.Wants(3 * 51 + 2, false));
    EXPECT_TRUE(wishes.Wants(4 * 51 + 6, true));
    EXPECT_FALSE(wishes.Wants(4 * 51 + 2, false));
    wishes.Read(2, false);
    EXPECT_TRUE(wishes.Wants(8 * 51 + 2, false)) << "TC 0 twice";
    wishes.Read(8 * 51 + 2, false);
    EXPECT_FALSE(wishes.Wants(16 * 51 + 2, false));

    // SI3 read at TC 6 serves TC 2 too; a merged request renews one TC and keeps the others.
    l1_BcchReq_t more{};
    more.Arfcn = kArfcn;
    more.TcBitMap[0] = 0x40;
    more.TcCnt[0][6] = 3;
    wishes.Take(more);
    EXPECT_TRUE(wishes.Wants(51 + 2, false));
    wishes.Read(6 * 51 + 2, false);
    EXPECT_FALSE(wishes.Wants(2 * 51 + 2, false));
    EXPECT_FALSE(wishes.Wants(6 * 51 + 2, false));
    EXPECT_TRUE(wishes.Wants(51 + 2, false));

    // All counts 0: reading ends.
    wishes.Take(l1_BcchReq_t{});
    EXPECT_FALSE(wishes.Active());
    EXPECT_FALSE(wishes.Wants(51 + 2, false));
}

}  // namespace
