// The MS network and radio access capabilities as tshark reads them in the GPRS ATTACH REQUEST
// that carries both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_cap.h"
#include "tshark_peer.h"

namespace {

// Builds both capabilities from varied configurations, wraps them in an attach request and
// compares tshark's reading with the expected field values. With copies the default configuration
// and applies one change, so a case states only what differs. The builders write to per-SIM global
// arrays, from which AttachRequest copies, so both must run before the request is assembled. A
// second test checks the raw octets and lengths, including a band set with nothing to announce.
api_StackCfg_t With(void (*change)(api_StackCfg_t&))
{
    api_StackCfg_t cfg = sap_StackCfgDefal;
    change(cfg);
    return cfg;
}

// GPRS ATTACH REQUEST: the network capability, attach type, DRX, a P-TMSI, the old routing area
// and the radio access capability.
std::vector<u8> AttachRequest(u32 sim)
{
    std::vector<u8> m = {0x08, 0x01};
    // The first octet of each capability array is its length, so 1 + length octets are copied: the
    // length itself and the value.
    m.insert(m.end(), api_MsNwkCap[sim], api_MsNwkCap[sim] + 1 + api_MsNwkCap[sim][0]);
    // The octet 0x05 is the length of the identity that follows: 0xF4 and the four octets of the
    // P-TMSI.
    m.insert(m.end(), {0x01, 0x00, 0x00, 0x05, 0xF4, 0x01, 0x02, 0x03, 0x04, 0x62, 0xF2, 0x10, 0x00, 0x01, 0x01});
    m.insert(m.end(), api_MsRACap[sim], api_MsRACap[sim] + 1 + api_MsRACap[sim][0]);
    return m;
}

TEST(ApiCapabilities, TsharkReadsTheCapabilitiesAsBuilt)
{
    struct Case {
        const char* what;
        u8 band;
        api_StackCfg_t cfg;
        // A field that occurs once in each access technology entry has its values joined by commas
        // in entry order, so "1,7,3" means three entries.
        Fields fields;
    };
    const std::vector<Case> cases = {
        {"defaults, the default band set", API_DEFAULT_BANDS, sap_StackCfgDefal,
         {{"gsm_a.gm.gmm.net_cap.gea1", "1"}, {"gsm_a.gm.gmm.net_cap.smdch", "1"},
          {"gsm_a.gm.gmm.net_cap.smgprs", "1"}, {"gsm_a.gm.gmm.net_cap.ucs2", "0"},
          {"gsm_a.gm.gmm.net_cap.ss_scr_ind", "0x01"}, {"gsm_a.gm.gmm.net_cap.solsa", "0"},
          {"gsm_a.gm.gmm.net_cap.rev", "1"}, {"gsm_a.gm.gmm.net_cap.pfc", "0"},
          {"gsm_a.gm.gmm.net_cap.gea2", "1"}, {"gsm_a.gm.gmm.net_cap.gea3", "0"},
          // E-GSM takes P-GSM's place, PCS gives way to DCS.
          {"gsm_a.gm.gmm.acc_tech_type", "1,7,3"}, {"gsm_a.gm.gmm.acc_cap_struct_len", "0x22,0x0f,0x0f"},
          {"gsm_a.gm.rf_power_capability", "4,4,1"}, {"gsm_a.gm.gmm.rac.gprs_multi_slot_class", "12"},
          {"gsm_a.gm.gmm.rac.gprs_ext_dyn_alloc_cap", "1"}, {"gsm_a.gm.gmm.rel_lev_ind", "1,1,1"},
          {"gsm_a.gm.a5_bits", "1,1,0,0,0,0,0,0,0,0"},   // A5/1 alone, then absent in the others
          {"gsm_a.gm.gmm.rac.umts_fdd_cap", "0,0,0"}, {"gsm_a.gm.gmm.rac.cdma2000_cap", "0,0,0"}}},
        {"R-GSM only", 0x10, With([](api_StackCfg_t& c) { c.G900PwrClass = API_CLASS_5; }),
         {{"gsm_a.gm.gmm.acc_tech_type", "2"}, {"gsm_a.gm.rf_power_capability", "5"}}},
        {"DCS and PCS", 0xC0, sap_StackCfgDefal,
         {{"gsm_a.gm.gmm.acc_tech_type", "3"}, {"gsm_a.gm.rf_power_capability", "1"}}},
        {"GSM 450/480 and PCS", 0x83, With([](api_StackCfg_t& c) { c.G400PwrClass = API_CLASS_5; c.P1900PwrClass = API_CLASS_2; }),
         {{"gsm_a.gm.gmm.acc_tech_type", "5,4"}, {"gsm_a.gm.rf_power_capability", "5,2"},
          {"gsm_a.gm.gmm.acc_cap_struct_len", "0x22,0x0f"}}},
        {"UCS2, flow contexts, GEA/1 to 3, A5/2 and class 10", 0x08,
         With([](api_StackCfg_t& c) {
             c.Ucs2Support = TRUE;
             c.PfcSupport = TRUE;
             // The three highest bits are set; the expected fields show GEA/3 present and GEA/4
             // absent.
             c.GeaSupport = 0xE0;
             c.A5Support = 0x01;
             c.MSClass = 10;
             c.SsScreenInd = API_SS_PHASE1;
         }),
         {{"gsm_a.gm.gmm.net_cap.ucs2", "1"}, {"gsm_a.gm.gmm.net_cap.pfc", "1"},
          {"gsm_a.gm.gmm.net_cap.gea2", "1"}, {"gsm_a.gm.gmm.net_cap.gea3", "1"}, {"gsm_a.gm.gmm.net_cap.gea4", "0"},
          {"gsm_a.gm.gmm.net_cap.ss_scr_ind", "0x00"},
          {"gsm_a.gm.gmm.acc_tech_type", "1"}, {"gsm_a.gm.gmm.rac.gprs_multi_slot_class", "10"},
          // Presence, then A5/1 to A5/7.
          {"gsm_a.gm.a5_bits", "1,1,1,0,0,0,0,0"}}},
    };
    std::vector<PeerCheck> checks;
    for (const Case& c : cases) {
        // Each case overwrites SIM 1's arrays. The request is therefore copied into checks within
        // the same pass, before the next case builds.
        api_BuildMsNwkCap(1, &c.cfg);
        const u16 bits = api_BuildMsRACap(1, &c.cfg, c.band);
        ASSERT_GT(bits, 0) << c.what;
        EXPECT_EQ(api_LenMsRACap[1], bits);
        // The length octet rounds the bits up to whole octets: 100 bits give 107 / 8 = 13.
        EXPECT_EQ(api_MsRACap[1][0], (bits + 7) / 8);
        checks.push_back({c.what, Gsmtap::DtapUplink, AttachRequest(1), c.fields});
    }
    ExpectTsharkReadsTheSame(checks);
}

TEST(ApiCapabilities, DefaultsAndAnEmptyBandSet)
{
    // With the 4-bit technology type and 7-bit length in front, the first entry's 34 bits of
    // content make 45, and the 15 bits of each later one make 26. Three entries come to 45 + 27 +
    // 27 + 1 = 100.
    api_BuildMsNwkCap(0, &sap_StackCfgDefal);
    EXPECT_EQ(std::vector<u8>(api_MsNwkCap[0], api_MsNwkCap[0] + 3), (std::vector<u8>{2, 0xE5, 0x40}));
    // Three entries: 45 bits for the first, 1 + 26 for each other, the closing bit.
    EXPECT_EQ(api_BuildMsRACap(0, &sap_StackCfgDefal, API_DEFAULT_BANDS), 100);
    // Nothing to announce: no length, no octets.
    EXPECT_EQ(api_BuildMsRACap(0, &sap_StackCfgDefal, 0), 0);
    // The build before left 100 bits for this SIM, so the zeros show that an empty band set clears
    // the old result.
    EXPECT_EQ(api_LenMsRACap[0], 0);
    EXPECT_EQ(api_MsRACap[0][0], 0);
}

}  // namespace
