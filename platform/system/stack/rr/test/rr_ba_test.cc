// The BA list and the monitoring list in the "RR" task's context: the stable order of the
// carriers, the state carried from one list to the next, and what layer 1 is asked to measure.
#include <gtest/gtest.h>

#include <cstring>

#include "itf_l1.h"
#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"

namespace {

using namespace rr_test;

// Sub-list Idx of the serving cell holds these carriers.
void SetSub(u8 idx, std::initializer_list<u16> arfcns)
{
    rr_SubBaL_t& sub = rr_Data[0].MainCell->ServP->SubBaL[idx];
    if (sub.ArfcnL == nullptr) { sub.ArfcnL = static_cast<u16*>(_sxr_HMalloc(RR_MAX_FRQ * sizeof(u16), SXR_POOL_IDX)); }
    sub.Nb = 0;
    for (u16 a : arfcns) { sub.ArfcnL[sub.Nb++] = a; }
    rr_Data[0].MainCell->ServP->BaRec |= static_cast<u8>(1u << idx);
}

std::vector<u16> Ba()
{
    std::vector<u16> out;
    for (u8 i = 0; i < rr_Data[0].Rri.BaNb; ++i) { out.push_back(rr_Data[0].Rri.BaL[i].Arfcn); }
    return out;
}

std::vector<l1_MonitorReq_t> MonitorReqs()
{
    std::vector<l1_MonitorReq_t> out;
    for (const Got& g : Take(RR_L1_MBX)) {
        if (g.id != L1_MONITOR_REQ) { continue; }
        l1_MonitorReq_t r;
        std::memcpy(&r, g.body.data(), sizeof r);
        out.push_back(r);
    }
    return out;
}

void WithServing(u16 arfcn, const std::function<void()>& scenario)
{
    static const std::function<void()>* body;
    static u16 servingArfcn;
    body = &scenario;
    servingArfcn = arfcn;
    RunRr([] {
        rr_SelectSim(0);
        rr_Data_t& ctx = rr_Data[0];
        ctx.MainCell = rri_NewCell(TRUE, servingArfcn, 60, 255, TRUE);
        (*body)();
        rr_SelectSim(0);
        (void)rr_StopTimer(RR_MONIT_IND_EXP, nullptr, RR_TASK_MBX);
        rri_FreeCell(ctx.MainCell);
        ctx.MainCell = nullptr;
        rri_FreeBaL();
        ctx.Rri.L1MonitorReqSav = l1_MonitorReq_t{};
        task_bench::Received().clear();
    });
}

TEST(RrBa, TheBaListKeepsItsOrderAndTheStateOfTheCarriersThatStay)
{
    WithServing(600, [] {
        SetSub(0, {10, 5});
        SetSub(1, {5, 0});
        SetSub(2, {600});
        rri_ComputeBa();
        EXPECT_EQ(Ba(), (std::vector<u16>{5, 10, 0, 600}));
        EXPECT_EQ(rr_Data[0].MainCell->IdxBa, 3);
        EXPECT_EQ(rr_Data[0].Rri.BaL[3].Cell, rr_Data[0].MainCell);

        // Carrier 10 slept after failed synchronisations; it stays, and so does its counter.
        rr_Data[0].Rri.BaL[1].SynchErr = 77;
        rr_Data[0].Rri.BaL[1].Status = 0x08;
        SetSub(0, {10, 20});
        rri_ComputeBa();
        EXPECT_EQ(Ba(), (std::vector<u16>{5, 10, 20, 0, 600}));
        EXPECT_EQ(rr_Data[0].Rri.BaL[1].SynchErr, 77);
        EXPECT_EQ(rr_Data[0].Rri.BaL[1].Status, 0) << "monitored again in the new list";
        EXPECT_EQ(rr_Data[0].Rri.BaL[2].SynchErr, 20);
        // SI2bis not received: its carriers count as absent.
        rr_Data[0].MainCell->ServP->BaRec &= static_cast<u8>(~0x02);
        rri_ComputeBa();
        EXPECT_EQ(Ba(), (std::vector<u16>{10, 20, 600}));
    });
}

TEST(RrBa, LayerOneMeasuresAtMost32CarriersOfBandsInUseAndTheServingOne)
{
    WithServing(50, [] {
        rr_SubBaL_t& sub = rr_Data[0].MainCell->ServP->SubBaL[0];
        SetSub(0, {});
        for (u16 a = 1; a <= 40; ++a) { sub.ArfcnL[sub.Nb++] = a; }
        SetSub(2, {600, 700});   // DCS 1800 carriers, outside the band mask below
        rr_Data[0].BandList = RR_BAND_900P;
        rri_ComputeBa();
        Take(RR_L1_MBX);
        rri_BuildMonList();
        Sleep(5);
        std::vector<l1_MonitorReq_t> reqs = MonitorReqs();
        ASSERT_EQ(reqs.size(), 1u);
        ASSERT_EQ(reqs[0].MonNb, 33);
        EXPECT_EQ(reqs[0].ArfcnL[0], 1);
        EXPECT_EQ(reqs[0].ArfcnL[31], 32);
        EXPECT_EQ(reqs[0].ArfcnL[32], 50) << "the serving carrier, not in the BA list";
        EXPECT_EQ(rr_Data[0].Rri.MonL[32].IdxBa, 255);
        const BOOL tag = reqs[0].Tag;
        rri_BuildMonList();
        Sleep(5);
        EXPECT_TRUE(MonitorReqs().empty()) << "the same list is not sent twice";

        // A short list of which the band mask in use excludes the DCS carrier.
        SetSub(0, {3, 4});
        rri_ComputeBa();
        rri_BuildMonList();
        Sleep(5);
        reqs = MonitorReqs();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].MonNb, 3);
        EXPECT_NE(reqs[0].Tag, tag);
        EXPECT_EQ(std::vector<u16>(reqs[0].ArfcnL, reqs[0].ArfcnL + 3), (std::vector<u16>{3, 4, 50}));
        EXPECT_NE(rr_Data[0].Rri.BaL[2].Status & 0x08, 0);
    });
}

}  // namespace
