// Measurement handling: layer 1's indications taken in (stale ones dropped, asleep carriers
// woken), the neighbours chosen and synchronised, and the reports they give, read by tshark:
// MEASUREMENT REPORT and EXTENDED MEASUREMENT REPORT by gsm_a_dtap, ENHANCED MEASUREMENT
// REPORT by gsm_a_sacch, PACKET MEASUREMENT REPORT by gsm_rlcmac_ul.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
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
#include "rr_rrd.h"
#include "rr_api_reports.h"
#include "rr_synch_queue.h"
#include "rr_task.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "tshark_peer.h"

using namespace rr_idle_test;

namespace {

// Mailbox in which the tests look for reports sent in the connected state; the packet report is
// looked for in RR_MBX instead.
constexpr u8 kLapMbx = 4;
constexpr u16 kServing = 600;   // DCS 1800

// A connected DCS cell with MULTIBAND_REPORTING 1 and a complete BA list of GSM 900 and DCS
// carriers; every carrier but 30 has a synchronised neighbour (BSIC = its ARFCN mod 64).
const std::vector<u16> kBa = {10, 20, 30, 600, 610, 620, 630, 640, 650, 660};

// Sets up the common starting point: BA list, serving cell, monitoring list, eight neighbour
// records, connected state. The parameter mb becomes MBReport, which decides how many cells per
// band a report favours. Indication depends on the monitoring list built here, so this must run
// first.
rr_Cell_t* ConnectedDcsCell(u8 mb)
{
    // The same carriers in the same order as kBa. The two must be kept alike: the loop below
    // creates its neighbours from kBa, while the indexes expected in the reports are positions in
    // this list.
    SetBaList({10, 20, 30, 600, 610, 620, 630, 640, 650, 660});
    rr_Cell_t* main = Serving(kServing, 70);
    main->ServP->MBReport = mb;
    main->ServP->BaCmplte = TRUE;
    main->RecInfo |= 0x40;                    // the neighbour description was read
    main->ServP->NccPerm = 0xFF;
    main->ServP->RxLevFull = 40;
    main->ServP->RxLevSub = 39;
    main->Bsic = kServing % 64;
    // Must come after the BA list and the serving cell are set, and before any indication is made,
    // because Indication takes its carrier order from the request saved in L1MonitorReqSav. The
    // messages this leaves in mailbox 2 are thrown away.
    rri_BuildMonList();
    (void)Take(2);
    for (u16 a : kBa) {
        // The serving carrier already has its own cell. Carrier 30 gets no record, so that it is
        // measured but cannot be named in a report.
        if (a == kServing || a == 30) { continue; }
        rr_Cell_t* n = Neighbour(a, 100);
        // Some BSICs coincide: 10 and 650 both give 10, 20 and 660 both give 20. A BSIC alone
        // therefore does not tell the neighbours apart, and the tests check the frequency index as
        // well.
        n->Bsic = static_cast<u8>(a % 64);
    }
    // The state is set directly, without going through a connection set-up.
    rri_CFsm[pRRCtx->SimIndex].CurState = RRI_CCONN;
    // Makes the next MEASUREMENT REPORT the first of its connection, which is sent marked as not
    // valid.
    pRRCtx->NewConn = TRUE;
    return main;
}

// An indication for the monitoring list in force with these levels (minus dBm) per ARFCN.
l1_MonitorInd_t Indication(const std::map<u16, u8>& levels, BOOL tag)
{
    // Levels carry no ARFCN of their own: RlaL[i] belongs to ArfcnL[i] of the saved request. The
    // caller chooses the tag; one equal to MonTag marks the result as current, the opposite one as
    // stale.
    const l1_MonitorReq_t& req = pRRCtx->Rri.L1MonitorReqSav;
    l1_MonitorInd_t ind{};
    ind.MonNb = req.MonNb;
    ind.Tag = tag;
    for (u8 i = 0; i < req.MonNb; ++i) {
        auto it = levels.find(req.ArfcnL[i]);
        // A carrier without a given level gets 110, that is -110 dBm, which is RXLEV 0.
        ind.RlaL[i] = it != levels.end() ? it->second : 110;
    }
    // The serving cell's values are fixed, so that the tests can compare them with what is read
    // back from a report.
    ind.RxLevFull = 40;
    ind.RxLevSub = 39;
    ind.RxQualFull = 2;
    ind.RxQualSub = 3;
    ind.MeanBEP = 20;
    ind.CvBEP = 5;
    ind.NbrRcvdBlocks = 16;
    return ind;
}

// Runs one transition on a message built as RR receives it: a header followed directly by the
// body. The header is not filled in. The body is copied octet by octet, so T must be a plain
// structure. The block stays Deliver's own and is freed here, so a transition run this way must
// not free it.
template <typename T>
void Deliver(u8 (*transition)(), const T& body)
{
    auto* msg = static_cast<u8*>(_sxr_HMalloc(sizeof(MsgHead_t) + sizeof body, SXR_POOL_IDX));
    std::memcpy(msg + sizeof(MsgHead_t), &body, sizeof body);
    pRRCtx->RecMsg = reinterpret_cast<Msg_t*>(msg);
    (void)transition();
    // Cleared before the block is freed, so that the context never points to released memory.
    pRRCtx->RecMsg = nullptr;
    void* block = msg;
    _sxr_HFree(&block);
}

// The layer-3 messages RR gave LAPDm (or the MAC) since the last call.
std::vector<std::vector<u8>> L3Sent(u8 mbx)
{
    std::vector<std::vector<u8>> out;
    for (const Msg& m : Take(mbx)) {
        // A message too short for an IlBody_t carries no layer-3 data in this form, and copying
        // the structure from it would read past its end.
        if (m.body.size() < sizeof(IlBody_t)) { continue; }
        IlBody_t b;
        std::memcpy(&b, m.body.data(), sizeof b);
        const u8* data = m.body.data() + offsetof(IlBody_t, Data);
        // DataLen is used as the end position counted from Data, not as a length after DataOffset:
        // an offset of 2 and a DataLen of 20 would give 18 octets.
        out.emplace_back(data + b.DataOffset, data + b.DataLen);
    }
    return out;
}

// A field tshark did not report becomes a visible text, so the comparison fails with a readable
// message instead of an exception.
std::string Field(const TsharkReading& r, const std::string& name)
{
    auto it = r.find(name);
    return it != r.end() ? it->second : "(absent)";
}

// Carrier 30 is missing on purpose: Indication then gives it 110, and other users must supply a
// level themselves. RXLEV is 110 minus the value, at most 63, so 610 gives 50 and 660 gives 45.
const std::map<u16, u8> kLevels = {
    {10, 40}, {20, 55},                                  // GSM 900: -40 dBm (above -47) and -55
    {600, 70}, {610, 60}, {620, 61}, {630, 62}, {640, 63}, {650, 64}, {660, 65},
};

}  // namespace

TEST(MeasReports, MeasurementReportCarriesTheBestOfEachBandAndTsharkReadsIt)
{
    OnKernel(0, [] {
        ConnectedDcsCell(1);
        // One tag serves both deliveries, so both indications count as results of the list in
        // force.
        const BOOL tag = pRRCtx->Rri.MonTag;
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, tag));
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, tag));
        const auto sent = L3Sent(kLapMbx);
        ASSERT_EQ(sent.size(), 2u);
        // Two octets of header (protocol discriminator and message type) and 16 of measurement
        // results.
        ASSERT_EQ(sent[0].size(), 18u);
        const std::vector<std::string> fields = {"gsm_a.rr.meas_valid", "gsm_a.rr.rxlev_full_serv_cell", "gsm_a.rr.no_ncell_m",
                                                 "gsm_a.rr.rxlev_ncell", "gsm_a.rr.bcch_freq_ncell", "gsm_a.rr.bsic_ncell",
                                                 "gsm_a.rr.rxqual_sub_serv_cell"};
        // Placed after the checks on count and length, which thus run even where tshark is not
        // installed.
        if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
        const TsharkReading first = TsharkFieldsOfPdu("gsm_a_dtap", sent[0], fields);
        // The bit is inverted in the protocol: 1 says that the measurements are not valid, 0 that
        // they are.
        EXPECT_EQ(Field(first, "gsm_a.rr.meas_valid"), "1") << "the first report of a connection";
        EXPECT_EQ(Field(first, "gsm_a.rr.rxlev_full_serv_cell"), "40");
        EXPECT_EQ(Field(first, "gsm_a.rr.rxqual_sub_serv_cell"), "3");
        // Six is the most neighbours a MEASUREMENT REPORT can hold, so two of the eight
        // synchronised ones must be left out.
        EXPECT_EQ(Field(first, "gsm_a.rr.no_ncell_m"), "6");
        // The strongest GSM 900 cell (above -47 dBm: 63) besides the five best DCS cells; the
        // second GSM 900 cell is left out.
        EXPECT_EQ(Field(first, "gsm_a.rr.rxlev_ncell"), "63,50,49,48,47,46");
        // Positions in the whole BA list, where 30 (index 2) and the serving carrier (index 3)
        // keep their places: 610 is therefore index 4, not 2.
        EXPECT_EQ(Field(first, "gsm_a.rr.bcch_freq_ncell"), "0,4,5,6,7,8");
        EXPECT_EQ(Field(first, "gsm_a.rr.bsic_ncell"), "10,34,44,54,0,10");
        const TsharkReading second = TsharkFieldsOfPdu("gsm_a_dtap", sent[1], fields);
        EXPECT_EQ(Field(second, "gsm_a.rr.meas_valid"), "0");
    });
}

TEST(MeasReports, NoCompleteBaListReportsNoNeighbour)
{
    OnKernel(0, [] {
        // The same levels and neighbours as before; only the missing completeness of the BA list
        // may keep the neighbours out.
        ConnectedDcsCell(1)->ServP->BaCmplte = FALSE;
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, pRRCtx->Rri.MonTag));
        const auto sent = L3Sent(kLapMbx);
        ASSERT_EQ(sent.size(), 1u);
        // The three-bit count straddles two octets, so it can be checked without tshark.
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
        // An extended result is matched by its tag against this code: with SeqCod 1, Tag FALSE
        // must send nothing and Tag TRUE one report.
        main->ServP->SeqCod = 1;
        l1_MonitorInd_t ind{};
        ind.ExtendedMeas = TRUE;
        // The report has room for 21 levels, so the last four of the 25 must be cut off.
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
        // The expected list is worked out as 110 minus the level, at most 63. Levels 40, 42, 44
        // and 46 all give 63, the fifth (48) gives 62, and the twenty-first (80) gives 30.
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
        // Taken from the stack's own heap because rri_FreeGsmNCellL releases it at the end.
        rri.GsmNCellL = static_cast<rri_GsmNCellElem_t*>(_sxr_HMalloc(2 * sizeof(rri_GsmNCellElem_t), SXR_POOL_IDX));
        // Each entry pairs a BSIC with a BA index: 34 with 4 for carrier 610, then 0 with 7 for
        // carrier 640. Both must agree with the neighbour records made by ConnectedDcsCell.
        rri.GsmNCellL[0] = rri_GsmNCellElem_t{610 % 64, 4, FALSE, nullptr};
        rri.GsmNCellL[1] = rri_GsmNCellElem_t{640 % 64, 7, FALSE, nullptr};
        main->ServP->RepType = 0;
        main->ServP->SBReport = 3;
        rr_test::SetMmSim(0, true);                  // enhanced reporting without the full lists
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, rri.MonTag));
        const auto sent = L3Sent(kLapMbx);
        ASSERT_EQ(sent.size(), 1u);
        // This message has the short header used on the SACCH, which is why it is read with
        // gsm_a_sacch and not with gsm_a_dtap.
        EXPECT_EQ(sent[0][0], 0x10);
        if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
        const std::string text = TsharkTextOfPdu("gsm_a_sacch", sent[0]);
        EXPECT_NE(text.find("Enhanced Measurement Report"), std::string::npos) << text;
        const TsharkReading r = TsharkFieldsOfPdu("gsm_a_sacch", sent[0],
                                                  {"gsm_a.rr.reporting_quantity", "gsm_a.rr.nbr_rcvd_blocks", "gsm_a.rr.mean_bep_gmsk"});
        // Only the two listed carriers appear: 110 - 60 = 50 for 610 and 110 - 63 = 47 for 640.
        // The stronger carriers 10 and 20 are not in the neighbour list and so are not reported.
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
        // As in Indication, the levels must follow the carrier order of the saved request.
        const l1_MonitorReq_t& req = pRRCtx->Rri.L1MonitorReqSav;
        ind.MonNb = req.MonNb;
        ind.Tag = pRRCtx->Rri.MonTag;
        ind.IntLevel = 255;
        // This indication carries RXLEV values, not minus dBm, hence the subtraction; carrier 10
        // goes in as 70 and must come out as 63. Carrier 30 has no entry in kLevels, where at()
        // would throw, so it borrows the level of 20. With 55 it would rank among the strongest,
        // and only its missing record keeps it out.
        for (u8 i = 0; i < req.MonNb; ++i) { ind.RxLev[i] = static_cast<u8>(110 - kLevels.at(req.ArfcnL[i] == 30 ? 20 : req.ArfcnL[i])); }
        // The state of the second SIM is shared by the whole process, so it is saved here and put
        // back before the first assertion that can leave the test early.
        const u8 savedOther = rrd_Fsm[1].CurState;
        rrd_Fsm[1].CurState = 0x84;                       // the other SIM in a connection
        Deliver(rri_TrsnNcMonitor, ind);
        // The measurement is held back while the other SIM is connected.
        EXPECT_TRUE(L3Sent(RR_MBX).empty());
        rrd_Fsm[1].CurState = 0x81;
        Deliver(rri_TrsnNcMonitor, ind);
        rrd_Fsm[1].CurState = savedOther;
        const auto sent = L3Sent(RR_MBX);
        // Two indications were delivered but only one report may come out: the one held back is
        // not sent later in addition.
        ASSERT_EQ(sent.size(), 1u);
        // Sending the report must also leave the non-DRX flag for network control set.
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
        // A single bit on the air: NcOrder 2 is written as 1.
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.nc_mode"), "1");
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.rxlev_serving_cell"), "40");
        // Without MULTIBAND_REPORTING every band is one: the five strongest cells with a record
        // (carrier 30 has none yet), outside the neighbour list: BA index and BSIC.
        EXPECT_EQ(Field(r, "gsm_rlcmac.ul.number_of_nc_measurements"), "5");
        // Positions in the BA list of 10, 20, 610, 620 and 630. Index 2, carrier 30, is absent
        // despite its level of 55.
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
        // Bit 0 of Status marks the carrier as asleep, and AsleepRla is the level against which a
        // later one is compared.
        rri.BaL[idx30].Status |= 0x01;
        rri.BaL[idx30].AsleepRla = 80;
        std::map<u16, u8> levels = kLevels;
        levels[30] = 60;
        // The inverted tag makes the result stale. Its level of 60 is 20 dB stronger than 80 and
        // would wake carrier 30, so the carrier staying asleep shows that the whole result was
        // dropped.
        Deliver(rri_TrsnSaveMonitor, Indication(levels, rri.MonTag ? FALSE : TRUE));
        EXPECT_FALSE(rri.NewL1Mon) << "a result of an old list";
        EXPECT_EQ(rri.BaL[idx30].Status & 0x01, 0x01);
        struct Step { u8 level; bool awake; };
        // Against the reference of 80, level 76 is 4 dB stronger and 75 exactly 5 dB, and both
        // leave the carrier asleep; 74 is 6 dB stronger and wakes it. So the gain must exceed 5
        // dB, and the reference must not follow the levels while the carrier sleeps.
        for (const Step& s : {Step{76, false}, Step{75, false}, Step{74, true}}) {
            SCOPED_TRACE(s.level);
            levels[30] = s.level;
            Deliver(rri_TrsnSaveMonitor, Indication(levels, rri.MonTag));
            EXPECT_TRUE(rri.NewL1Mon);
            EXPECT_EQ((rri.BaL[idx30].Status & 0x01) == 0, s.awake);
        }
        // On waking, the reference takes the level that woke the carrier.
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
        // A fixed seed gives the same rounds on every run, so a failure can be repeated from its
        // round number.
        std::mt19937 rng(44);
        for (int round = 0; round < 300; ++round) {
            main->ServP->MBReport = static_cast<u8>(rng() % 4);
            rri_CFsm[0].CurState = static_cast<u8>(rng() % 2 == 0 ? RRI_CCAMPED : RRI_CCONN);
            if (rng() % 3 == 0) {
                l1_NcMonitorInd_t nc{};
                // Any value from 0 to 255, so often more than the 30 carriers of the list and
                // sometimes none.
                nc.MonNb = static_cast<u8>(rng());
                // About one result in five carries the wrong tag.
                nc.Tag = rng() % 5 == 0 ? !rri.MonTag : rri.MonTag;
                nc.IntLevel = static_cast<u8>(rng());
                for (u8& l : nc.RxLev) { l = static_cast<u8>(rng()); }
                pRRCtx->L1ConnState = 3;
                main->ServP->NcOrder = static_cast<u8>(1 + rng() % 2);
                // Keeps the other SIM out of a connection, since packet reports are otherwise held
                // back.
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
                // The transition must fit the state drawn for this round: the connected one sends
                // reports, the other only saves the result.
                Deliver(rri_CFsm[0].CurState == RRI_CCONN ? rri_TrsnConnMonitor : rri_TrsnSaveMonitor, ind);
            }
            // Checked before TakeQueued empties the queue, so it sees the load this round has
            // left.
            ASSERT_LE(sxr_QueueGetLoad(rri.SynchQ), 7u) << "round " << round;
            const rr_synch::Queued q = rr_synch::TakeQueued();
            for (u16 i = 0; i < q.nb; ++i) {
                // About half of the queued cells become synchronised, so later rounds choose among
                // a changing mix of cells.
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
        // MBReport 1 stands for the broadcast value that must return at the end.
        rr_Cell_t* main = ConnectedDcsCell(1);
        rri_Data_t& rri = pRRCtx->Rri;
        auto* order = static_cast<rri_DynMeasPar_t*>(_sxr_HMalloc(sizeof(rri_DynMeasPar_t), SXR_POOL_IDX));
        rri_PutDynMeasPar(order);
        order->ChgeMark = 255;
        order->NcOrder = 1;
        order->MBReport = 3;
        // The order is handed over by pointer: rri_CheckPcco must leave PccoMeasPar null, and the
        // test does not free the block itself.
        rri.PccoMeasPar = order;
        rri.ReselCause = RRI_RESEL_NETORDER;
        // Acts on the two things set just above, the waiting order and the reselection cause. It
        // must consume both, put the parameters on the serving cell and report the result.
        rri_CheckPcco();
        EXPECT_EQ(rri.ReselCause, RRI_RESEL_NONE);
        EXPECT_EQ(rri.PccoMeasPar, nullptr);
        EXPECT_TRUE(main->ServP->PMeasOrdRec);
        EXPECT_EQ(main->ServP->MBReport, 3);
        bool result = false;
        for (const Msg& m : Take(RR_MBX)) {
            // Other messages in the mailbox are passed over; a first octet of 0 means success.
            if (m.id == RR_PCCO_RESULT) { result = m.body.at(0) == 0; }
        }
        EXPECT_TRUE(result) << "RR_PCCO_RESULT 0";
        // Undoes the order: MBReport goes from 3 back to 1, and the saved copy of the broadcast
        // parameters must be gone afterwards.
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
        // Nothing changed since the first call, so this one must send nothing: the first has used
        // up the signal change.
        rri_SendQualReport();
        const std::vector<Msg> api = Take(10);
        ASSERT_EQ(api.size(), 1u);
        EXPECT_EQ(api[0].id, RR_QUAL_REPORT_CNF);
        // The serving cell's level of 70, then RxQualFull.
        EXPECT_EQ(api[0].body, (std::vector<u8>{70, 3}));
    });
}

namespace {

// A one-octet request of the stack interface (1 start, 0 stop; none: an empty body).
void Request(void (*handler)(), std::optional<u8> start)
{
    // Without a value the message is a bare header, which lets a test check how a handler treats a
    // missing octet.
    const u16 size = start.has_value() ? 1 : 0;
    auto* msg = static_cast<u8*>(_sxr_HMalloc(static_cast<u16>(sizeof(MsgHead_t) + size), SXR_POOL_IDX));
    if (start.has_value()) { msg[sizeof(MsgHead_t)] = *start; }
    // Static because the context keeps this pointer after the function returns; only RecMsg is
    // cleared.
    static const InEvtDsc_t kRequest{0, 0, nullptr, "request"};
    pRRCtx->IEvtDsc = &kRequest;
    pRRCtx->RecMsg = reinterpret_cast<Msg_t*>(msg);
    handler();
    pRRCtx->RecMsg = nullptr;
    void* block = msg;
    _sxr_HFree(&block);
}

// A wrong size is recorded as a failure but does not stop the test. Only the smaller of the two
// sizes is copied, so neither buffer is overrun and what is missing stays zero.
template <typename T>
T Report(const Msg& m)
{
    T out{};
    EXPECT_EQ(m.body.size(), sizeof out);
    std::memcpy(&out, m.body.data(), std::min(m.body.size(), sizeof out));
    return out;
}

// Keeps the order of arrival, so a comparison checks the sequence of the messages as well as their
// kinds.
std::vector<u32> Ids(const std::vector<Msg>& msgs)
{
    std::vector<u32> ids;
    for (const Msg& m : msgs) { ids.push_back(m.id); }
    return ids;
}

}  // namespace

// The serving cell with the connection on it, the neighbours, and the reports that then follow
// each measurement until the interface stops them.
TEST(EngineeringReports, ServingCellAndNeighboursAsAskedAndAfterEachMeasurement)
{
    OnKernel(0, [] {
        rr_Cell_t* main = ConnectedDcsCell(1);
        rr_ServPar_t& s = *main->ServP;
        rr_ReselPar_t& r = *main->ReselP;
        main->CellId[0] = 0x12, main->CellId[1] = 0x34;
        s.Rac = 0x21, s.NwkMode = 1, s.CcchConf = 1, s.BsPaMfrms = 3, s.BsAgBlksRes = 2, s.MaxRetrans = 3;
        s.Ac[0] = 0x04, s.Ac[1] = 0x80, s.Att = 1, s.Ta = 7, s.RxQualFull = 2, s.RxQualSub = 3;
        r.MsTxPwrMaxCcch = 5, r.C1 = 20, r.C232 = -3, r.RxLevAccMin = 8, r.Si7_8 = TRUE;
        // Static, hence zeroed and still valid while the context points to it; the pointer is
        // taken back near the end of the test.
        static rrd_L1Con_t con{};
        con.CxType = RRD_CX_CS;
        con.Cs.L1Param.ChanType = RRG_CHAN_TCHH;
        con.Cs.L1Param.TdmaOffset = 1;
        con.Cs.L1Param.ChanMode = 0x21;
        pRRCtx->Rrd.L1ConI = &con;

        Request(rri_SaveCurCMod, 1);
        std::vector<Msg> api = Take(RR_API_MBX);
        ASSERT_EQ(api.size(), 1u);
        ASSERT_EQ(api[0].id, RR_CURCELL_INFO_IND);
        const auto cur = Report<api_CurCellInfoInd_t>(api[0]);
        EXPECT_EQ(cur.Arfcn, kServing);
        EXPECT_EQ(cur.Rla, 70);
        EXPECT_EQ(cur.Lai[4], 0x01);
        EXPECT_EQ(cur.Rac, 0x21);
        EXPECT_EQ(cur.CellId[1], 0x34);
        EXPECT_EQ(cur.Bsic, kServing % 64);
        EXPECT_EQ(cur.BcchDec, 1);
        EXPECT_EQ(cur.Nmo, 1);
        EXPECT_EQ(cur.MTxPower, 5);
        EXPECT_EQ(cur.C1, 20);
        EXPECT_EQ(cur.C2, -3);
        EXPECT_EQ(cur.Ber, 2);
        EXPECT_EQ(cur.Ta, 7);
        EXPECT_EQ(cur.CCCHconf, 0) << "CCCH_CONF 1: one CCCH combined with SDCCHs";
        // BsPaMfrms is stored as coded in the broadcast, and the report gives the number of
        // multiframes: 3 + 2 = 5. BsAgBlksRes is passed on unchanged.
        EXPECT_EQ(cur.BsPaMfrms, 5);
        EXPECT_EQ(cur.RxQualSub, 3);
        EXPECT_EQ(cur.CurrBand, 18);
        EXPECT_EQ(cur.CurrChanType, 2) << "TCH/H sub-channel 1";
        EXPECT_EQ(cur.CurrChanMode, 4u) << "enhanced full rate speech";
        EXPECT_EQ(cur.MaxRetrans, 3);
        EXPECT_EQ(cur.BsAgBlkRes, 2);
        EXPECT_EQ(cur.AC[1], 0x80);
        EXPECT_EQ(cur.RxLevAccMin, 8);
        // Taken from the access class octets: the bit of class 10, 0x04 in Ac[0], is reported
        // separately as EC.
        EXPECT_EQ(cur.EC, 1);
        EXPECT_EQ(cur.SI7_8, 1);
        EXPECT_EQ(cur.ATT, 1);

        // Neighbours: every synchronised one with its selection parameters; layer 1 is asked
        // for its own neighbour reports only in cell-list mode.
        Request(rri_SaveAdjCMod, 1);
        api = Take(RR_API_MBX);
        ASSERT_EQ(api.size(), 1u);
        ASSERT_EQ(api[0].id, RR_ADJCELL_INFO_IND);
        const auto adj = Report<api_AdjCellInfoInd_t>(api[0]);
        ASSERT_EQ(adj.AdjCellNb, 8) << "the BA list's carriers but the serving one and 30";
        for (u8 i = 0; i < adj.AdjCellNb; ++i) {
            const api_AdjCellElem_t& e = adj.AdjCellElem[i];
            EXPECT_NE(e.Arfcn, kServing);
            EXPECT_EQ(e.Bsic, e.Arfcn % 64);
            // Still the level given by ConnectedDcsCell, as no measurement has been delivered yet.
            EXPECT_EQ(e.Rla, 100);
            EXPECT_EQ(e.BcchDec, 1);
        }
        EXPECT_TRUE(Take(RR_L1_MBX).empty());
        // 0xFFFFFFFF means that the timer is not running.
        EXPECT_EQ(rr_ExistTimer(RR_SEND_ADJ_CREPORT_TIM_EXP), 0xFFFFFFFFu);
        pRRCtx->Rri.bCellList = TRUE;
        Request(rri_SaveAdjCMod, 1);
        const std::vector<Msg> l1 = Take(RR_L1_MBX);
        ASSERT_EQ(l1.size(), 1u);
        EXPECT_EQ(l1[0].id, L1_ADJ_CELL_REPORT_REQ);
        EXPECT_EQ(l1[0].body.at(0), 1);
        // Also shows that the timer runs, because the value for a stopped one would be far above
        // this limit of 49152.
        EXPECT_LE(rr_ExistTimer(RR_SEND_ADJ_CREPORT_TIM_EXP), 3u * 16384u);
        // Back to the normal mode, so that the measurements below are reported without the
        // cell-list handling.
        pRRCtx->Rri.bCellList = FALSE;
        (void)Take(RR_API_MBX);

        Request(rri_SaveQualMod, 1);
        Request(rri_SaveSyncMode, 1);
        EXPECT_EQ(pRRCtx->Rri.InfoReport, RRI_INFO_QUAL | RRI_INFO_CURC | RRI_INFO_ADJC | RRI_INFO_SYNC);
        EXPECT_TRUE(Take(RR_API_MBX).empty()) << "starting quality reports sends none yet";
        // Needed for the quality report, which is sent only when the signal has changed.
        main->SignalChange = 1;
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, pRRCtx->Rri.MonTag));
        // One measurement triggers the three reports in this order; the synchronisation bit,
        // though set, adds no message here.
        EXPECT_EQ(Ids(Take(RR_API_MBX)), (std::vector<u32>{RR_QUAL_REPORT_CNF, RR_CURCELL_INFO_IND, RR_ADJCELL_INFO_IND}));

        // Stopped: nothing after the next measurement; a request without its octet changes nothing.
        Request(rri_SaveCurCMod, 0);
        Request(rri_SaveAdjCMod, 0);
        // Sent while the quality bit is still set, before the real stop that follows.
        Request(rri_SaveQualMod, std::nullopt);
        Request(rri_SaveQualMod, 0);
        EXPECT_EQ(pRRCtx->Rri.InfoReport, RRI_INFO_SYNC);
        (void)Take(RR_API_MBX);
        (void)Take(kLapMbx);
        Deliver(rri_TrsnConnMonitor, Indication(kLevels, pRRCtx->Rri.MonTag));
        EXPECT_TRUE(Take(RR_API_MBX).empty());

        // Without a serving cell or a connection.
        pRRCtx->Rrd.L1ConI = nullptr;
        // Taken away only for this one call and put back at once. The report is asked for directly
        // because the periodic one was stopped above.
        pRRCtx->MainCell = nullptr;
        rri_SendCurCReport();
        pRRCtx->MainCell = main;
        api = Take(RR_API_MBX);
        ASSERT_EQ(api.size(), 1u);
        const auto none = Report<api_CurCellInfoInd_t>(api[0]);
        // Values that do not exist are reported with all bits set, in the width of their field.
        EXPECT_EQ(none.Arfcn, 0xFFFF);
        EXPECT_EQ(none.CurrChanType, 255);
        EXPECT_EQ(none.CurrChanMode, 0xFFFFFFFFu);
    });
}
