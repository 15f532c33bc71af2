// Classmarks 2 and 3 and the MS radio access capability, read by tshark in the messages that
// carry them: CLASSMARK CHANGE and GPRS ATTACH REQUEST.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rr_cell.h"
#include "rr_classmark.h"
#include "rr_ctx.h"
#include "rr_rach.h"
#include "sim_kernel.h"
#include "tshark_peer.h"

namespace {

// The stack's default configuration.
constexpr api_StackCfg_t kDefaultCfg = {
    .PlmnSelMode = 0, .Ucs2Support = FALSE, .PfcSupport = FALSE, .A5Support = 0x00, .GeaSupport = 0xC0,
    .MSClass = API_MSCLASS_12, .G400PwrClass = API_CLASS_4, .G850PwrClass = API_CLASS_4,
    .G900PwrClass = API_CLASS_4, .D1800PwrClass = API_CLASS_1, .P1900PwrClass = API_CLASS_1,
    .NonDrxTimer = 2, .SplitPgCycle = 8, .ChanModeSupport = 0xF, .SsScreenInd = API_SS_PHASE2,
    .Tmpty = 10, .Tect = 10, .SsSupported = 0x07, .TstLlcPduSize = 1560, .AutoGprsAttach = TRUE,
};

// The bands octet goes into BandList as a bit mask. Read from the cases: 0x04 and 0x08 are P-GSM
// and E-GSM, 0x10 R-GSM, 0x20 GSM 850, 0x40 DCS, 0x80 PCS, and 0x01 with 0x02 the 450 and 480
// bands. So 0x4C is P-GSM, E-GSM and DCS.
struct Setting {
    u8 bands;
    api_StackCfg_t cfg;
};

void Select(const Setting& s)
{
    // Static because psap_StackCfg keeps pointing at it after Select returns. The next Select
    // overwrites it, so one setting is in force at a time.
    static api_StackCfg_t cfg;
    cfg = s.cfg;
    // Clearing the whole context drops the classmarks and the MainCell of the case before.
    // SimIndex has to be written again afterwards, as the tests read the results at index 1.
    rr_Data[1] = {};
    rr_Data[1].SimIndex = 1;
    rr_Data[1].BandList = s.bands;
    pRRCtx = &rr_Data[1];
    psap_StackCfg = &cfg;
}

// CLASSMARK CHANGE with classmark 2 and classmark 3.
std::vector<u8> ClassmarkChange()
{
    // The three octets after the length are classmark 2. 0x20 then introduces classmark 3, whose
    // length octet comes from MsCm3.Len and whose value is appended below.
    std::vector<u8> m = {0x06, 0x16, 3, pRRCtx->MsCm2[0], pRRCtx->MsCm2[1], pRRCtx->MsCm2[2], 0x20, pRRCtx->MsCm3.Len};
    m.insert(m.end(), pRRCtx->MsCm3.Val, pRRCtx->MsCm3.Val + pRRCtx->MsCm3.Len);
    return m;
}

// GPRS ATTACH REQUEST around a radio access capability value.
std::vector<u8> AttachRequest(const u8* raCap)
{
    // The capability is the last mandatory element, so everything ahead of it must parse: network
    // capability (length 2), attach type and key sequence number, DRX parameter, a TMSI as
    // five-octet identity, and the six-octet old routing area.
    std::vector<u8> m = {0x08, 0x01, 0x02, 0xE5, 0x40, 0x01, 0x00, 0x00,
                         0x05, 0xF4, 0x01, 0x02, 0x03, 0x04, 0x62, 0xF2, 0x10, 0x00, 0x01, 0x01};
    // raCap[0] is the length of the value behind it, so 1 + raCap[0] copies the length octet too.
    // A capability of {1, 0} adds two octets.
    m.insert(m.end(), raCap, raCap + 1 + raCap[0]);
    return m;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture. The change is made on a
// copy and kDefaultCfg stays as it is for the other cases.
api_StackCfg_t With(void (*change)(api_StackCfg_t&))
{
    api_StackCfg_t cfg = kDefaultCfg;
    change(cfg);
    return cfg;
}

// Each setting's classmarks and capability in one tshark run: the fields it shows as ours.
TEST(Classmark, TsharkReadsTheClassmarksAndTheCapabilityAsSet)
{
    struct Case {
        const char* what;
        Setting setting;
        // Classmark 2 codes the power class less one, classmark 3 the class itself: class 4 on 900
        // reads as "3" in RF_power_capability and as "4" in ass_radio_cap1.
        Fields classmarks;
        // A field that occurs once per access technology is given as one comma-joined string in
        // the order of the entries. "4,1" means class 4 for the first entry and class 1 for the
        // second.
        Fields capability;
    };
    // A5Support starts at A5/2 in bit 0, so 0x3F turns on the six algorithms A5/2 to A5/7 and 0x01
    // turns on A5/2 alone.
    const std::vector<Case> cases = {
        {"P-GSM, E-GSM and DCS with the defaults", {0x4C, kDefaultCfg},
         {{"gsm_a.MSC_rev", "2"}, {"gsm_a.ES_IND", "1"}, {"gsm_a.A5_1_algorithm_sup", "0"},
          {"gsm_a.RF_power_capability", "3"}, {"gsm_a.ps_sup_cap", "1"}, {"gsm_a.SS_screening_indicator", "1"},
          {"gsm_a.SM_cap", "1"}, {"gsm_a.FC_frequency_cap", "1"}, {"gsm_a.CM3", "1"},
          {"gsm_a.multi_bnd_sup_fields", "6"}, {"gsm_a.classmark3.ass_radio_cap2", "1"},
          {"gsm_a.classmark3.ass_radio_cap1", "4"}, {"gsm_a.classmark3.rsupport", "0"},
          {"gsm_a.classmark3.gsm_850_assoc_radio_cap_present", "0"},
          {"gsm_a.classmark3.geran_feature_package_1", "1"}},
         // E-GSM takes P-GSM's place; DCS.
         {{"gsm_a.gm.gmm.acc_tech_type", "1,3"}, {"gsm_a.gm.gmm.acc_cap_struct_len", "0x22,0x0f"},
          {"gsm_a.gm.rf_power_capability", "4,1"}, {"gsm_a.gm.gmm.rac.gprs_multi_slot_class", "12"},
          {"gsm_a.gm.gmm.rac.gprs_ext_dyn_alloc_cap", "1"}, {"gsm_a.gm.gmm.rel_lev_ind", "1,1"}}},
        {"DCS only, A5/2 to A5/7 and UCS2", {0x40, With([](api_StackCfg_t& c) { c.A5Support = 0x3F; c.Ucs2Support = TRUE; })},
         {{"gsm_a.RF_power_capability", "0"}, {"gsm_a.FC_frequency_cap", "0"},
          {"gsm_a.A5_3_algorithm_sup", "1"}, {"gsm_a.A5_2_algorithm_sup", "1"},
          {"gsm_a.multi_bnd_sup_fields", "0"}, {"gsm_a.A5_7_algorithm_sup", "1"}, {"gsm_a.A5_4_algorithm_sup", "1"},
          {"gsm_a.classmark3.rsupport", "0"}, {"gsm_a.UCS2_treatment", "1,1"},
          {"gsm_a.classmark3.ext_meas_cap", "0"}, {"gsm_a.classmark3.geran_feature_package_1", "1"}},
         {{"gsm_a.gm.gmm.acc_tech_type", "3"}, {"gsm_a.gm.rf_power_capability", "1"}}},
        // A5/2 alone: the capability's A5 bits run from A5/2 up, so a reversed field shows A5/7.
        {"DCS only, A5/2 alone", {0x40, With([](api_StackCfg_t& c) { c.A5Support = 0x01; })},
         {{"gsm_a.A5_2_algorithm_sup", "1"}, {"gsm_a.A5_3_algorithm_sup", "0"}},
         {{"gsm_a.gm.a5_bits", "1,1,1,0,0,0,0,0"}}},
        {"R-GSM with DCS and PCS", {0x10 | 0x40 | 0x80, With([](api_StackCfg_t& c) { c.G900PwrClass = API_CLASS_5; })},
         {{"gsm_a.RF_power_capability", "0"}, {"gsm_a.multi_bnd_sup_fields", "6"},
          {"gsm_a.classmark3.ass_radio_cap1", "5"}, {"gsm_a.classmark3.rsupport", "1"},
          {"gsm_a.classmark3.r_capabilities", "5"}, {"gsm_a.classmark3.gsm_1900_assoc_radio_cap_present", "0"},
          {"gsm_a.classmark3.geran_feature_package_1", "1"}},
         // PCS keeps its entry beside DCS.
         {{"gsm_a.gm.gmm.acc_tech_type", "2,3,4"}, {"gsm_a.gm.rf_power_capability", "5,1,1"}}},
        {"GSM 450/480, 850 and PCS", {0x01 | 0x02 | 0x20 | 0x80, With([](api_StackCfg_t& c) { c.G400PwrClass = API_CLASS_5; c.G850PwrClass = API_CLASS_3; })},
         {{"gsm_a.RF_power_capability", "4"}, {"gsm_a.FC_frequency_cap", "0"}, {"gsm_a.multi_bnd_sup_fields", "0"},
          {"gsm_a.classmark3.gsm_400_band_info_present", "1"}, {"gsm_a.classmark3.gsm_400_bands_supported", "0x03"},
          {"gsm_a.classmark3.gsm_400_assoc_radio_cap", "0x05"}, {"gsm_a.classmark3.gsm_850_assoc_radio_cap", "0x03"},
          {"gsm_a.classmark3.gsm_1900_assoc_radio_cap", "0x01"}, {"gsm_a.classmark3.geran_feature_package_1", "1"}},
         {{"gsm_a.gm.gmm.acc_tech_type", "7,4"}, {"gsm_a.gm.rf_power_capability", "3,1"}}},
    };
    std::vector<PeerCheck> checks;
    for (const Case& c : cases) {
        // Must come before the two calls below, which work on the context and configuration that
        // Select puts in place.
        Select(c.setting);
        rr_ComputeMsClassMark();
        ASSERT_EQ(rr_UpdateMsRACap(), api_LenMsRACap[1]);
        // The messages are built now, as copies, because the next pass clears the context and
        // rewrites api_MsRACap[1]. The case's text in the label tells which setting a mismatch
        // belongs to.
        checks.push_back({std::string(c.what) + ": classmarks", Gsmtap::DtapUplink, ClassmarkChange(), c.classmarks});
        checks.push_back({std::string(c.what) + ": capability", Gsmtap::DtapUplink, AttachRequest(api_MsRACap[1]), c.capability});
    }
    ExpectTsharkReadsTheSame(checks);
}

TEST(Classmark, CapabilityForTheServingCellsBandAndWithoutBands)
{
    // 0x20 | 0x40 | 0x08 is GSM 850, DCS and E-GSM. The last argument of rr_UpdateRrMsRACap
    // chooses between 850 and E-GSM: 0 keeps E-GSM (technologies 1,3), 3 keeps 850 (7,3). DCS
    // stays in both.
    Select({0x20 | 0x40 | 0x08, kDefaultCfg});
    u8 buf[API_MS_RA_CAP_SIZE];
    u16 len = 0;
    // GSM 850 and DCS together: a cell in the 900 group drops the 850 entry, another the E-GSM one.
    rr_UpdateRrMsRACap(buf, &len, 0);
    // Copied into a message before the second call writes over buf.
    const std::vector<u8> in900 = AttachRequest(buf);
    rr_UpdateRrMsRACap(buf, &len, 3);
    const std::vector<u8> in850 = AttachRequest(buf);
    ExpectTsharkReadsTheSame({{"900 cell", Gsmtap::DtapUplink, in900, {{"gsm_a.gm.gmm.acc_tech_type", "1,3"}}},
                              {"850 cell", Gsmtap::DtapUplink, in850, {{"gsm_a.gm.gmm.acc_tech_type", "7,3"}}}});

    Select({0x00, kDefaultCfg});
    // Without a band the capability is still a well-formed element: length octet 1 and one zero
    // octet. The returned length counts the value and not the length octet.
    EXPECT_EQ(rr_UpdateMsRACap(), 1);
    EXPECT_EQ(api_MsRACap[1][0], 1);
    EXPECT_EQ(api_MsRACap[1][1], 0);
}

// Classmark 2 follows the band of each cell and the release the serving cell announces.
TEST(Classmark, Classmark2FollowsTheCellsBand)
{
    Select({0x4C, kDefaultCfg});
    rr_ComputeMsClassMark();
    // rr_UpdateMsCm2 reads the serving cell through MainCell. Both objects live on this test's
    // stack, so MainCell has to be cleared before the test ends.
    rr_ServPar_t servP{};
    rr_Cell_t serving{};
    serving.ServP = &servP;
    std::vector<PeerCheck> checks;
    rr_UpdateMsCm2(700);   // DCS, no serving cell yet
    checks.push_back({"DCS cell", Gsmtap::DtapUplink, ClassmarkChange(),
                      {{"gsm_a.MSC_rev", "1"}, {"gsm_a.RF_power_capability", "0"}, {"gsm_a.FC_frequency_cap", "0"},
                       {"gsm_a.ES_IND", "1"}, {"gsm_a.CM3", "1"}}});
    // Without a serving cell the revision above reads 1. With Mscr at 1 it reads 2, so the cell is
    // attached between the two updates.
    pRRCtx->MainCell = &serving;
    servP.Mscr = 1;
    rr_UpdateMsCm2(1000);   // E-GSM
    checks.push_back({"E-GSM cell of a later release", Gsmtap::DtapUplink, ClassmarkChange(),
                      {{"gsm_a.MSC_rev", "2"}, {"gsm_a.RF_power_capability", "3"}, {"gsm_a.FC_frequency_cap", "1"}}});
    const std::vector<u8> before(pRRCtx->MsCm2, pRRCtx->MsCm2 + 3);
    // ARFCN 300 lies between the 450 and 480 ranges. This call runs inside a booted simulated
    // kernel, and has to return there and leave the three classmark 2 octets as they were.
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunBoot(chip, [] { rr_UpdateMsCm2(300); });   // in no band: reported
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(std::vector<u8>(pRRCtx->MsCm2, pRRCtx->MsCm2 + 3), before);
    pRRCtx->MainCell = nullptr;
    ExpectTsharkReadsTheSame(checks);
}

// On a serving cell, classmark 2 recomputed (the band indicator switching the bands, another band
// set) keeps the cell's band: the first band of the list has a class the cell's band may not have
// (class 4 is not a DCS or PCS class).
TEST(Classmark, RecomputedOnACellClassmark2KeepsThatCellsBand)
{
    // Power separates the two possible bands: taking the first band of the list would give class
    // 4, read as "3", where a DCS or PCS cell has to show class 1, read as "0". ARFCN 600 exists
    // in both DCS and PCS, so there the band list 0xAC, with 0x80 and without 0x40, decides.
    struct Case {
        const char* what;
        u8 bands;
        u16 arfcn;
        const char* power;
        const char* fc;
    };
    static const Case cases[] = {
        {"DCS cell, P-GSM and E-GSM first", RR_BAND_LIST_DEFAULT, 871, "0", "0"},
        {"PCS cell after the switch to 850 and PCS", 0xAC, 600, "0", "0"},
        {"E-GSM cell", RR_BAND_LIST_DEFAULT, 1000, "3", "1"},
    };
    std::vector<PeerCheck> checks;
    for (const Case& c : cases) {
        Select({c.bands, kDefaultCfg});
        rr_ServPar_t servP{};
        servP.Mscr = 1;
        rr_Cell_t serving{};
        serving.ServP = &servP;
        serving.Arfcn = c.arfcn;
        // The cell must be in place, ARFCN included, before the classmark is computed. It is
        // detached straight after, since serving and servP end with this pass of the loop.
        pRRCtx->MainCell = &serving;
        rr_ComputeMsClassMark();
        pRRCtx->MainCell = nullptr;
        checks.push_back({c.what, Gsmtap::DtapUplink, ClassmarkChange(),
                          {{"gsm_a.MSC_rev", "2"}, {"gsm_a.RF_power_capability", c.power}, {"gsm_a.FC_frequency_cap", c.fc}}});
    }
    ExpectTsharkReadsTheSame(checks);
}

// The first argument is the code and not the number of slots: code 4 stands for 7 slots in
// rr_TxInteger, and code 3 for 7 retransmissions in rr_MaxRetrans. Codes 4 and 9 share the value
// 217.
TEST(RandomAccess, TablesOfTheRachControlParameters)
{
    EXPECT_EQ(rr_SOfTxInteger(4, FALSE), 217);
    EXPECT_EQ(rr_TxInteger[4], 7);
    EXPECT_EQ(rr_SOfTxInteger(15, TRUE), 41);
    EXPECT_EQ(rr_SOfTxInteger(9, FALSE), 217);
    EXPECT_EQ(rr_MaxRetrans[3], 7);
}

}  // namespace
