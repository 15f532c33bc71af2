// The PLMNs found on the air, with up to 20 cells each, and the work list that orders them: the
// home network, the SIM's preference, then the order found; forbidden PLMNs only once it wraps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "rr_aplmn.h"
#include "rr_cell.h"
#include "rr_harness.h"
#include "rr_plmn.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

using namespace rr_test;
using Plmn = std::array<u8, 3>;
constexpr Plmn P1 = {0x02, 0xF8, 0x10}, P2 = {0x02, 0xF8, 0x20}, P3 = {0x12, 0xF4, 0x30}, P4 = {0x13, 0x00, 0x14};

// Lists a cell of `plmn` on `arfcn` as the idle machine does once its system information is read.
void Found(const Plmn& plmn, u16 arfcn, bool gprs = false)
{
    rr_Cell_t* cell = rri_NewCell(FALSE, arfcn, 70, 255, TRUE);
    std::memcpy(cell->ReselP->Lai, plmn.data(), 3);
    cell->ReselP->Lai[3] = 0x12;
    cell->ReselP->Lai[4] = 0x34;
    cell->ReselP->GprsStatus = gprs ? 1 : 0;
    cell->CellId[0] = 0xAB;
    cell->Bsic = 0x21;
    rri_InsAvailPlmn(cell);
    rri_FreeCell(cell);
}

Plmn At(const u8* list, u8 i) { return {list[3 * i], list[3 * i + 1], list[3 * i + 2]}; }

TEST(AvailablePlmns, EachPlmnListsItsFirstTwentyCellsOnce)
{
    RunRr([] {
        rr_SelectSim(0);
        for (u16 arfcn = 1; arfcn <= 21; ++arfcn) { Found(P1, arfcn); }
        Found(P1, 5);
        Found(P2, 600, true);
        const rr_APlmn_t* p1 = rri_GiveAPlmnPtr(P1.data());
        ASSERT_NE(p1, nullptr);
        EXPECT_EQ(p1->ARssiNb, 20);
        EXPECT_EQ(p1->ARssiL[19].Arfcn, 20);
        EXPECT_EQ(p1->ARssiL[0].Rssi, 70);
        EXPECT_EQ(p1->ARssiL[0].CellId[0], 0xAB);
        EXPECT_EQ(p1->ARssiL[0].Lai[4], 0x34);
        EXPECT_FALSE(p1->ARssiL[0].GprsInd);
        EXPECT_TRUE(rri_GiveAPlmnPtr(P2.data())->ARssiL[0].GprsInd);
        Sleep(5);   // each new PLMN is announced to the PLMN machine once
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"rri_P 0", "RR_PLMN_AVAILABLE_IND", 0, 0xFFFF},
                                               {"rri_P 0", "RR_PLMN_AVAILABLE_IND", 0, 0xFFFF}}));

        // The list of PLMNs is bounded too.
        for (u16 i = 0; i < RR_MAX_APLMN + 3; ++i) { Found({0x21, static_cast<u8>(0xF0 | (i % 10)), static_cast<u8>(i)}, 100); }
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.APlmnQ), RR_MAX_APLMN);
        Sleep(50);
        EXPECT_EQ(TakeRan().size(), RR_MAX_APLMN - 2u);
        pRRCtx->Rri.APlmnQReady = TRUE;
        rri_DelAPlmnQ();
        EXPECT_EQ(sxr_QueueGetLoad(pRRCtx->Rri.APlmnQ), 0);
        EXPECT_FALSE(pRRCtx->Rri.APlmnQReady);
    });
}

TEST(AvailablePlmns, TheWorkListPutsHomeThenTheSimsOrderThenTheOrderFound)
{
    RunRr([] {
        rr_SelectSim(0);
        rri_Data_t& rri = pRRCtx->Rri;
        for (const Plmn& p : {P1, P2, P3, P4}) { Found(p, 10); }
        u8 sim[6];
        std::memcpy(sim, P3.data(), 3);
        std::memcpy(sim + 3, P2.data(), 3);
        rri.PlmnSimL = sim;
        rri.PlmnSimNb = 2;
        u8 list[3 * 5];
        ASSERT_EQ(rri_MakeWPlmnL(P4.data(), nullptr, list), 4);
        EXPECT_EQ(At(list, 0), P4);
        EXPECT_EQ(At(list, 1), P3);
        EXPECT_EQ(At(list, 2), P2);
        EXPECT_EQ(At(list, 3), P1);
        u8 noP2[3 * 5];
        ASSERT_EQ(rri_MakeWPlmnL(P4.data(), P2.data(), noP2), 3);
        EXPECT_EQ(At(noP2, 2), P1);
        EXPECT_TRUE(rri_HigherPrio(P3.data()));   // no last registered PLMN: any preferred one
        std::memcpy(rri.LRPlmn, P3.data(), 3);
        EXPECT_FALSE(rri_HigherPrio(P2.data()));
        EXPECT_FALSE(rri_HigherPrio(P1.data()));  // not preferred at all

        // One band set: forbidden P3 is passed over, then the list wraps once with it.
        rri_InsFPlmn(P3.data());
        rri.ReqBandNb = 1;
        rri_MakeWPlmnL(P4.data(), nullptr, list);
        std::vector<Plmn> order;
        while (const u8* p = rri_NextPlmn(list, 4)) { order.push_back({p[0], p[1], p[2]}); }
        EXPECT_EQ(order, (std::vector<Plmn>{P4, P2, P1, P4, P3, P2, P1}));
        // Two band sets in automatic mode: the end goes to the other set instead.
        rri.ReqBandNb = 2;
        rri_MakeWPlmnL(P4.data(), nullptr, list);
        order.clear();
        while (const u8* p = rri_NextPlmn(list, 4)) { order.push_back({p[0], p[1], p[2]}); }
        EXPECT_EQ(order, (std::vector<Plmn>{P4, P2, P1}));
        EXPECT_EQ(rri_NextPlmn(list, 0), nullptr);

        rri.PlmnSimL = nullptr;
        rri_RmvFPlmn(P3.data());
        rri_DelAPlmnQ();
        Sleep(5);
        TakeRan();
    });
}

}  // namespace
