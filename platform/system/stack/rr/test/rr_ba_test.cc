// The BA list and the monitoring list in the "RR" task's context: the stable order of the
// carriers, the state carried from one list to the next, and what layer 1 is asked to measure.
#include <gtest/gtest.h>

#include <cstring>

#include "itf_l1.h"
#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_harness.h"
#include "rr_ncell_lists.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"

namespace {

using namespace rr_test;

// Sub-list Idx of the serving cell holds these carriers.
void SetSub(u8 idx, std::initializer_list<u16> arfcns)
{
    rr_SubBaL_t& sub = rr_Data[0].MainCell->ServP->SubBaL[idx];
    // The array is made once at its full size of RR_MAX_FRQ carriers, so a later SetSub, or a test
    // appending by hand, can lengthen the sub-list without another allocation.
    if (sub.ArfcnL == nullptr) { sub.ArfcnL = static_cast<u16*>(_sxr_HMalloc(RR_MAX_FRQ * sizeof(u16), SXR_POOL_IDX)); }
    sub.Nb = 0;
    for (u16 a : arfcns) { sub.ArfcnL[sub.Nb++] = a; }
    // The received bit is only ever set here. A test that wants the sub-list to count as absent
    // clears the bit itself, and the carriers stay in the array.
    rr_Data[0].MainCell->ServP->BaRec |= static_cast<u8>(1u << idx);
}

std::vector<u16> Ba()
{
    std::vector<u16> out;
    for (u8 i = 0; i < rr_Data[0].Rri.BaNb; ++i) { out.push_back(rr_Data[0].Rri.BaL[i].Arfcn); }
    return out;
}

// Takes everything waiting for layer 1 and drops the other kinds of message. The copy reads a
// whole l1_MonitorReq_t, so a shorter body would be read past its end; BodiesOf below copes with
// one.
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
    // The lambda given to RunRr captures nothing, so the scenario and its carrier reach it through
    // statics, set anew at each call. The pointer refers to the caller's argument and holds only
    // until WithServing returns.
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
        // MainCell is read again because the scenario may have replaced it: after the reselection
        // test it is the former neighbour, not the cell created above.
        rri_FreeCell(ctx.MainCell);
        ctx.MainCell = nullptr;
        rri_FreeBaL();
        // The saved monitoring request does not go with the cell. Zeroing it keeps one scenario's
        // request from counting as already sent in the next.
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
        // Carrier 5 is in two sub-lists but listed once, and ARFCN 0 stands behind 10 although its
        // number is lower.
        EXPECT_EQ(Ba(), (std::vector<u16>{5, 10, 0, 600}));
        EXPECT_EQ(rr_Data[0].MainCell->IdxBa, 3);
        EXPECT_EQ(rr_Data[0].Rri.BaL[3].Cell, rr_Data[0].MainCell);

        // Carrier 10 slept after failed synchronisations; it stays, and so does its counter.
        rr_Data[0].Rri.BaL[1].SynchErr = 77;
        rr_Data[0].Rri.BaL[1].Status = 0x08;
        SetSub(0, {10, 20});
        rri_ComputeBa();
        // Carrier 5 left sub-list 0 but stays through sub-list 1. The new 20 goes in before 0, so
        // 10 keeps index 1 while 0 and 600 move to 3 and 4: an index kept across a rebuild may
        // name another carrier.
        EXPECT_EQ(Ba(), (std::vector<u16>{5, 10, 20, 0, 600}));
        EXPECT_EQ(rr_Data[0].Rri.BaL[1].SynchErr, 77);
        EXPECT_EQ(rr_Data[0].Rri.BaL[1].Status, 0) << "monitored again in the new list";
        // Index 2 is the new carrier; 20 is the counter a new element starts with, and matches its
        // ARFCN by chance.
        EXPECT_EQ(rr_Data[0].Rri.BaL[2].SynchErr, 20);
        // SI2bis not received: its carriers count as absent.
        rr_Data[0].MainCell->ServP->BaRec &= static_cast<u8>(~0x02);
        rri_ComputeBa();
        // BaRec goes from 0x07 to 0x05. Carrier 5 now disappears along with 0, since sub-list 1
        // was the last one holding it.
        EXPECT_EQ(Ba(), (std::vector<u16>{10, 20, 600}));
    });
}

TEST(RrBa, LayerOneMeasuresAtMost32CarriersOfBandsInUseAndTheServingOne)
{
    WithServing(50, [] {
        rr_SubBaL_t& sub = rr_Data[0].MainCell->ServP->SubBaL[0];
        // The empty call allocates the array and sets the received bit; the loop then fills the
        // sub-list through the reference.
        SetSub(0, {});
        for (u16 a = 1; a <= 40; ++a) { sub.ArfcnL[sub.Nb++] = a; }
        SetSub(2, {600, 700});   // DCS 1800 carriers, outside the band mask below
        rr_Data[0].BandList = RR_BAND_900P;
        rri_ComputeBa();
        // Whatever the list computation sent is discarded, so that the requests counted below come
        // from rri_BuildMonList alone.
        Take(RR_L1_MBX);
        rri_BuildMonList();
        Sleep(5);
        std::vector<l1_MonitorReq_t> reqs = MonitorReqs();
        ASSERT_EQ(reqs.size(), 1u);
        // 32 of the 40 carriers in the band, plus the serving one. The cut follows the order of
        // the BA list, so 33 to 40 are left out, and 600 and 700 take no place.
        ASSERT_EQ(reqs[0].MonNb, 33);
        EXPECT_EQ(reqs[0].ArfcnL[0], 1);
        EXPECT_EQ(reqs[0].ArfcnL[31], 32);
        EXPECT_EQ(reqs[0].ArfcnL[32], 50) << "the serving carrier, not in the BA list";
        // MonL runs parallel to the request's ArfcnL. 255 means that the carrier has no BA
        // element, so this index must be tested before it is used on BaL.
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
        // The BA list is now 3, 4, 600, 700. Carrier 600 keeps its element and is only flagged
        // 0x08 as not monitored, so the indexes of the others do not shift.
        EXPECT_NE(rr_Data[0].Rri.BaL[2].Status & 0x08, 0);
    });
}

// The bodies of the messages of one kind among those layer 1 received.
template <typename T>
std::vector<T> BodiesOf(const std::vector<Got>& got, u32 id)
{
    std::vector<T> out;
    for (const Got& g : got) {
        if (g.id != id) { continue; }
        // Starting from zeros and copying the smaller of the two sizes makes the missing end of a
        // short body read as zero.
        T t{};
        std::memcpy(&t, g.body.data(), std::min(sizeof t, g.body.size()));
        out.push_back(t);
    }
    return out;
}

std::vector<Got> L1Sent()
{
    // The pause lets the layer 1 double receive what RR has just sent. Taking it all means that
    // each check sees only the messages since the previous call.
    Sleep(5);
    return Take(RR_L1_MBX);
}

TEST(RrSynch, NeighboursAreSynchronisedOnlyWhereTheListsBackIt)
{
    WithServing(600, [] {
        rr_Data_t& ctx = rr_Data[0];
        SetSub(0, {10, 5});
        SetSub(2, {600});
        rri_ComputeBa();   // 5, 10, 600 (the serving carrier)
        L1Sent();
        // Refused with a trace, nothing sent: past the list, the serving carrier.
        for (const u8 idx : {u8{3}, u8{200}, u8{2}}) { EXPECT_EQ(rri_NewSynch(idx, 40, TRUE), nullptr) << int(idx); }
        rr_Cell_t* withBcch = rri_NewSynch(0, 40, TRUE);
        ASSERT_NE(withBcch, nullptr);
        EXPECT_EQ(rri_NewSynch(0, 41, FALSE), nullptr) << "a second record on one carrier";
        rr_Cell_t* withoutBcch = rri_NewSynch(1, 50, FALSE);
        ASSERT_NE(withoutBcch, nullptr);
        EXPECT_EQ(ctx.Rri.BaL[0].Cell, withBcch);
        EXPECT_EQ(withBcch->Status, RR_CELL_SYNCH_REQ | RR_CELL_BCCH_READING);
        // Without a BCCH to read, the record has no parameter block yet, so ReselP must be tested
        // before use.
        EXPECT_EQ(withoutBcch->ReselP, nullptr);
        std::vector<Got> got = L1Sent();
        const auto synch = BodiesOf<l1_SynchReq_t>(got, L1_SYNCH_REQ);
        ASSERT_EQ(synch.size(), 2u);
        EXPECT_EQ(synch[0].Arfcn, 5);
        EXPECT_EQ(synch[0].Rla, 40);
        EXPECT_EQ(synch[0].BcchRead, 3);
        EXPECT_EQ(synch[1].Arfcn, 10);
        EXPECT_EQ(synch[1].BcchRead, 4);

        rri_UpdateSynch(withoutBcch, FALSE, TRUE);
        // 0x14 is the 4 of a synchronisation without BCCH, as in the request above, with bit 0x10
        // added.
        EXPECT_EQ(BodiesOf<l1_SynchUpdateReq_t>(L1Sent(), L1_SYNCH_UPDATE_REQ).at(0).BcchRead, 0x14);

        // 255 stands for every band. Both records exist, but neither is synchronised yet, so
        // neither counts.
        EXPECT_EQ(rri_Synchronized(255), 0);
        withBcch->Status |= RR_CELL_SYNCHRONISED;
        withBcch->Bsic = 0x21;
        withoutBcch->Status |= RR_CELL_SYNCHRONISED;
        EXPECT_EQ(rri_Synchronized(255), 2);
        EXPECT_EQ(rri_Synchronized(rr_GiveBand(5)), 2);
        EXPECT_TRUE(rri_NeighPending()) << "RACH parameters not known yet";
        withBcch->RecInfo |= 0x01;
        withoutBcch->RecInfo |= 0x01;
        EXPECT_FALSE(rri_NeighPending());

        // The neighbour list describes carrier 5 with BSIC 0x21: that cell stops reading its
        // BCCH and shares the list's parameters; carrier 10, not described, starts reading it.
        rri_Data_t& rri = ctx.Rri;
        rri.GsmNCellL = static_cast<rri_GsmNCellElem_t*>(_sxr_HMalloc(sizeof(rri_GsmNCellElem_t), SXR_POOL_IDX));
        auto* shared = static_cast<rr_ReselPar_t*>(_sxr_HMalloc(sizeof(rr_ReselPar_t), SXR_POOL_IDX));
        rri_ReselParInit(shared);
        // The entry matches on both values: BA index 0 is carrier 5, and 0x21 is the BSIC set on
        // its record above.
        rri.GsmNCellL[0] = {0x21, 0, FALSE, shared};
        rri.GsmNCellNb = 1;
        rri_UpdateBcchRead(rri.BaL, rri.GsmNCellL, rri.GsmNCellNb);
        got = L1Sent();
        const auto updates = BodiesOf<l1_SynchUpdateReq_t>(got, L1_SYNCH_UPDATE_REQ);
        ASSERT_EQ(updates.size(), 2u);
        EXPECT_EQ(updates[0].Arfcn, 5);
        EXPECT_EQ(updates[0].BcchRead, 4);
        EXPECT_EQ(updates[1].Arfcn, 10);
        EXPECT_EQ(updates[1].BcchRead, 3);
        // The cell and the list entry now point to one block, so it has two holders and must be
        // freed only once.
        EXPECT_EQ(withBcch->ReselP, shared);
        EXPECT_NE(withoutBcch->ReselP, nullptr);
        EXPECT_EQ(withoutBcch->Status & RR_CELL_BCCH_READING, RR_CELL_BCCH_READING);

        // BSICs allowed only with complete lists of one BA_IND.
        rr_ServPar_t& s = *ctx.MainCell->ServP;
        s.NCellCmplte = TRUE;
        // The neighbour list now carries the other BA_IND, so its BSICs may not be applied to this
        // BA list.
        rri.GsmNCellBaInd = static_cast<u8>(rri.BaInd ^ 1);
        rri_MarkBsicAllowed();
        EXPECT_EQ(rri.BaL[0].Status & RR_BA_BSIC_ALLOWED, 0);
        rri.GsmNCellBaInd = rri.BaInd;
        rri_MarkBsicAllowed();
        EXPECT_NE(rri.BaL[0].Status & RR_BA_BSIC_ALLOWED, 0);
        EXPECT_EQ(rri.BaL[1].Status & RR_BA_BSIC_ALLOWED, 0);
        EXPECT_FALSE(s.AllBsicRec);

        // Reselection to carrier 10: the old serving cell becomes the neighbour on its carrier.
        rr_Cell_t* old = ctx.MainCell;
        // The order matters: the neighbour gains its ServP and leaves the BA list, then becomes
        // MainCell, and only then is the old serving cell put back as a neighbour.
        rri_Neigh2Serv(withoutBcch);
        EXPECT_NE(withoutBcch->ServP, nullptr);
        EXPECT_EQ(rri.BaL[1].Cell, nullptr);
        ctx.MainCell = withoutBcch;
        rri.NCellParL[0] = {1, static_cast<rri_NCellParam_t*>(_sxr_HMalloc(sizeof(rri_NCellParam_t), SXR_POOL_IDX))};
        // The element holds a parameter pointer, which must be null rather than whatever the
        // allocation contained when the list is dropped.
        rri.NCellParL[0].Elem[0] = {};
        rri_Serv2Neigh(old);
        EXPECT_EQ(rri.NCellParL[0].Nb, 0) << "the PSI3 lists gathered on the old serving cell go with it";
        EXPECT_EQ(old->ServP, nullptr);
        EXPECT_EQ(old->Status, RR_CELL_SYNCH_REQ | RR_CELL_BCCH_READING);
        EXPECT_EQ(rri.BaL[2].Cell, old);
        EXPECT_EQ(rri.OldMainIdx, 2);
        const auto back = BodiesOf<l1_SynchReq_t>(L1Sent(), L1_SYNCH_REQ);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].Arfcn, 600);
        EXPECT_EQ(back[0].BcchRead, 3);
        // Only carrier 5 counts: 10 is the serving cell now, and 600 has merely been requested.
        EXPECT_EQ(rri_Synchronized(255), 1) << "the old serving cell is not synchronised yet";

        // Network-controlled measurement and power control with the serving cell's values.
        rr_ServPar_t& n = *withoutBcch->ServP;
        n.NcRepPerI = 3;
        n.NcRepPerT = 5;
        n.Alpha = 7;
        n.NAvgI = 9;
        withoutBcch->ReselP->MsTxPwrMaxCcch = 19;
        rri_SendNcMonReq(TRUE);
        rri_SendPMeasCtrl();
        got = L1Sent();
        const auto nc = BodiesOf<l1_NcMonitorReq_t>(got, L1_NC_MONITOR_REQ);
        ASSERT_EQ(nc.size(), 1u);
        EXPECT_EQ(nc[0].NcMode, 1);
        // The periods are sent as powers of two of their codes: code 3 gives 8, code 5 gives 32.
        EXPECT_EQ(nc[0].NcRPIdle, 8);
        EXPECT_EQ(nc[0].NcRPTransfer, 32);
        const auto pc = BodiesOf<l1_PMeasCtrlReq_t>(got, L1_PMEAS_CTRL_REQ);
        ASSERT_EQ(pc.size(), 1u);
        EXPECT_EQ(pc[0].Alpha, 7);
        EXPECT_EQ(pc[0].NAvgI, 9);
        // This value comes from the cell's ReselP, while Alpha and NAvgI come from its ServP.
        EXPECT_EQ(pc[0].TxPwrMax, 19);

        rri_DelSynchQ();
        EXPECT_EQ(rri.BaL[0].Cell, nullptr);
        EXPECT_EQ(rri.BaL[2].Cell, nullptr);
        rri_FreeGsmNCellL();
    });
}

// A network order's neighbour changes: carrier 10 out of monitoring (its neighbour stopped),
// carriers 5 (already there) and 77 added behind the broadcast ones; then all undone.
TEST(RrSynch, AnOrderRemovesAndAddsNeighboursUntilItEnds)
{
    WithServing(600, [] {
        rr_Data_t& ctx = rr_Data[0];
        rri_Data_t& rri = ctx.Rri;
        SetSub(0, {10, 5});
        SetSub(2, {600});
        rri_ComputeBa();   // 5, 10, 600
        // 255 means that no order has added anything; otherwise these are the indexes where the
        // added elements begin.
        rri.AddNcBaIdx = rri.AddNcGsmNCellIdx = 255;
        ASSERT_NE(rri_NewSynch(1, 40, FALSE), nullptr);
        rri.PmoRmvFrqL[0].IdxL = static_cast<u8*>(_sxr_HMalloc(2, SXR_POOL_IDX));
        // The removal list holds BA indexes, not ARFCNs: 1 is carrier 10.
        rri.PmoRmvFrqL[0].IdxL[0] = 1;
        rri.PmoRmvFrqL[0].IdxL[1] = 99;   // past the list: ignored
        rri.PmoRmvFrqL[0].Nb = 2;
        rri_NCellParList_t& add = rri.PmoAddFrqL[3];
        add.Elem = static_cast<rri_NCellParam_t*>(_sxr_HMalloc(2 * sizeof(rri_NCellParam_t), SXR_POOL_IDX));
        add.Nb = 2;
        const u16 arfcns[2] = {5, 77};
        for (u8 i = 0; i < 2; ++i) {
            auto* p = static_cast<rr_ReselPar_t*>(_sxr_HMalloc(sizeof(rr_ReselPar_t), SXR_POOL_IDX));
            rri_ReselParInit(p);
            add.Elem[i] = {static_cast<u8>(0x11 + i), arfcns[i], p};
        }
        L1Sent();
        EXPECT_TRUE(rri_BuildOrderGsmNCellL(TRUE));
        EXPECT_EQ(BodiesOf<l1_StopSynchReq_t>(L1Sent(), L1_STOP_SYNCH_REQ).size(), 1u);
        EXPECT_EQ(rri.BaL[1].Cell, nullptr);
        // The removed carrier keeps its place and is only flagged, and 77 is appended unsorted, so
        // the broadcast indexes stay valid while the order lasts.
        EXPECT_EQ(Ba(), (std::vector<u16>{5, 10, 600, 77}));
        EXPECT_EQ(rri.BaL[0].Status, 0x06);
        EXPECT_EQ(rri.BaL[1].Status & 0x08, 0x08);
        EXPECT_EQ(rri.AddNcBaIdx, 3);
        EXPECT_EQ(rri.AddNcGsmNCellIdx, 3);
        // Three broadcast entries and two added ones. Carrier 5 gets a second entry here but no
        // second BA element, so the two lists differ in length.
        ASSERT_EQ(rri.GsmNCellNb, 5);
        EXPECT_EQ(rri.GsmNCellL[0].Bsic, 255) << "the broadcast carriers, BSIC unknown";
        EXPECT_EQ(rri.GsmNCellL[3].IdxBa, 0);
        EXPECT_EQ(rri.GsmNCellL[4].IdxBa, 3);
        EXPECT_EQ(rri.GsmNCellL[4].Bsic, 0x12);

        // A neighbour on the added carrier 77 gives the reset a synchronisation to stop before its
        // element disappears.
        ASSERT_NE(rri_NewSynch(3, 45, FALSE), nullptr);
        L1Sent();
        rri_ResetFreqList();
        EXPECT_EQ(BodiesOf<l1_StopSynchReq_t>(L1Sent(), L1_STOP_SYNCH_REQ).size(), 1u);
        EXPECT_EQ(Ba(), (std::vector<u16>{5, 10, 600}));
        EXPECT_EQ(rri.GsmNCellNb, 3);
        EXPECT_EQ(rri.BaL[1].Status & 0x08, 0);
        EXPECT_EQ(rri.AddNcBaIdx, 255);
        rri_ResetPmoInfo();
        rri_FreeGsmNCellL();
    });
}

TEST(RrBa, AnExtendedMeasurementOrderAsksForAtMost20CarriersTaggedWithItsSequenceCode)
{
    WithServing(600, [] {
        u8 order[18] = {0x06, 0x37};
        order[2] = 0x10;                                          // bit map 0, SEQ_CODE 1
        // The bit map is read from its end: the last octet's lowest bit is ARFCN 1, so octets 17,
        // 16 and 15 give 1 to 8, 9 to 16 and 17 to 24.
        order[15] = order[16] = order[17] = 0xFF;                 // ARFCN 1 to 24
        L1Sent();
        rri_BuildExtMonList(rr_Data[0].MainCell, order);
        const auto reqs = BodiesOf<l1_MonitorReq_t>(L1Sent(), L1_EXTD_MONITOR_REQ);
        ASSERT_EQ(reqs.size(), 1u);
        // Of the 24 carriers ordered, 21 to 24 are dropped.
        EXPECT_EQ(reqs[0].MonNb, 20);
        EXPECT_EQ(reqs[0].Tag, 1);
        EXPECT_EQ(rr_Data[0].MainCell->ServP->SeqCod, 1);
        EXPECT_EQ(reqs[0].ArfcnL[0], 1);
        EXPECT_EQ(reqs[0].ArfcnL[19], 20);
    });
}

}  // namespace
