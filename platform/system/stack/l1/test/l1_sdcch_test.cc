// A connection on the air through the physical layer and the BCPU program: the scripted cell
// answers the access with an IMMEDIATE ASSIGNMENT, layer 1 opens the SDCCH it names, and LAPDm's
// task exchanges SABM/UA with a layer-3 message, I and RR frames and DISC/UA both ways with
// libosmocore's LAPDm at the cell; the uplink SACCH carries the ordered power level and timing
// advance in its header, the fill frame when LAPDm left none, and RR gets one measurement report
// per SACCH period. Ciphered with A5/1, the cell deciphers what it reads and ciphers what it sends.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
#include <osmocom/gsm/protocol/gsm_08_58.h>
}

#include "itf_l1.h"
#include "itf_lap.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_cell_network.h"
#include "l1_dedicated.h"
#include "standin_rr.h"

namespace {

using namespace l1_air;
using namespace l1_standin::rr;
using task_bench::Bytes;

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;
constexpr u8 kBsic = 0x1D;
// SDCCH/8 sub-channel 1 on the BCCH carrier's timeslot 1, training sequence 3, TA 2.
constexpr l1_standin::Dedicated kSdcch {0x48, 1, 1, 3, kArfcn, 2};

sim::test::CellConfig Cell()
{
    sim::test::CellConfig c = TestCell(kArfcn, kBsic);
    c.slots[1] = sim::test::SlotUse::Scripted;
    c.tsc = kSdcch.tsc;
    return c;
}

std::optional<task_bench::Got> Wait(u32 id, u32 ms = 20000) { return task_bench::WaitFor(task_bench::Message(id), ms, 5); }

// Camped in the access mode RR asks for before its random access: every CCCH block read.
void CampForAccess()
{
    CampWithMonitoring(kSim, kArfcn, 4);
    ASSERT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);
}

// Camped, the random access and the IMMEDIATE ASSIGNMENT the cell answers it with.
struct Access {
    task_bench::Got rach;
    Bytes assignment;
};
std::optional<Access> RandomAccess()
{
    CampForAccess();
    task_bench::Received().clear();
    RachOn(0x00, 5, 55, 7, 2);
    const auto rach = Wait(L1_RACH_IND);
    const auto ia = rach ? Wait(L1_DATA_IND) : std::nullopt;
    if (!ia) { return std::nullopt; }
    return Access {*rach, PayloadOf(*ia)};
}

// The channel the IMMEDIATE ASSIGNMENT (TS 44.018 9.1.18) names, as RR reads it.
l1_standin::Dedicated AssignedChannel(const Bytes& ia)
{
    l1_standin::Dedicated c;
    const u8 type = ia[4] >> 3;
    c.chanType = (type & 0x18) == 0x08 ? 0x48 : L1_CHAN_SDCCH4;
    c.sub = (type & 0x18) == 0x08 ? type & 7 : type & 3;
    c.tn = ia[4] & 7;
    c.tsc = ia[5] >> 5;
    c.arfcn = static_cast<u16>((ia[5] & 3) << 8 | ia[6]);
    c.ta = ia[10];
    return c;
}

// The cell assigns the SDCCH on the access; LAPDm's task serves the module's data link.
class L1Sdcch : public ::testing::Test {
protected:
    L1Sdcch()
    {
        bench.UseLapdmTask();
        cell.Network().AssignOnAccess(kSdcch);
    }
    AirBench bench;
    CellNetwork cell {bench, bench.AddCell(Cell()), kSdcch};
    lapdm_net::LapdmNetwork& net = cell.Link();
};

TEST_F(L1Sdcch, AssignmentConnectionLapdmBothWaysSacchHeadersAndRelease)
{
    auto waitNet = [&](u8 rslType, size_t count, u32 ms = 20000) {
        return task_bench::WaitUntil([&] { return net.EventsOf(rslType).size() >= count; }, ms, 10);
    };
    size_t sacchBefore = 0;
    bench.Run([&] {
        const auto access = RandomAccess();
        ASSERT_TRUE(access.has_value());
        const task_bench::Got& rach = access->rach;
        const Bytes& assignment = access->assignment;
        ASSERT_EQ(assignment[2], 0x3F) << "IMMEDIATE ASSIGNMENT";
        gsm_time t;
        gsm_fn2gsmtime(&t, BodyOf<l1_RachInd_t>(rach).RFN);
        EXPECT_EQ(assignment[7], BodyOf<l1_RachInd_t>(rach).Info);
        EXPECT_EQ(assignment[8], (t.t1 % 32) << 3 | t.t3 >> 3);
        EXPECT_EQ(assignment[9], (t.t3 & 7) << 5 | t.t2);

        // Level 7, then the network orders level 9 and timing advance 5.
        Connect(AssignedChannel(assignment), 7, 64);
        ASSERT_TRUE(Wait(L1_CONNECT_CNF).has_value());
        EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_DEDICATED);
        cell.Order(9, 5);
        (void)task_bench::Take(task_bench::Message(L1_MONITOR_IND));   // idle mode's
        const size_t sacchAtStart = cell.Sacch().size();

        // SAPI 0 with the initial message; contention resolution through libosmocore's UA.
        ToLapdm(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, kLocationUpdate);
        ASSERT_TRUE(Wait(LAP_ESTABLISH_CNF).has_value());
        ASSERT_TRUE(waitNet(RSL_MT_EST_IND, 1));
        EXPECT_EQ(net.EventsOf(RSL_MT_EST_IND)[0].l3, kLocationUpdate);

        // I frames both ways, some longer than a frame; their acknowledgements are RR frames.
        const Bytes up[] = {Numbered(0x10, 3), Numbered(0x20, 40)};
        const Bytes down[] = {Numbered(0x30, 17), Numbered(0x40, 60)};
        for (const Bytes& m : up) { ToLapdm(LAP_DATA_REQ, LAP_SAPI0_IDX, m); }
        for (const Bytes& m : down) { net.Send(0, m); }
        ASSERT_TRUE(waitNet(RSL_MT_DATA_IND, 2, 60000));
        for (size_t i = 0; i < 2; ++i) {
            auto ind = Wait(LAP_DATA_IND, 60000);
            ASSERT_TRUE(ind.has_value()) << "downlink " << i;
            EXPECT_EQ(PayloadOf(*ind), down[i]) << "downlink " << i;
            EXPECT_EQ(net.EventsOf(RSL_MT_DATA_IND)[i].l3, up[i]) << "uplink " << i;
        }

        // The mobile releases SAPI 0: DISC, UA.
        task_bench::Post(LAP_MBX, LAP_NORMAL_RELEASE_REQ, kSim, {LAP_SAPI0_IDX, LAP_CHAN_SDCCH, 0, 0});
        ASSERT_TRUE(Wait(LAP_NORMAL_RELEASE_CNF, 30000).has_value());
        ASSERT_TRUE(waitNet(RSL_MT_REL_IND, 1));
        // ... and establishes it again; then the network releases it.
        ToLapdm(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, kLocationUpdate);
        ASSERT_TRUE(Wait(LAP_ESTABLISH_CNF).has_value());
        net.Release(0, false);
        ASSERT_TRUE(Wait(LAP_RELEASE_IND, 30000).has_value());
        ASSERT_TRUE(waitNet(RSL_MT_REL_CONF, 1));

        const auto reports = task_bench::Of(task_bench::Message(L1_MONITOR_IND, kSim));
        sacchBefore = cell.Sacch().size();
        const size_t periods = sacchBefore - sacchAtStart;
        EXPECT_GE(periods, 4u);
        EXPECT_GE(reports.size() + 1, periods) << "one measurement report per SACCH period";
        EXPECT_LE(reports.size(), periods + 1);
        for (const auto& r : reports) { EXPECT_EQ(BodyOf<l1_MonitorInd_t>(r).TA, 5) << "the timing advance in use"; }
        task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
        task_bench::Sleep(1000);
        EXPECT_EQ(l1_Ctx.Job[L1_CONNECT_JOB], L1_NO_JOB);
        EXPECT_EQ(l1_Ctx.ConnectReq, nullptr);
        EXPECT_EQ(l1_Ctx.ServMeasCfg[kSim].TA, 0xFF) << "no channel holds an advance after the release";
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(100);
        task_bench::Received().clear();
    }, sim::Seconds(300));
    EXPECT_EQ(cell.BadBlocks(), 0u);
    EXPECT_EQ(cell.Sacch().size(), sacchBefore) << "nothing on the uplink SACCH after the release";
    // Each uplink SACCH block: the power level and timing advance in use in its header; the fill
    // frame (LAPDm sends no SACCH frame here). The orders apply from the period after the first
    // decoded downlink SACCH block.
    ASSERT_GE(cell.Sacch().size(), 4u);
    EXPECT_EQ(cell.Sacch().front().octets[0], 7);
    EXPECT_EQ(cell.Sacch().front().octets[1], 2);
    const auto& last = cell.Sacch().back().octets;
    EXPECT_EQ(last[0], 9);
    EXPECT_EQ(last[1], 5);
    EXPECT_EQ(std::vector<u8>(last.begin() + 2, last.begin() + 5), (std::vector<u8>{0x01, 0x03, 0x01}));
}

// Ciphering with A5/1 from L1_CIPHER_REQ on: once the module ciphers, every uplink block the cell
// decodes is one it deciphered with libosmocore's key stream of the block's frames, the SACCH's
// included, and the data link goes on through it.
TEST_F(L1Sdcch, CipheredUplinkDecipheredByTheCell)
{
    constexpr std::array<u8, 8> kKc {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6};
    bench.Run([&] {
        const auto access = RandomAccess();
        ASSERT_TRUE(access.has_value());
        Connect(AssignedChannel(access->assignment), 7, 64);
        ASSERT_TRUE(Wait(L1_CONNECT_CNF).has_value());
        ToLapdm(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, kLocationUpdate);
        ASSERT_TRUE(Wait(LAP_ESTABLISH_CNF).has_value());

        cell.Cipher(1, kKc);
        l1_CiphParam_t cipher {};
        std::memcpy(cipher.Kc, kKc.data(), kKc.size());
        cipher.Algo = 0;   // A5/1
        cipher.Start = TRUE;
        task_bench::Post(L1_MBX, L1_CIPHER_REQ, kSim, BytesOf(cipher));
        task_bench::Sleep(1000);
        const unsigned clear = cell.ClearBlocksWhileCiphering();
        const unsigned deciphered = cell.DecipheredBlocks();
        EXPECT_GE(deciphered, 2u) << "the SACCH at least, deciphered";

        // Both ways through the ciphered channel: the cell ciphers its downlink once it read
        // the module's first ciphered block.
        const Bytes up[] = {Numbered(0x10, 3), Numbered(0x20, 40)};
        const Bytes down = Numbered(0x30, 30);
        for (const Bytes& m : up) { ToLapdm(LAP_DATA_REQ, LAP_SAPI0_IDX, m); }
        net.Send(0, down);
        ASSERT_TRUE(task_bench::WaitUntil([&] { return net.EventsOf(RSL_MT_DATA_IND).size() >= 2; }, 60000, 10));
        for (size_t i = 0; i < 2; ++i) { EXPECT_EQ(net.EventsOf(RSL_MT_DATA_IND)[i].l3, up[i]) << "uplink " << i; }
        const auto ind = Wait(LAP_DATA_IND, 60000);
        ASSERT_TRUE(ind.has_value());
        EXPECT_EQ(PayloadOf(*ind), down);
        EXPECT_EQ(cell.ClearBlocksWhileCiphering(), clear) << "nothing in clear once ciphering ran";
        EXPECT_GT(cell.DecipheredBlocks(), deciphered + 2);
        task_bench::Post(LAP_MBX, LAP_NORMAL_RELEASE_REQ, kSim, {LAP_SAPI0_IDX, LAP_CHAN_SDCCH, 0, 0});
        ASSERT_TRUE(Wait(LAP_NORMAL_RELEASE_CNF, 30000).has_value());

        task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
        task_bench::Sleep(1000);
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(100);
        task_bench::Received().clear();
    }, sim::Seconds(300));
    EXPECT_EQ(cell.BadBlocks(), 0u);
}

}  // namespace
