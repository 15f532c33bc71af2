// Idle-mode utilities: start-up, neighbour sleep times, transceiver re-initialisation, non-DRX
// bookkeeping and the stored BA list through the stack interface task.
#include <gtest/gtest.h>

#include <cstring>

#include "rr_mm_sim.h"
#include "rr_api_reports.h"
#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_idle_fixture.h"
#include "rr_task.h"
#include "sxr_mem.h"

using namespace rr_idle_test;

namespace {

constexpr u8 kApiMbx = 10;
constexpr u8 kPlmnA[3] = {0x62, 0xF2, 0x10};   // 262-01
constexpr u8 kPlmnB[3] = {0x62, 0xF2, 0x20};   // 262-02

// Count is both the number of carriers and the next write index, and the record starts zeroed, so
// unused entries stay 0. The list must not hold more carriers than ArfcnL has room for.
rr_NwStoreListInd_t StoredList(const u8* plmn, std::initializer_list<u16> arfcns)
{
    rr_NwStoreListInd_t l{};
    std::memcpy(l.Plmn, plmn, 3);
    for (u16 a : arfcns) { l.ArfcnL[l.Count++] = a; }
    return l;
}

// Both records lie in one heap block, index 0 for this SIM and 1 for the other. MsStoreL takes the
// block over without freeing an earlier one, so a previous block has to be gone before the next
// call.
void SimOpenLists(const rr_NwStoreListInd_t& sim0, const rr_NwStoreListInd_t& sim1)
{
    auto* lists = static_cast<rr_NwStoreListInd_t*>(_sxr_HMalloc(2 * sizeof(rr_NwStoreListInd_t), SXR_POOL_IDX));
    lists[0] = sim0;
    lists[1] = sim1;
    pRRCtx->Rri.MsStoreL = lists;
}

}  // namespace

TEST(IdleUtil, StartsWithAnEmptyCellBlackList)
{
    OnKernel(0, [] {
        EXPECT_FALSE(rri_BeInBlackList(76, 31, nullptr));
        rr_Cell_t* cell = MakeCell(false, 76, 70, 255);
        cell->Bsic = 31;
        cell->ReselP->RxLevAccMin = 10;
        cell->Status |= RR_CELL_SYNCHRONISED;
        Serving(10, 60)->ServP->NccPerm = 0xFF;
        ASSERT_TRUE(rri_NewReportable(cell));
        // A borrowed access minimum would show twice: RxLevAccMin would leave 10, and C1 would
        // drop by the same number of dB.
        EXPECT_EQ(cell->ReselP->RxLevAccMin, 10) << "no access minimum lent by a seeded item";
        EXPECT_EQ(cell->ReselP->C1, 30);
        rri_FreeCell(cell);
    });
}

TEST(IdleUtil, NeighbourSleepsLongerAfterEachFailureButFiveSecondsWhileConnected)
{
    OnKernel(0, [] {
        rri_CFsm[0].CurState = RRI_CCAMPED | 0x80;
        u8 sleep = 20;
        // Each result is fed back as the next input, so the loop walks 20, 30, 40, 50 in steps of
        // ten.
        for (u8 want : {30, 40, 50}) {
            sleep = rri_CellSleepIncr(sleep);
            EXPECT_EQ(sleep, want);
        }
        // The step of ten is cut at the ceiling: 195 + 10 would be 205 and becomes 200, and 200
        // stays there.
        EXPECT_EQ(rri_CellSleepIncr(195), 200);
        EXPECT_EQ(rri_CellSleepIncr(200), 200);
        // In these two states the previous sleep does not count: 50 becomes 5 rather than 60.
        for (u8 state : {RRI_CCONN, RRI_CTRANSF}) {
            rri_CFsm[0].CurState = state;
            EXPECT_EQ(rri_CellSleepIncr(50), 5);
        }
    });
}

TEST(IdleUtil, TransceiverReinitialisedAtThe20th35th100thAnd200thSearch)
{
    OnKernel(0, [] {
        // The counter is wider than the u8 field it feeds. A u8 would wrap from 255 to 0 and the
        // loop would not end.
        for (u16 n = 0; n <= 255; ++n) {
            pRRCtx->Rri.NoSvceSearchCount = static_cast<u8>(n);
            EXPECT_EQ(rri_ResetXcv() != FALSE, n == 20 || n == 35 || n == 100 || n == 200) << n;
        }
    });
}

TEST(IdleUtil, NonDrxReportsOnlyWhenItAsAWholeSwitches)
{
    OnKernel(0, [] {
        struct Step { u8 bits; bool start; bool switched; u8 mode; };
        // The order matters, because NonDrxMode carries over from one row to the next. A switch is
        // reported only when the whole byte leaves zero or returns to it: adding NC to 0x01 gives
        // 0x05 without one, and clearing the last bit, 0x04, gives one. Clearing a bit that is not
        // set changes nothing.
        const Step steps[] = {
            {RRI_NONDRX_MMPROC, true, true, 0x01},
            {RRI_NONDRX_NC, true, false, 0x05},
            {RRI_NONDRX_MMPROC, false, false, 0x04},
            {RRI_NONDRX_TRANSFER, false, false, 0x04},
            {RRI_NONDRX_NC, false, true, 0x00},
            {RRI_NONDRX_NC, false, false, 0x00},
        };
        for (const Step& s : steps) {
            EXPECT_EQ(rri_UpdNonDrxMode(s.bits, s.start ? TRUE : FALSE) != FALSE, s.switched);
            EXPECT_EQ(pRRCtx->Rri.NonDrxMode, s.mode);
        }
    });
}

TEST(IdleUtil, StoredBaListGoesToTheStackInterfaceAndComesBackAtTheNextSimOpen)
{
    OnKernel(0, [] {
        rri_Data_t& rri = pRRCtx->Rri;
        SetBaList({10, 20, 30});
        rr_Cell_t* main = Serving(10, 60);
        // The first three bytes of the LAI are the PLMN the list gets stored under. They have to
        // equal the LRPlmn set further down, or the record would not count as this SIM's own when
        // it is read back.
        std::memcpy(main->ReselP->Lai, kPlmnA, 3);
        rri_BuildMonList();
        (void)Take(2);
        rri_StoreBaLToCsw();
        const std::vector<Msg> api = Take(kApiMbx);
        ASSERT_EQ(api.size(), 1u);
        ASSERT_EQ(api[0].id, RR_NW_STORE_LIST_IND);
        rr_NwStoreListInd_t stored{};
        // The copy is bounded by the shorter of the two sizes, so a short message leaves the rest
        // of the record zero.
        std::memcpy(&stored, api[0].body.data(), std::min(sizeof stored, api[0].body.size()));

        // Next start: the SIM's record comes back with the SIM-open indication.
        rri.StoredNb = 0;
        // With the count and the array both wiped, the carriers checked below can only have come
        // from the record.
        std::memset(rri.StoredL, 0, sizeof rri.StoredL);
        std::memcpy(rri.LRPlmn, kPlmnA, 3);
        // The other SIM's record carries a different PLMN and the single carrier 99, so taking the
        // wrong record would show in both the count and the first carrier.
        SimOpenLists(stored, StoredList(kPlmnB, {99}));
        rri_GetBaLFromCsw();
        EXPECT_EQ(rri.MsStoreL, nullptr) << "the records are freed";
        ASSERT_EQ(rri.StoredNb, 3);
        EXPECT_EQ(rri.StoredL[0], 10);
        EXPECT_EQ(rri.StoredL[2], 30);
    });
}

TEST(IdleUtil, StoredListOfTheOtherSimWhenThisSimsBelongsToAnotherPlmn)
{
    // lrPlmn is an index into own[], not a PLMN: it picks the record this SIM brings. The fields
    // first and nb are the expected StoredL[0] and StoredNb, and valid is expected both as the
    // return value and as ARssiValid afterwards.
    struct Case { const char* what; u8 lrPlmn; bool testSim; u8 bandList; u8 reqBandNb; u16 first; u8 nb; bool valid; };
    const Case cases[] = {
        {"this SIM's record is of the last registered PLMN", 0, false, RR_BAND_LIST_DEFAULT, 1, 10, 2, true},
        {"this SIM's record is of another PLMN: the other SIM's", 1, false, RR_BAND_LIST_DEFAULT, 1, 50, 1, true},
        {"a test SIM ignores both", 1, true, RR_BAND_LIST_DEFAULT, 1, 0, 0, true},
        // The first carrier's band: 512..810 with bit 15 is PCS, without DCS.
        {"DCS carrier 600 while searching 900 and PCS", 2, false, RR_BAND_900P | RR_BAND_1900, 2, 600, 1, false},
        {"PCS carrier 512 (bit 15) while searching 900 and PCS", 3, false, RR_BAND_900P | RR_BAND_1900, 2, 512, 1, true},
    };
    // Only entry 1 differs from LRPlmn, which is PLMN A in every case. Entry 3 sets bit 15 on
    // carrier 512, and the expected first carrier is plain 512, so the band mark is not kept in
    // StoredL.
    const rr_NwStoreListInd_t own[] = {StoredList(kPlmnA, {10, 20}), StoredList(kPlmnB, {10, 20}),
                                       StoredList(kPlmnA, {600}), StoredList(kPlmnA, {512 | 0x8000})};
    OnKernel(0, [&] {
        rri_Data_t& rri = pRRCtx->Rri;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            rr_test::SetMmSim(0, c.testSim);
            pRRCtx->BandList = c.bandList;
            rri.ReqBandNb = c.reqBandNb;
            // Set again for every case, since a list that does not fit the bands clears it and the
            // cases share one context.
            rri.ARssiValid = TRUE;
            rri.StoredNb = 0;
            std::memcpy(rri.LRPlmn, kPlmnA, 3);
            // The other SIM's record is of PLMN A with carrier 50 throughout, so a result of 50
            // shows that the fallback was taken.
            SimOpenLists(own[std::min<u8>(c.lrPlmn, 3)], StoredList(kPlmnA, {50}));
            // A misfit does not empty the list: carrier 600 is still stored with a count of 1,
            // while the call returns FALSE and ARssiValid is cleared.
            EXPECT_EQ(rri_GetBaLFromCsw() != FALSE, c.valid) << "the list fits the band set in use";
            EXPECT_EQ(rri.StoredNb, c.nb);
            if (c.nb > 0) { EXPECT_EQ(rri.StoredL[0], c.first); }
            EXPECT_EQ(rri.ARssiValid != FALSE, c.valid);
            rr_Free(rri.MsStoreL);
        }
    });
}
