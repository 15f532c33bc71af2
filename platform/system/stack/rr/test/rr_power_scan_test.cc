// The power scan: the carrier list per band, the search order with stored carriers first, the
// stop index per band, stepping, and the background scan with its eight slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "itf_l1.h"
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_idle_fixture.h"
#include "rr_plmn_fsm.h"
#include "sxr_mem.h"

using namespace rr_idle_test;

namespace {

constexpr u8 kL1Mbx = 2;

// Reads only the first ARssiNb entries, in list order, since what lies behind them may be left
// from an earlier list.
std::vector<u16> Arfcns()
{
    const rri_Data_t& rri = pRRCtx->Rri;
    std::vector<u16> out;
    for (u16 i = 0; i < rri.ARssiNb; ++i) { out.push_back(rri.ARssiL[i].Arfcn); }
    return out;
}

// Replaces the list as if layer 1 had just measured it. Levels are dBm without the sign, so 60
// means -60 dBm and a smaller number is a stronger carrier.
void Measured(std::initializer_list<ArfRssi_t> levels)
{
    rri_Data_t& rri = pRRCtx->Rri;
    rri.ARssiNb = 0;
    for (const ArfRssi_t& e : levels) { rri.ARssiL[rri.ARssiNb++] = e; }
}

}  // namespace

TEST(PowerScan, CarrierListsPerBand)
{
    struct Case { const char* what; u8 mask; u16 count; u16 first; u16 last; };
    // The counts follow from the ARFCN ranges: E-GSM adds 975..1023 and 0 to the 124 of P-GSM, 124
    // + 49 + 1 = 174; with R-GSM the upper range starts at 955, 124 + 69 + 1 = 194.
    const Case cases[] = {
        {"P-GSM with E-GSM: 174 carriers, ARFCN 0 last", RR_BAND_900P | RR_BAND_900E, 174, 1, 0},
        {"P-GSM alone", RR_BAND_900P, 124, 1, 124},
        {"E-GSM and R-GSM: 955..1023 once, then 0", RR_BAND_900P | RR_BAND_900E | RR_BAND_900R, 194, 1, 0},
        {"DCS wins over PCS", RR_BAND_1800 | RR_BAND_1900, 374, 512, 885},
        {"PCS", RR_BAND_1900, 299, 512, 810},
        {"GSM 850", RR_BAND_850, 124, 128, 251},
        {"every band: the list holds 672", 0xFF, 672, 1, 0},
    };
    OnKernel(0, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            rri_SetARssiL(c.mask);
            const std::vector<u16> l = Arfcns();
            ASSERT_EQ(l.size(), c.count);
            EXPECT_EQ(l.front(), c.first);
            // With all bands set, 194 + 374 + 124 = 692 carriers exceed the 672 places, so the
            // list is cut and the 0 in that row is only a placeholder.
            if (c.mask != 0xFF) { EXPECT_EQ(l.back(), c.last); }
            // ARFCN 0 follows 1023 in the extended band; 1024 would show that the count ran on
            // instead of wrapping.
            EXPECT_EQ(std::count(l.begin(), l.end(), 1024), 0);
            std::vector<u16> sorted = l;
            std::sort(sorted.begin(), sorted.end());
            // Equal values become neighbours once sorted, so one pass finds any duplicate.
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no carrier twice";
        }
    });
}

TEST(PowerScan, StoredCarriersFirstAndNoiseNeverSearched)
{
    OnKernel(0, [] {
        rri_Data_t& rri = pRRCtx->Rri;
        rri.StoredNb = 2;
        rri.StoredL[0] = 20;
        rri.StoredL[1] = 30;
        // Carrier 30 is stored but at 104 counts as noise, so being stored does not save it; 40 at
        // 103 just passes and comes last.
        Measured({{10, 60}, {20, 100}, {30, 104}, {40, 103}, {50, 90}});
        rri_OrderARssi();
        // The stored carrier at -100 dBm before the other at -60; -104 dBm never enters.
        EXPECT_EQ(Arfcns(), (std::vector<u16>{20, 10, 50, 40}));
        EXPECT_EQ(rri.ARssiL[0].Rssi, 100) << "the lift is taken off again";
        EXPECT_EQ(rri.ARssiStopIdx, 4);

        // With an ARFCN lock only stored carriers are searched.
        pRRCtx->bLockArf = 1;
        // Carrier 10 is the strongest but not stored, so the lock drops it; the two stored ones
        // are then ordered by level, 80 before 100.
        Measured({{10, 60}, {20, 100}, {30, 80}});
        rri_OrderARssi();
        EXPECT_EQ(Arfcns(), (std::vector<u16>{30, 20}));

        // Stepping: each candidate once, then FALSE with the index unchanged.
        EXPECT_TRUE(rri_NextSynchro());
        EXPECT_TRUE(rri_NextSynchro());
        EXPECT_EQ(rri.ARssiIdx, 2);
        EXPECT_FALSE(rri_NextSynchro());
        EXPECT_EQ(rri.ARssiIdx, 2);
    });
}

TEST(PowerScan, StopIndexBoundsTheSearchPerBand)
{
    struct Case { const char* what; u16 gsm; u16 dcs; u8 proc; u8 noSvce; u16 kept; };
    // The caps count both bands together: 60 + 40 is cut to 90, and 95 + 10 while listing is cut
    // to 100. The last two rows lift the cap, so all 95 stay.
    const Case cases[] = {
        {"95 GSM 900: the first 90", 95, 0, 0, 0, 90},
        {"60 GSM 900 and 40 DCS: 90 together", 60, 40, 0, 0, 90},
        {"95 GSM 900 while listing networks: up to 100 together", 95, 10, RRI_PROC_LIST, 0, 100},
        {"95 GSM 900 in limited-service search: every one above -105 dBm", 95, 0, RRI_PROC_LTD, 0, 95},
        {"after searches without service: the same", 95, 0, 0, 1, 95},
    };
    OnKernel(0, [&] {
        rri_Data_t& rri = pRRCtx->Rri;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            rri.ARssiNb = 0;
            // Every carrier gets the same strong level, so only the caps can shorten the search,
            // not the noise limit.
            for (u16 i = 0; i < c.gsm; ++i) { rri.ARssiL[rri.ARssiNb++] = ArfRssi_t{static_cast<u16>(1 + i), 60}; }
            for (u16 i = 0; i < c.dcs; ++i) { rri.ARssiL[rri.ARssiNb++] = ArfRssi_t{static_cast<u16>(512 + i), 60}; }
            rri.PSelProc = c.proc;
            rri.NoSvceSearchCount = c.noSvce;
            EXPECT_EQ(rri_GiveStopIdx(), c.kept);
            EXPECT_EQ(rri.ARssiL[0].Arfcn, 1);
        }
    });
}

TEST(PowerScan, BackgroundScanRunsEightCandidatesAtOnceThenReportsTheListDone)
{
    OnKernel(0, [] {
        rri_Data_t& rri = pRRCtx->Rri;
        pRRCtx->BandList = RR_BAND_900P;
        EXPECT_EQ(rri_TrsnPlmnScan(), 0);
        std::vector<Msg> l1 = Take(kL1Mbx);
        ASSERT_EQ(l1.size(), 1u);
        EXPECT_EQ(l1[0].id, L1_POWER_REQ);
        EXPECT_EQ(rri_TrsnPlmnScan(), 0) << "ignored while the measurement is out";
        EXPECT_TRUE(Take(kL1Mbx).empty());

        // Layer 1's answer: ten carriers above noise, the rest noise; the Nb it claims is more
        // than the block holds, and only the block counts.
        const u32 octets = sizeof(MsgHead_t) + offsetof(l1_PowerRsp_t, List) + 124 * sizeof(ArfRssi_t);
        auto* msg = static_cast<u8*>(_sxr_HMalloc(octets, SXR_POOL_IDX));
        auto* rsp = reinterpret_cast<l1_PowerRsp_t*>(msg + sizeof(MsgHead_t));
        rsp->Nb = 600;
        // ARFCN 1 to 10 get levels 60 to 69, so the order by strength equals the order by number;
        // the other 114 at 110 are noise and must not be searched.
        for (u16 i = 0; i < 124; ++i) { rsp->List[i] = ArfRssi_t{static_cast<u16>(i + 1), static_cast<u16>(i < 10 ? 60 + i : 110)}; }
        // rri_TrsnStartScan reads the answer through RecMsg, so it is set only for this call and
        // cleared before the block is freed.
        pRRCtx->RecMsg = reinterpret_cast<Msg_t*>(msg);
        EXPECT_EQ(rri_TrsnStartScan(), 0);
        pRRCtx->RecMsg = nullptr;
        void* block = msg;
        _sxr_HFree(&block);

        l1 = Take(kL1Mbx);
        ASSERT_EQ(l1.size(), 8u);
        for (u16 i = 0; i < 8; ++i) {
            EXPECT_EQ(l1[i].id, L1_SYNCH_REQ);
            EXPECT_EQ(l1[i].body[0], i + 1) << "strongest first";
        }
        EXPECT_EQ(std::count_if(rri.ScanCell, rri.ScanCell + 8, [](rr_Cell_t* c) { return c != nullptr; }), 8);

        // Results come in: the two left start in the slots freed, then the list is done.
        for (u8 i = 0; i < 8; ++i) {
            // Clearing the flag marks the cell's reading as finished, and RecCell tells rri_DoScan
            // which cell reported. The first two calls start carriers 9 and 10; the other six find
            // no candidate left.
            rri.ScanCell[i]->Status &= static_cast<u16>(~RR_CELL_BCCH_READING);
            pRRCtx->RecCell = rri.ScanCell[i];
            rri_DoScan();
        }
        pRRCtx->RecCell = nullptr;
        l1 = Take(kL1Mbx);
        ASSERT_EQ(l1.size(), 2u);
        EXPECT_EQ(l1[1].body[0], 10);
        std::vector<Msg> rr = Take(RR_MBX);
        ASSERT_TRUE(rr.empty()) << "two scan cells still out";
        // Both remaining cells are finished before a single call with no RecCell, so rri_DoScan
        // has to find them by their status.
        for (rr_Cell_t* c : rri.ScanCell) {
            if (c != nullptr) { c->Status &= static_cast<u16>(~RR_CELL_BCCH_READING); }
        }
        rri_DoScan();
        rr = Take(RR_MBX);
        // The end is reported exactly once, and only after the last cell is in; by then the scan
        // flag is down and all eight slots are free for the next scan.
        ASSERT_EQ(rr.size(), 1u);
        EXPECT_EQ(rr[0].id, RR_PLMN_LIST_DONE_IND);
        EXPECT_FALSE(rri.ScanProc);
        EXPECT_EQ(std::count(rri.ScanCell, rri.ScanCell + 8, nullptr), 8);
    });
}
