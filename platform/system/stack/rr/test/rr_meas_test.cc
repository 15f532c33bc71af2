// Measurement handling: layer 1's indications taken in (stale ones dropped, asleep carriers
// woken), the neighbours chosen and synchronised, and the reports they give, read by tshark:
// MEASUREMENT REPORT and EXTENDED MEASUREMENT REPORT by gsm_a_dtap, ENHANCED MEASUREMENT
// REPORT by gsm_a_sacch, PACKET MEASUREMENT REPORT by gsm_rlcmac_ul.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "itf_il.h"
#include "itf_l1.h"
#include "rr_mm_sim.h"
#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_idle_fixture.h"
#include "rr_ncell_lists.h"
#include "rr_synch_queue.h"
#include "rr_task.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "tshark_peer.h"

using namespace rr_idle_test;

namespace {

constexpr u8 kLapMbx = 4;
constexpr u16 kServing = 600;   // DCS 1800

// A connected DCS cell with MULTIBAND_REPORTING 1 and a complete BA list of GSM 900 and DCS
// carriers; every carrier but 30 has a synchronised neighbour (BSIC = its ARFCN mod 64).
const std::vector<u16> kBa = {10, 20, 30, 600, 610, 620, 630, 640, 650, 660};

rr_Cell_t* ConnectedDcsCell(u8 mb)
{
    SetBaList({10, 20, 30, 600, 610, 620, 630, 640, 650, 660});
    rr_Cell_t* main = Serving(kServing, 70);
    main->ServP->MBReport = mb;
    main->ServP->BaCmplte = TRUE;
    main->RecInfo |= 0x40;                    // the neighbour description was read
    main->ServP->NccPerm = 0xFF;
    main->ServP->RxLevFull = 40;
    main->ServP->RxLevSub = 39;
    main->Bsic = kServing % 64;
    rri_BuildMonList();
    (void)Take(2);
    for (u16 a : kBa) {
        if (a == kServing || a == 30) { continue; }
        rr_Cell_t* n = Neighbour(a, 100);
        n->Bsic = static_cast<u8>(a % 64);
    }
    rri_CFsm[pRRCtx->SimIndex].CurState = RRI_CCONN;
    pRRCtx->NewConn = TRUE;
    return main;
}

// An indication for the monitoring list in force with these levels (minus dBm) per ARFCN.
l1_MonitorInd_t Indication(const std::map<u16, u8>& levels, BOOL tag)
{
    const l1_MonitorReq_t& req = pRRCtx->Rri.L1MonitorReqSav;
    l1_MonitorInd_t ind{};
    ind.MonNb = req.MonNb;
    ind.Tag = tag;
    for (u8 i = 0; i < req.MonNb; ++i) {
        auto it = levels.find(req.ArfcnL[i]);
        ind.RlaL[i] = it != levels.end() ? it->second : 110;
    }
    ind.RxLevFull = 40;
    ind.RxLevSub = 39;
    ind.RxQualFull = 2;
    ind.RxQualSub = 3;
    ind.MeanBEP = 20;
    ind.CvBEP = 5;
    ind.NbrRcvdBlocks = 16;
    return ind;
}

template <typename T>
void Deliver(u8 (*transition)(), const T& body)
{
    auto* msg = static_cast<u8*>(_sxr_HMalloc(sizeof(MsgHead_t) + sizeof body, SXR_POOL_IDX));
    std::memcpy(msg + sizeof(MsgHead_t), &body, sizeof body);
    pRRCtx->RecMsg = reinterpret_cast<Msg_t*>(msg);
    (void)transition();
    pRRCtx->RecMsg = nullptr;
    void* block = msg;
    _sxr_HFree(&block);
}

// The layer-3 messages RR gave LAPDm (or the MAC) since the last call.
std::vector<std::vector<u8>> L3Sent(u8 mbx)
{
    std::vector<std::vector<u8>> out;
    for (const Msg& m : Take(mbx)) {
        if (m.body.size() < sizeof(IlBody_t)) { continue; }
        IlBody_t b;
        std::memcpy(&b, m.body.data(), sizeof b);
        const u8* data = m.body.data() + offsetof(IlBody_t, Data);
        out.emplace_back(data + b.DataOffset, data + b.DataLen);
    }
    return out;
}

std::string Field(const TsharkReading& r, const std::string& name)
{
    auto it = r.find(name);
    return it != r.end() ? it->second : "(absent)";
}

const std::map<u16, u8> kLevels = {
    {10, 40}, {20, 55},                                  // GSM 900: -40 dBm (above -47) and -55
    {600, 70}, {610, 60}, {620, 61}, {630, 62}, {640, 63}, {650, 64}, {660, 65},
};

}  // namespace

TEST(MeasReports, MeasurementReportCarriesTheBestOfEachBandAndTsharkReadsIt)
{
    OnKernel(0, [] {
        ConnectedDcsCell(1);
        const BOOL tag = pRRCtx->Rri.MonTag;
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, tag));
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, tag));
        const auto sent = L3Sent(kLapMbx);
        ASSERT_EQ(sent.size(), 2u);
        ASSERT_EQ(sent[0].size(), 18u);
        const std::vector<std::string> fields = {"gsm_a.rr.meas_valid", "gsm_a.rr.rxlev_full_serv_cell", "gsm_a.rr.no_ncell_m",
                                                 "gsm_a.rr.rxlev_ncell", "gsm_a.rr.bcch_freq_ncell", "gsm_a.rr.bsic_ncell",
                                                 "gsm_a.rr.rxqual_sub_serv_cell"};
        if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
        const TsharkReading first = TsharkFieldsOfPdu("gsm_a_dtap", sent[0], fields);
        EXPECT_EQ(Field(first, "gsm_a.rr.meas_valid"), "1") << "the first report of a connection";
        EXPECT_EQ(Field(first, "gsm_a.rr.rxlev_full_serv_cell"), "40");
        EXPECT_EQ(Field(first, "gsm_a.rr.rxqual_sub_serv_cell"), "3");
        EXPECT_EQ(Field(first, "gsm_a.rr.no_ncell_m"), "6");
        // The strongest GSM 900 cell (above -47 dBm: 63) besides the five best DCS cells; the
        // second GSM 900 cell is left out.
        EXPECT_EQ(Field(first, "gsm_a.rr.rxlev_ncell"), "63,50,49,48,47,46");
        EXPECT_EQ(Field(first, "gsm_a.rr.bcch_freq_ncell"), "0,4,5,6,7,8");
        EXPECT_EQ(Field(first, "gsm_a.rr.bsic_ncell"), "10,34,44,54,0,10");
        const TsharkReading second = TsharkFieldsOfPdu("gsm_a_dtap", sent[1], fields);
        EXPECT_EQ(Field(second, "gsm_a.rr.meas_valid"), "0");
    });
}

TEST(MeasReports, NoCompleteBaListReportsNoNeighbour)
{
    OnKernel(0, [] {
        ConnectedDcsCell(1)->ServP->BaCmplte = FALSE;
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, pRRCtx->Rri.MonTag));
        const auto sent = L3Sent(kLapMbx);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][4] & 0x01, 0);                 // NO-NCELL-M, high bit
        EXPECT_EQ(sent[0][5] & 0xC0, 0);                 // and its two low bits
        if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
        EXPECT_EQ(Field(TsharkFieldsOfPdu("gsm_a_dtap", sent[0], {"gsm_a.rr.no_ncell_m"}), "gsm_a.rr.no_ncell_m"), "0");
    });
}

TEST(MeasReports, ExtendedReportOnlyForItsSequenceCode)
{
    OnKernel(0, [] {
        rr_Cell_t* main = ConnectedDcsCell(0);
        main->ServP->SeqCod = 1;
        l1_MonitorInd_t ind{};
        ind.ExtendedMeas = TRUE;
        ind.MonNb = 25;                                   // more than a report holds
        for (u8 i = 0; i < ind.MonNb; ++i) { ind.RlaL[i] = static_cast<u8>(40 + 2 * i); }
        ind.Tag = FALSE;
        Deliver(rri_TrsnConnMonitor, ind);
        EXPECT_TRUE(L3Sent(kLapMbx).empty()) << "another sequence code";
        ind.Tag = TRUE;
        Deliver(rri_TrsnConnMonitor, ind);
        const auto sent = L3Sent(kLapMbx);
        ASSERT_EQ(sent.size(), 1u);
        if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
        const TsharkReading r = TsharkFieldsOfPdu("gsm_a_dtap", sent[0], {"gsm_a.dtap.msg_rr_type", "gsm_a.rr.rxlev_carrier"});
        EXPECT_EQ(Field(r, "gsm_a.dtap.msg_rr_type"), "0x36");
        std::string want;
        for (u8 i = 0; i < 21; ++i) { want += (i ? "," : "") + std::to_string(std::min(63, 110 - (40 + 2 * i))); }
        EXPECT_EQ(Field(r, "gsm_a.rr.rxlev_carrier"), want);
    });
}

TEST(MeasReports, EnhancedReportNamesCellsByNeighbourListIndex)
{
    OnKernel(0, [] {
        rr_Cell_t* main = ConnectedDcsCell(0);
        rri_Data_t& rri = pRRCtx->Rri;
        // A neighbour list naming the DCS carriers 610 and 640 (BA indexes 4 and 7).
        rri.GsmNCellNb = 2;
        rri.GsmNCellL = static_cast<rri_GsmNCellElem_t*>(_sxr_HMalloc(2 * sizeof(rri_GsmNCellElem_t), SXR_POOL_IDX));
        rri.GsmNCellL[0] = rri_GsmNCellElem_t{610 % 64, 4, FALSE, nullptr};
        rri.GsmNCellL[1] = rri_GsmNCellElem_t{640 % 64, 7, FALSE, nullptr};
        main->ServP->RepType = 0;
        main->ServP->SBReport = 3;
        rr_test::SetMmSim(0, true);                  // enhanced reporting without the full lists
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, rri.MonTag));
        const auto sent = L3Sent(kLapMbx);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][0], 0x10);
        if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
        const std::string text = TsharkTextOfPdu("gsm_a_sacch", sent[0]);
        EXPECT_NE(text.find("Enhanced Measurement Report"), std::string::npos) << text;
        const TsharkReading r = TsharkFieldsOfPdu("gsm_a_sacch", sent[0],
                                                  {"gsm_a.rr.reporting_quantity", "gsm_a.rr.nbr_rcvd_blocks", "gsm_a.rr.mean_bep_gmsk"});
        EXPECT_EQ(Field(r, "gsm_a.rr.reporting_quantity"), "50,47") << text;
        EXPECT_EQ(Field(r, "gsm_a.rr.nbr_rcvd_blocks"), "16");
        rri_FreeGsmNCellL();
    });
}

TEST(MeasReports, PacketMeasurementReportReadByTsharkAndHeldWhileTheOtherSimIsBusy)
{
    OnKernel(0, [] {
        rr_Cell_t* main = ConnectedDcsCell(0);
        pRRCtx->Mac.Tlli = 0xC0012345;
        pRRCtx->L1ConnState = 3;
        main->ServP->NcOrder = 2;
        main->ServP->RepType = 1;
        main->ServP->Psi5ChgeMark = 2;
        main->ServP->NcNonDrxPer = 7;
        l1_NcMonitorInd_t ind{};
        const l1_MonitorReq_t& req = pRRCtx->Rri.L1MonitorReqSav;
        ind.MonNb = req.MonNb;
        ind.Tag = pRRCtx->Rri.MonTag;
        ind.IntLevel = 255;
        for (u8 i = 0; i < req.MonNb; ++i) { ind.RxLev[i] = static_cast<u8>(110 - kLevels.at(req.ArfcnL[i] == 30 ? 20 : req.ArfcnL[i])); }
        const u8 savedOther = rrd_Fsm[1].CurState;
        rrd_Fsm[1].CurState = 0x84;                       // the other SIM in a connection
        Deliver(rri_TrsnNcMonitor, ind);
        EXPECT_TRUE(L3Sent(RR_MBX).empty());
        rrd_Fsm[1].CurState = 0x81;
        Deliver(rri_TrsnNcMonitor, ind);
        rrd_Fsm[1].CurState = savedOther;
        const auto sent = L3Sent(RR_MBX);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(pRRCtx->Rri.NonDrxMode & RRI_NONDRX_NC, RRI_NONDRX_NC);
        if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
        std::vector<u8> block = {0x40};                   // the MAC's header: a control block
        block.insert(block.end(), sent[0].begin(), sent[0].end());
        const TsharkReading r = TsharkFieldsOfPdu(
            "gsm_rlcmac_ul", block,
            {"gsm_rlcmac.ul.message_type", "gsm_rlcmac.tlli", "gsm_rlcmac.ul.pmr_psi5_change_mark", "gsm_rlcmac.ul.nc_mode",
             "gsm_rlcmac.ul.rxlev_serving_cell", "gsm_rlcmac.ul.number_of_nc_measurements", "gsm_rlcmac.ul.frequency_n",
             "gsm_rlcmac.ul.bsic_n", "gsm_rlcmac.ul.rxlev_n", "gsm_rlcmac.ul.ba_used", "gsm_rlcmac.ul.pmr_additionsr99_pmo_used"});
        const std::string text = TsharkTextOfPdu("gsm_rlcmac_ul", block);
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.message_type"), "4") << text;
        EXPECT_EQ(Field(r, "gsm_rlcmac.tlli"), "0xc0012345");
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.pmr_psi5_change_mark"), "2");
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.nc_mode"), "1");
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.rxlev_serving_cell"), "40");
        // Without MULTIBAND_REPORTING every band is one: the five strongest cells with a record
        // (carrier 30 has none yet), outside the neighbour list: BA index and BSIC.
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.number_of_nc_measurements"), "5");
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.frequency_n"), "0,1,4,5,6") << text;
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.bsic_n"), "10,20,34,44,54");
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.rxlev_n"), "63,55,50,49,48");
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.ba_used"), "0") << text;
    });
}

TEST(MeasIntake, StaleResultsAreDroppedAndAsleepCarriersWakeFiveDbStronger)
{
    OnKernel(0, [] {
        ConnectedDcsCell(1);
        rri_CFsm[0].CurState = RRI_CCAMPED | 0x80;
        rri_Data_t& rri = pRRCtx->Rri;
        const u8 idx30 = rri_GiveIdxBa(30, rri.BaL, rri.BaNb);
        rri.BaL[idx30].Status |= 0x01;
        rri.BaL[idx30].AsleepRla = 80;
        std::map<u16, u8> levels = kLevels;
        levels[30] = 60;
        Deliver(rri_TrsnSaveMonitor, Indication(levels, rri.MonTag ? FALSE : TRUE));
        EXPECT_FALSE(rri.NewL1Mon) << "a result of an old list";
        EXPECT_EQ(rri.BaL[idx30].Status & 0x01, 0x01);
        struct Step { u8 level; bool awake; };
        for (const Step& s : {Step{76, false}, Step{75, false}, Step{74, true}}) {
            SCOPED_TRACE(s.level);
            levels[30] = s.level;
            Deliver(rri_TrsnSaveMonitor, Indication(levels, rri.MonTag));
            EXPECT_TRUE(rri.NewL1Mon);
            EXPECT_EQ((rri.BaL[idx30].Status & 0x01) == 0, s.awake);
        }
        EXPECT_EQ(rri.BaL[idx30].AsleepRla, 74);
    });
}

// Seeded rounds of monitoring results on a BA list of 30 carriers: counts past the lists, stale
// tags, levels anywhere in the octet, neighbours synchronising at random. Never more than seven
// neighbours are queued, and nothing reads outside a list (ASan, UBSan).
TEST(MeasIntake, SeededRoundsNeverSynchroniseMoreThanSeven)
{
    OnKernel(0, [] {
        rri_Data_t& rri = pRRCtx->Rri;
        SetBaList({1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 512, 515, 518, 521, 524, 527, 530, 533, 536, 539, 542, 545, 548, 551, 554});
        rr_Cell_t* main = Serving(1, 60);
        main->ServP->BaCmplte = TRUE;
        main->ServP->NccPerm = 0xFF;
        rri_BuildMonList();
        (void)Take(2);
        std::mt19937 rng(44);
        for (int round = 0; round < 300; ++round) {
            main->ServP->MBReport = static_cast<u8>(rng() % 4);
            rri_CFsm[0].CurState = static_cast<u8>(rng() % 2 == 0 ? RRI_CCAMPED : RRI_CCONN);
            if (rng() % 3 == 0) {
                l1_NcMonitorInd_t nc{};
                nc.MonNb = static_cast<u8>(rng());
                nc.Tag = rng() % 5 == 0 ? !rri.MonTag : rri.MonTag;
                nc.IntLevel = static_cast<u8>(rng());
                for (u8& l : nc.RxLev) { l = static_cast<u8>(rng()); }
                pRRCtx->L1ConnState = 3;
                main->ServP->NcOrder = static_cast<u8>(1 + rng() % 2);
                rrd_Fsm[1].CurState = 0x81;
                Deliver(rri_TrsnNcMonitor, nc);
            } else {
                l1_MonitorInd_t ind{};
                ind.MonNb = static_cast<u8>(rng());
                ind.Tag = rng() % 5 == 0 ? !rri.MonTag : rri.MonTag;
                for (u8& l : ind.RlaL) { l = static_cast<u8>(rng()); }
                ind.RxLevSub = static_cast<u8>(rng());
                ind.RxLevFull = static_cast<u8>(rng());
                ind.ExtendedMeas = rng() % 7 == 0;
                Deliver(rri_CFsm[0].CurState == RRI_CCONN ? rri_TrsnConnMonitor : rri_TrsnSaveMonitor, ind);
            }
            ASSERT_LE(sxr_QueueGetLoad(rri.SynchQ), 7u) << "round " << round;
            const rr_synch::Queued q = rr_synch::TakeQueued();
            for (u16 i = 0; i < q.nb; ++i) {
                if (rng() % 2 == 0) { q.cell[i]->Status |= RR_CELL_SYNCHRONISED; }
            }
            (void)Take(2);
            (void)Take(kLapMbx);
            (void)Take(RR_MBX);
        }
    });
}

TEST(MeasOrders, CellChangeOrderParametersTakeEffectOnTheNewCellAndTheBroadcastOnesComeBack)
{
    OnKernel(0, [] {
        rr_Cell_t* main = ConnectedDcsCell(1);
        rri_Data_t& rri = pRRCtx->Rri;
        auto* order = static_cast<rri_DynMeasPar_t*>(_sxr_HMalloc(sizeof(rri_DynMeasPar_t), SXR_POOL_IDX));
        rri_PutDynMeasPar(order);
        order->ChgeMark = 255;
        order->NcOrder = 1;
        order->MBReport = 3;
        rri.PccoMeasPar = order;
        rri.ReselCause = RRI_RESEL_NETORDER;
        rri_CheckPcco();
        EXPECT_EQ(rri.ReselCause, RRI_RESEL_NONE);
        EXPECT_EQ(rri.PccoMeasPar, nullptr);
        EXPECT_TRUE(main->ServP->PMeasOrdRec);
        EXPECT_EQ(main->ServP->MBReport, 3);
        bool result = false;
        for (const Msg& m : Take(RR_MBX)) {
            if (m.id == RR_PCCO_RESULT) { result = m.body.at(0) == 0; }
        }
        EXPECT_TRUE(result) << "RR_PCCO_RESULT 0";
        rri_ResetNcMeasPar();
        EXPECT_FALSE(main->ServP->PMeasOrdRec);
        EXPECT_EQ(main->ServP->MBReport, 1) << "the broadcast value back";
        EXPECT_EQ(rri.Psi5ParSav, nullptr);
    });
}

TEST(MeasOrders, QualityReportOnlyWhenTheSignalChanged)
{
    OnKernel(0, [] {
        rr_Cell_t* main = ConnectedDcsCell(1);
        main->SignalChange = 1;
        main->ServP->RxQualFull = 3;
        rri_SendQualReport();
        rri_SendQualReport();
        const std::vector<Msg> api = Take(10);
        ASSERT_EQ(api.size(), 1u);
        EXPECT_EQ(api[0].id, RR_QUAL_REPORT_CNF);
        EXPECT_EQ(api[0].body, (std::vector<u8>{70, 3}));
    });
}
