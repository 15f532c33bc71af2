// Handover through layer 1 and the air: from an SDCCH on one scripted cell to an SDCCH on a
// neighbour the layer synchronised, the HANDOVER ACCESS bursts the target cell decodes with
// libosmocoding under its own BSIC carry the handover reference (until PHYSICAL INFORMATION
// after a non-synchronised handover, four of them after a synchronised one, none with ATC),
// then the channel's normal bursts follow on the target; the target becomes the serving cell
// and the frame clock follows it. The timing advance a handover starts with, by kind.
#include <gtest/gtest.h>

#include <vector>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_cell_network.h"
#include "l1_dedicated.h"
#include "sim/models/modulator_model.h"
#include "standin_rr.h"
#include "sxr_jbsd.h"

namespace {

using namespace l1_air;
using namespace l1_standin::rr;

constexpr u32 kSim = 0;
constexpr u16 kSource = 40;
constexpr u16 kTarget = 60;
constexpr u8 kSourceBsic = 0x1D;
constexpr u8 kTargetBsic = 0x2A;
constexpr u8 kHoRef = 0x5A;
constexpr u8 kBsicOnly = 4;   // L1_SYNCH_REQ's BcchRead: only the BSIC is wanted
constexpr l1_standin::Dedicated kSdcch {0x48, 2, 1, 3, kSource, 0};   // SDCCH/8 sub-channel 2 on TS1
constexpr u8 kTargetTn = 2;
constexpr u8 kTargetTsc = 5;

sim::test::CellConfig SourceCell()
{
    sim::test::CellConfig c = TestCell(kSource, kSourceBsic);
    c.slots[kSdcch.tn] = sim::test::SlotUse::Scripted;
    c.tsc = kSdcch.tsc;
    return c;
}

sim::test::CellConfig TargetCell()
{
    sim::test::CellConfig c = TestCell(kTarget, kTargetBsic);
    c.link.epoch = sim::QuarterBits(3111);
    c.link.fnAtEpoch = 800000;
    return c;
}

// The module's uplink reaches both cells' receivers.
struct BothCells final : sim::BurstSink {
    CellNetwork& source;
    sim::test::CellUplink& target;
    BothCells(CellNetwork& s, sim::test::CellUplink& t) : source(s), target(t) {}
    void Receive(const sim::ModulatedBurst& burst) override
    {
        source.Receive(burst);
        target.Receive(burst);
    }
};

l1_ConnectReq_t HandoverReq(u8 hoType, bool atc, u8 tn)
{
    l1_ConnectReq_t req {};
    req.ChanType = 0x48;
    req.TdmaOffset = 1;
    req.TN = tn;
    req.Tsc = kTargetTsc;
    req.Arfcn = kTarget;
    req.Bsic = kTargetBsic;
    req.PowerLevel = 5;
    req.CellOptions.Rlt = 64;
    req.TA = hoType == L1_HO_PRE_SYNC ? 4 : 0xFF;
    req.HoType = hoType;
    req.HORef = kHoRef;
    req.ATC = atc ? TRUE : FALSE;
    req.ST = L1_ST_NONE;
    return req;
}

struct Kind {
    const char* what;
    u8 hoType;
    bool atc;
    bool blind;               // the target was never synchronised
    bool due;                 // the target is due for re-confirmation: its SCH is read first
    u8 tn;
    bool physicalInfo;        // the network answers with PHYSICAL INFORMATION
    size_t accessBursts;      // 0: as many as go until PHYSICAL INFORMATION
    bool fails;               // the timing advance leaves the cell's range: the old channel stays
};

TEST(L1Handover, AccessBurstsCarryTheReferenceOnTheTargetThenTheChannelFollows)
{
    // The target's timeslot 2 starts about 2500 quarter bits into the layer's frame on the
    // source's timing, its timeslot 0 about 1250: a synchronised handover's advance is 0 there
    // (past half a frame), 626 bit periods here (out of range).
    const Kind kinds[] = {
        {"non-synchronised", L1_HO_NON_SYNC, false, false, false, kTargetTn, true, 0, false},
        {"synchronised", L1_HO_SYNC, false, false, false, kTargetTn, false, L1_HO_ACCESS_BURSTS, false},
        {"pre-synchronised with ATC", L1_HO_PRE_SYNC, true, false, false, kTargetTn, false, 0, false},
        {"blind, non-synchronised", L1_HO_NON_SYNC, false, true, false, kTargetTn, true, 0, false},
        {"synchronised to a target due for re-confirmation", L1_HO_SYNC, false, false, true, kTargetTn, false,
         L1_HO_ACCESS_BURSTS, false},
        {"synchronised out of range", L1_HO_SYNC, false, false, false, 0, false, 0, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        AirBench bench;
        bench.UseLapdmTask();
        sim::test::ScriptedCell& source = bench.AddCell(SourceCell());
        sim::test::ScriptedCell& target = bench.AddCell(TargetCell());
        CellNetwork cell(bench, source, kSdcch);
        sim::test::CellUplink targetUplink(target);
        BothCells both(cell, targetUplink);
        bench.Chip().Model<sim::ModulatorModel>().SetSink(&both);
        size_t accessBeforeInfo = 0;
        l1_ConnectCnf_t cnf {};
        bench.Run([&] {
            CampWithMonitoring(kSim, kSource, 0);
            if (!kind.blind) {
                SynchReq(kSim, kTarget, 80, kBsicOnly);
                ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value()) << "target not synchronised";
            }
            Connect(kSdcch, 5, 64);
            ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 2000).has_value());
            task_bench::Sleep(300);
            if (kind.due) { const_cast<l1_Cell_t*>(CellOn(kSim, kTarget))->Update = L1_CELL_UPDATE_SCH; }

            task_bench::Post(L1_MBX, L1_CONNECT_REQ, kSim, BytesOf(HandoverReq(kind.hoType, kind.atc, kind.tn)));
            if (kind.fails) {
                const auto failure = WaitRr(L1_ERROR_IND, kSim, 2000);
                ASSERT_TRUE(failure.has_value());
                EXPECT_EQ(BodyOf<l1_ErrorInd_t>(*failure).Arfcn, kTarget);
                EXPECT_EQ(BodyOf<l1_ErrorInd_t>(*failure).Cause, 3);
                task_bench::Sleep(300);
                EXPECT_EQ(l1_Ctx.Job[L1_HO_JOB], L1_NO_JOB) << "the new channel's job ended";
                ASSERT_NE(l1_Ctx.ConnectReq, nullptr);
                EXPECT_EQ(l1_Ctx.ConnectReq->Arfcn, kSource) << "the old channel goes on";
                EXPECT_EQ(l1_Ctx.Serving[kSim].Cell->Arfcn, kSource);
                task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
                task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
                task_bench::Sleep(200);
                return;
            }
            const auto got = WaitRr(L1_CONNECT_CNF, kSim, 2000);
            ASSERT_TRUE(got.has_value());
            cnf = BodyOf<l1_ConnectCnf_t>(*got);
            task_bench::Sleep(600);
            const u8 monitoring = l1_Ctx.Job[L1_MONITORING_SLOT(kSim)];
            ASSERT_NE(monitoring, L1_NO_JOB);
            EXPECT_NE(sxr_GetJobState(monitoring), SXR_STOPPED_JOB) << "the neighbours are measured again";
            if (kind.physicalInfo) {
                for (const auto& b : targetUplink.Bursts()) { accessBeforeInfo += b.burst.access ? 1 : 0; }
                EXPECT_NE(l1_Ctx.Job[L1_HO_ACCESS_JOB], L1_NO_JOB) << "still waiting for the network's answer";
                task_bench::Post(L1_MBX, L1_PHY_INFO_REQ, kSim, {2});
                task_bench::Sleep(600);
                EXPECT_EQ(l1_Ctx.TACtx->TACtx.Current, 2);
            }
            EXPECT_EQ(l1_Ctx.Job[L1_HO_ACCESS_JOB], L1_NO_JOB);
            EXPECT_EQ(l1_Ctx.Job[L1_HO_JOB], L1_NO_JOB) << "the new channel took the connection's slot";
            ASSERT_NE(l1_Ctx.ConnectReq, nullptr);
            EXPECT_EQ(l1_Ctx.ConnectReq->Arfcn, kTarget);
            ASSERT_NE(l1_Ctx.Serving[kSim].Cell, nullptr);
            EXPECT_EQ(l1_Ctx.Serving[kSim].Cell->Arfcn, kTarget);
            EXPECT_EQ(l1_Ctx.BaseCell, l1_Ctx.Serving[kSim].Cell) << "the frame clock follows the target";
            EXPECT_EQ(CellOn(kSim, kSource)->Status, L1_CELL_OLD);
            if (kind.hoType == L1_HO_PRE_SYNC) { EXPECT_EQ(l1_Ctx.TACtx->TACtx.Current, 4) << "the commanded advance"; }
            EXPECT_NEAR(TimingErrorQb(*l1_Ctx.Serving[kSim].Cell, target), 0, 8);
            task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
            task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
            task_bench::Sleep(200);
        }, sim::Seconds(60));
        if (kind.fails) {
            EXPECT_TRUE(targetUplink.Bursts().empty()) << "nothing sent to the target";
            continue;
        }
        EXPECT_NE(cnf.Otd, 0u);

        // What the target heard: the access bursts first, each carrying the reference under the
        // target's BSIC, then the channel's normal bursts on its timeslot.
        size_t access = 0, normal = 0, normalBeforeLastAccess = 0;
        for (const auto& b : targetUplink.Bursts()) {
            if (b.burst.access) {
                const auto decoded = targetUplink.DecodeAccess(b, false);
                EXPECT_EQ(decoded.rc, 0) << "frame " << b.fn;
                ASSERT_FALSE(decoded.data.empty());
                EXPECT_EQ(decoded.data[0], kHoRef);
                EXPECT_EQ(b.tn, kTargetTn);
                normalBeforeLastAccess = normal;
                ++access;
            } else if (b.tn == kTargetTn && sim::test::CellUplink::TrainingIs(b.burst, kTargetTsc)) {
                ++normal;
            }
        }
        if (kind.accessBursts != 0) { EXPECT_EQ(access, kind.accessBursts); }
        if (kind.atc) { EXPECT_EQ(access, 0u); }
        if (kind.physicalInfo) {
            EXPECT_GE(accessBeforeInfo, 8u) << "access bursts until the network answers";
            EXPECT_LE(access, accessBeforeInfo + 4) << "none after PHYSICAL INFORMATION";
        }
        EXPECT_EQ(normalBeforeLastAccess, 0u) << "no traffic burst while the access bursts go";
        EXPECT_GE(normal, 8u) << "the channel's bursts follow on the target";
    }
}

// The timing advance and OTD a handover starts with, by kind, from the target's timing against
// the layer's frame (QbOf, FnOf), the current timing advance and the one before the handover.
TEST(L1Handover, TimingAdvanceAndObservedTimeDifferenceByKind)
{
    struct Case {
        const char* what;
        u8 hoType;
        u8 tn;
        u8 rtd;
        bool nci;
        s16 qbOf;
        s32 fnOf;
        u8 currentTa;
        u32 otd;
        u8 ta;
        bool ok;
    };
    const Case cases[] = {
        {"assignment keeps the current advance", L1_HO_ASSIGNMENT, 0, 0, false, 1000, 5, 7, 0, 7, true},
        {"back to the old channel takes the old advance", L1_HO_OLD_CHANNEL, 0, 0, false, 1000, 5, 7, 0, 9, true},
        {"pseudo-synchronised, OTD - RTD = 231: advance 0", L1_HO_PSEUDO_SYNC, 0, 0, false, 461, 0, 0, 231, 0, true},
        {"pseudo-synchronised, OTD - RTD = 31", L1_HO_PSEUDO_SYNC, 0, 200, false, 461, 0, 0, 231, 31, true},
        {"pseudo-synchronised, RTD above OTD: advance 0", L1_HO_PSEUDO_SYNC, 0, 20, false, 21, 0, 0, 11, 0, true},
        {"synchronised: half the target's offset", L1_HO_SYNC, 0, 0, false, 100, 0, 3, 53, 53, true},
        {"synchronised, offset past half a frame: advance 0", L1_HO_SYNC, 0, 0, false, 2600, 0, 0, 1300, 0, true},
        {"synchronised, out of range with NCI: 63", L1_HO_SYNC, 0, 0, true, 200, 0, 0, 100, 63, true},
        {"synchronised, out of range without NCI: failure", L1_HO_SYNC, 0, 0, false, 200, 0, 0, 100, 0, false},
        {"pre-synchronised keeps the commanded advance", L1_HO_PRE_SYNC, 0, 0, false, 100, 0, 3, 53, 4, true},
        {"non-synchronised: frame part of the OTD", L1_HO_NON_SYNC, 0, 0, false, 0, 1, 0, 636476, 0, true},
        {"a timeslot past the frame's end: one frame less", L1_HO_NON_SYNC, 1, 0, false, 4800, 1, 0, 213, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        l1_ConnectReq_t req {};
        req.HoType = c.hoType;
        req.TN = c.tn;
        req.RTD = c.rtd;
        req.Nci = c.nci ? TRUE : FALSE;
        req.TA = 4;
        const l1s_HoTiming_t t = l1s_HoTiming(&req, c.currentTa, 9, c.qbOf, c.fnOf);
        EXPECT_EQ(t.Ok != 0, c.ok);
        EXPECT_EQ(t.Otd, c.otd);
        if (c.ok) { EXPECT_EQ(t.Ta, c.ta); }
    }
}

}  // namespace
