// MM and GMM messages from the network through the MM dispatcher: real messages (their
// sources in the rows) read against Debian's tshark, and the cases the decoders must refuse
// or pass over.
#include "cod_results.h"
#include "cod_sets.h"
#include "l3_fields.h"
#include "test_octets.h"
#include "trace_recorder.h"
#include "tshark_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Owns a single decoded-message record on the heap and runs the dispatcher into it. The record
// keeps its address across calls, so a reference taken into it shows the newest message after the
// next Decode, and whatever is needed from a message has to be read before then.
struct MmDl {
    std::unique_ptr<TmmDl_Data> data = std::make_unique<TmmDl_Data>();
    // Returns what the dispatcher returns: the number of bits consumed, or a COD_ERR_ code. The
    // length goes in as bits, so seven octets are passed as 56.
    long Decode(const std::vector<UINT8>& message)
    {
        // Filling on each call also wipes what the previous message left. A test of stale flags
        // therefore has to call mm_SetDecode_mmDl directly instead of going through here.
        std::memset(data.get(), 0xA5, sizeof *data);  // poison: the dispatcher must clear the member
        return mm_SetDecode_mmDl(message.data(), data.get(), BitsOf(message));
    }
    long Decode(const char* hex) { return Decode(Octets(hex)); }
};

// Turns the six octets of a routing area identity into the fields tshark prints. The digits of MCC
// and MNC sit in octets 0 to 2, the LAC in octets 3 and 4 with the high octet first, and the RAC
// in octet 5. For 02 f8 10 04 05 01 that gives MCC 208, MNC 01, LAC 0x0405 and RAC 0x01.
Fields RaiFields(const UINT8* rai)
{
    return {{"e212.rai.mcc", Mcc(rai)}, {"e212.rai.mnc", Mnc(rai)}, {"gsm_a.lac", Hex(rai[3] << 8 | rai[4], 4)},
            {"gsm_a.gm.gmm.rac", Hex(rai[5], 2)}};
}

// Appends b after a, so that a row can join its own fields with those of a helper. The left side
// is taken by value, which lets temporaries be chained. Order is kept and equal names are not
// merged.
Fields operator+(Fields a, const Fields& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The network name IE value: coding octet, then the 7-bit packed text.
Fields NameFields(const c_OctetString<247>& name)
{
    // The coding octet holds the scheme in bits 4 to 6, the add-CI flag in bit 3 and the number of
    // unused bits at the end of the text in bits 0 to 2.
    const UINT8 coding = name.value[0];
    const int spare = coding & 7;
    // The used length includes the coding octet, hence the minus one. Eight octets with no spare
    // bits give 7 * 8 / 7 = 8 characters. Seven characters also need seven octets, with 7 spare
    // bits, and come out as 49 / 7 = 7; without the subtraction an eighth character would appear.
    const int characters = ((name.usedBits / 8 - 1) * 8 - spare) / 7;
    return {{"gsm_a.dtap.coding_scheme", Join({(coding >> 4) & 7})},
            {"gsm_a.dtap.add_ci", Join({(coding >> 3) & 1})},
            {"gsm_a.dtap.number_of_spare_bits", Join({spare})},
            {"gsm_a.dtap.text_string", Unpack7Bit(name.value + 1, name.usedBits / 8 - 1, characters)}};
}

// Universal time and local time zone in semi-octets, as tshark prints them.
Fields TimeFields(const c_InformationIE_t& info)
{
    // Semi-octets carry the tens in the low nibble and the units in the high one, so 0x31 reads as
    // 13 and 0x90 as 9.
    auto semi = [&](int i) { return (info.UniversalTime[i] & 0x0F) * 10 + (info.UniversalTime[i] >> 4); };
    // Indexed by month minus one, so the rows that use this helper must carry a month from 1 to
    // 12.
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // The day is printed without padding, the time with two digits, and the fraction is constant
    // because the IE has no unit below a second. The octets 31 90 61 11 02 73 become "Sep 16, 2013
    // 11:20:37.000000000 UTC".
    std::snprintf(text, sizeof text, "%s %d, %d %02d:%02d:%02d.000000000 UTC", kMonths[semi(1) - 1], semi(2),
                  2000 + semi(0), semi(3), semi(4), semi(5));
    // The zone is compared as a raw octet with its nibbles swapped, not as an offset in hours:
    // 0x80 becomes 0x08. A sign bit in the low nibble simply moves along with it.
    const UINT8 zone = info.UniversalTime[6];
    return {{"gsm_a.dtap.time_zone_time", text}, {"gsm_a.dtap.timezone", Hex((zone & 0x0F) << 4 | zone >> 4, 2)}};
}

// One real message and how to read it. The ours function turns the decoded record into tshark's
// field names and values, and has to run while the record still holds this message.
struct Row {
    const char* what;  // corpus row and the source of its octets
    const char* hex;
    TmmDl_Type type;
    std::function<Fields(const TmmDl_Data&)> ours;
};

// A row compares just the fields its function lists. Where tshark meets the same field twice in a
// message, the values are joined in the order of their IEs, so swapping two arguments of a Join
// breaks the match.
const Row kRows[] = {
    {"MMG-001 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:127 (unknown TLV 0x38 after T3302)",
     "0802095e0102f8100405011805f4ffc856602a012c3801e0", ID_mmDl_ATTACH_ACCEPT,
     [](const TmmDl_Data& d) {
         const c_ATTACH_ACCEPT& m = d.Data.fld_c_ATTACH_ACCEPT;
         // The presence flags are checked before the optional members are used, since an absent IE
         // leaves no meaningful value to compare.
         EXPECT_EQ(m.AllocPTMSI_Present, 1);
         EXPECT_EQ(m.T3302Val_Present, 1);
         // The attach result is a nibble with two meanings: 9 splits into result 1 and follow-on
         // proceed 1. P-TMSI values start one octet in, past the type octet 0xf4. The literal 0
         // after the T3302 value is for the trailing 38 01 e0, which our decoder passes over but
         // tshark reads as a second timer whose low five bits are 0.
         return Fields{{"gsm_a.gm.gmm.res_of_attach", Join({m.AttachResult & 7})},
                       {"gsm_a.gm.gmm.fop", Join({m.AttachResult >> 3})},
                       {"gsm_a.gm.gmm.force_to_standby", Join({m.ForceToStdby & 7})},
                       {"gsm_a.gm.gmm.gprs_timer_unit", Join({m.RAUpdTimer.Unit})},
                       {"gsm_a.gm.gmm.gprs_timer_value", Join({m.RAUpdTimer.Value})},
                       {"gsm_a.gm.radio_priority_pdp", Join({m.RadPrioSMS})},
                       {"3gpp.tmsi", Tmsi(m.AllocPTMSI + 1)},
                       {"gsm_a.gm.gmm.gprs_timer2_value", Join({m.T3302Val.Value, 0})}} +
                RaiFields(m.RAI);
     }},
    {"MMG-002 osmocom/libosmo-gprs@b9390edfd363:tests/gmm/gmm_prim_ms_test.c:135",
     "0802012a4432f40700050017161805f4ea711b41", ID_mmDl_ATTACH_ACCEPT,
     [](const TmmDl_Data& d) {
         const c_ATTACH_ACCEPT& m = d.Data.fld_c_ATTACH_ACCEPT;
         EXPECT_EQ(m.NegReadyTimerVal_Present, 1);
         // Two timers share one field name here, the RA update timer first and the ready timer
         // second. 0x2a splits into unit 1 and value 10, and 0x16 into unit 0 and value 22.
         return Fields{{"gsm_a.gm.gmm.gprs_timer_unit", Join({m.RAUpdTimer.Unit, m.NegReadyTimerVal.Unit})},
                       {"gsm_a.gm.gmm.gprs_timer_value", Join({m.RAUpdTimer.Value, m.NegReadyTimerVal.Value})},
                       {"gsm_a.gm.radio_priority_pdp", Join({m.RadPrioSMS})},
                       {"3gpp.tmsi", Tmsi(m.AllocPTMSI + 1)}} +
                RaiFields(m.RAI);
     }},
    {"MMG-005 osmocom/osmo-ttcn3-hacks@2566933e0b98:pcu/PCU_selftest.ttcn:66", "080201340432f44000c8001805f4fb146ddd",
     ID_mmDl_ATTACH_ACCEPT,
     [](const TmmDl_Data& d) {
         const c_ATTACH_ACCEPT& m = d.Data.fld_c_ATTACH_ACCEPT;
         return Fields{{"gsm_a.gm.gmm.gprs_timer_value", Join({m.RAUpdTimer.Value})},
                       {"3gpp.tmsi", Tmsi(m.AllocPTMSI + 1)}} +
                RaiFields(m.RAI);
     }},
    {"MMG-006 osmocom/osmo-sgsn@993d3f4d9a6c:tests/gbproxy/gbproxy_test.c:321", "080407", ID_mmDl_ATTACH_REJECT,
     [](const TmmDl_Data& d) { return Fields{{"gsm_a.gm.gmm.cause", Join({d.Data.fld_c_ATTACH_REJECT.GMMCause})}}; }},
    {"MMG-007 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:128",
     "08120000211f12d433eac66f821ce2dfaf54c2c43b802810ac537cb6940c00006a1ec8ee4e0c7c8e",
     ID_mmDl_AUTHENTICATION_AND_CIPHERING_REQUEST,
     [](const TmmDl_Data& d) {
         const c_AUTHENTICATION_AND_CIPHERING_REQUEST& m = d.Data.fld_c_AUTHENTICATION_AND_CIPHERING_REQUEST;
         // AUTN is optional and comes last, after the RAND and the key sequence number 0x80. Its
         // length octet 0x10 matches the 16 octets compared below.
         EXPECT_EQ(m.AuthenticationParameterAUTN_Present, 1);
         return Fields{{"gsm_a.gm.gmm.type_of_ciph_alg", Join({m.CipheringAlgorithm.AlgoType})},
                       {"gsm_a.gm.gmm.imeisv_req", Join({m.IMEISVRequest.IMEISVRequestValue})},
                       {"gsm_a.gm.gmm.ac_ref_nr", Join({m.ACReferenceNumber})},
                       {"gsm_a.dtap.rand", HexOctets(m.AuthenticationParameterRAND, 16)},
                       {"gsm_a.key_seq", Join({m.GPRSCipheringKeySequence})},
                       {"gsm_a.dtap.autn", HexOctets(m.AuthenticationParameterAUTN, 16)}};
     }},
    {"MMG-008 osmocom/libosmo-gprs@b9390edfd363:tests/gmm/gmm_prim_ms_test.c:91",
     "0812102021e2a6f3f8bb9ea701e0ce4f3364a9917580", ID_mmDl_AUTHENTICATION_AND_CIPHERING_REQUEST,
     [](const TmmDl_Data& d) {
         const c_AUTHENTICATION_AND_CIPHERING_REQUEST& m = d.Data.fld_c_AUTHENTICATION_AND_CIPHERING_REQUEST;
         // A challenge with RAND but no AUTN. The flag must read 0 although the record was filled
         // with 0xA5 beforehand, so the dispatcher has to have written it.
         EXPECT_EQ(m.AuthenticationParameterAUTN_Present, 0);
         return Fields{{"gsm_a.gm.gmm.imeisv_req", Join({m.IMEISVRequest.IMEISVRequestValue})},
                       {"gsm_a.gm.gmm.ac_ref_nr", Join({m.ACReferenceNumber})},
                       {"gsm_a.dtap.rand", HexOctets(m.AuthenticationParameterRAND, 16)},
                       {"gsm_a.key_seq", Join({m.GPRSCipheringKeySequence})}};
     }},
    {"MMG-010 osmocom/osmo-sgsn@993d3f4d9a6c:tests/gbproxy/gbproxy_test.c:399", "080600", ID_mmDl_DETACH_ACCEPT,
     [](const TmmDl_Data& d) {
         return Fields{{"gsm_a.gm.gmm.force_to_standby", Join({d.Data.fld_c_DETACH_ACCEPT.ForceToStdby})}};
     }},
    {"MMG-013 osmocom/osmo-ttcn3-hacks@2566933e0b98:pcu/PCU_selftest.ttcn:67", "080502", ID_mmDl_DETACH_REQUEST_MT,
     [](const TmmDl_Data& d) {
         // Message type 0x05 is also used for the detach request sent by the mobile, with other
         // contents, so the direction decides which record applies. The octet 0x02 holds the
         // detach type in its low nibble and force to standby in its high one.
         const c_DETACH_REQUEST_MT& m = d.Data.fld_c_DETACH_REQUEST_MT;
         return Fields{{"gsm_a.gm.gmm.type_of_detach", Join({m.DetachType})},
                       {"gsm_a.gm.gmm.force_to_standby", Join({m.ForceToStdby})}};
     }},
    {"MMG-014 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:129",
     "08214308804f79d87d2e838c4508804f79d87d2e838c4771019190727480490101", ID_mmDl_GMM_INFORMATION,
     [](const TmmDl_Data& d) {
         const c_InformationIE_t& i = d.Data.fld_c_GMM_INFORMATION.InformationIE;
         // The sum is 3 just when all three flags are 1, given that a flag is 0 or 1.
         EXPECT_EQ(i.NwkFullName_Present + i.NwkShortName_Present + i.UniversalTime_Present, 3);
         // Both names are expanded separately, because tshark prints the fields of the full and
         // the short name under the same field names.
         const Fields full = NameFields(i.NwkFullName), abbreviated = NameFields(i.NwkShortName);
         Fields names;
         // Merges the two lists pairwise. This relies on NameFields giving the same fields in the
         // same order for any name. Two names with coding octet 0x80 give "0,0" as coding scheme.
         for (size_t k = 0; k < full.size(); ++k) {
             names.push_back({full[k].first, full[k].second + "," + abbreviated[k].second});
         }
         // The adjustment is in the low two bits of the octet, so the rest is masked off before
         // the comparison.
         return names + TimeFields(i) + Fields{{"gsm_a.dtap.dst_adjustment", Join({i.NwkDaylightSavingTime & 3})}};
     }},
    {"MMG-016 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:130", "081503", ID_mmDl_PIDENTITY_REQUEST,
     [](const TmmDl_Data& d) {
         return Fields{{"gsm_a.gm.gmm.type_of_identity", Join({d.Data.fld_c_PIDENTITY_REQUEST.IdType})}};
     }},
    {"MMG-017 osmocom/libosmo-gprs@b9390edfd363:tests/gmm/gmm_prim_ms_test.c:57", "081502", ID_mmDl_PIDENTITY_REQUEST,
     [](const TmmDl_Data& d) {
         return Fields{{"gsm_a.gm.gmm.type_of_identity", Join({d.Data.fld_c_PIDENTITY_REQUEST.IdType})}};
     }},
    {"MMG-020 osmocom/libosmo-gprs@b9390edfd363:tests/gmm/gmm_prim_ms_test.c:174",
     "0809000532f4070005001805f4ec9990021705", ID_mmDl_RAU_ACCEPT,
     [](const TmmDl_Data& d) {
         const c_RAU_ACCEPT& m = d.Data.fld_c_RAU_ACCEPT;
         return Fields{{"gsm_a.gm.gmm.update_result", Join({m.UpdateResult})},
                       {"gsm_a.gm.gmm.gprs_timer_value", Join({m.RAUpdTimer.Value, m.NegReadyTimerVal.Value})},
                       {"3gpp.tmsi", Tmsi(m.AllocPTMSI + 1)}} +
                RaiFields(m.RAI);
     }},
    {"MMG-021 osmocom/osmo-sgsn@993d3f4d9a6c:tests/gbproxy/gbproxy_test.c:342",
     "080900492163544050601954abb31805f4efe2b7001716", ID_mmDl_RAU_ACCEPT,
     [](const TmmDl_Data& d) {
         const c_RAU_ACCEPT& m = d.Data.fld_c_RAU_ACCEPT;
         // The P-TMSI signature is three octets with the high one first: 54 ab b3 is compared as
         // 0x54abb3. The routing area 21 63 54 in this row has a three-digit MNC, 456, because the
         // nibble that would be 0xf for two digits holds 6.
         return Fields{{"gsm_a.gm.gmm.gprs_timer_unit", Join({m.RAUpdTimer.Unit, m.NegReadyTimerVal.Unit})},
                       {"gsm_a.gm.gmm.ptmsi_sig", Hex(m.PTMSISign[0] << 16 | m.PTMSISign[1] << 8 | m.PTMSISign[2], 6)},
                       {"3gpp.tmsi", Tmsi(m.AllocPTMSI + 1)}} +
                RaiFields(m.RAI);
     }},
    {"MMG-023 osmocom/osmo-sgsn@993d3f4d9a6c:tests/gbproxy/gbproxy_test.c:356",
     "080900492163544050601954abb31805f4e05432101716", ID_mmDl_RAU_ACCEPT,
     [](const TmmDl_Data& d) { return Fields{{"3gpp.tmsi", Tmsi(d.Data.fld_c_RAU_ACCEPT.AllocPTMSI + 1)}}; }},
    {"MMG-024 osmocom/osmo-sgsn@993d3f4d9a6c:tests/gbproxy/gbproxy_test.c:369", "080b0a00", ID_mmDl_RAU_REJECT,
     [](const TmmDl_Data& d) {
         return Fields{{"gsm_a.gm.gmm.cause", Join({d.Data.fld_c_RAU_REJECT.GMMCause})},
                       {"gsm_a.gm.gmm.force_to_standby", Join({d.Data.fld_c_RAU_REJECT.ForceToStdby})}};
     }},
    {"MMG-025 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:109",
     "051201f6e3c095753f23a9194291c86395f4782010a322f1689dc5000030dcb7d5eaafafe3", ID_mmDl_AUTHENTICATION_REQUEST,
     [](const TmmDl_Data& d) {
         const c_AUTHENTICATION_REQUEST& m = d.Data.fld_c_AUTHENTICATION_REQUEST;
         // In the MM message the presence of AUTN shows as a length instead of a flag. It is
         // checked first because 16 octets are read from the array below.
         EXPECT_EQ(m.AUTN_Length, 16);
         return Fields{{"gsm_a.dtap.ciphering_key_sequence_number", Join({m.CKSN})},
                       {"gsm_a.dtap.rand", HexOctets(m.RAND, 16)},
                       {"gsm_a.dtap.autn", HexOctets(m.AUTN, 16)}};
     }},
    {"MMG-027 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_gsm_authen.c:559", "051802",
     ID_mmDl_IDENTITY_REQUEST,
     [](const TmmDl_Data& d) {
         return Fields{{"gsm_a.dtap.type_of_identity", Join({d.Data.fld_c_IDENTITY_REQUEST.IdentityType})}};
     }},
    {"MMG-029 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_rest.c:168", "051801", ID_mmDl_IDENTITY_REQUEST,
     [](const TmmDl_Data& d) {
         return Fields{{"gsm_a.dtap.type_of_identity", Join({d.Data.fld_c_IDENTITY_REQUEST.IdentityType})}};
     }},
    {"MMG-030 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:111", "050202f8100404", ID_mmDl_LOCATION_UPDATE_ACCEPT,
     [](const TmmDl_Data& d) {
         // A location area identity has the layout of the first five octets of a routing area
         // identity, but tshark files its digits under other names, so RaiFields cannot be used.
         const UINT8* lai = d.Data.fld_c_LOCATION_UPDATE_ACCEPT.LAI;
         return Fields{{"e212.lai.mcc", Mcc(lai)}, {"e212.lai.mnc", Mnc(lai)}, {"gsm_a.lac", Hex(lai[3] << 8 | lai[4], 4)}};
     }},
    {"MMG-031 osmocom/osmo-bsc@1245bb6f5cb4:tests/bsc/bsc_test.c:54", "05324508804f77eb1ab697e74731906111027300",
     ID_mmDl_MM_INFORMATION,
     [](const TmmDl_Data& d) {
         const c_InformationIE_t& i = d.Data.fld_c_MM_INFORMATION.InformationIE;
         // With the short name alone, its fields appear once and need no merging as in the GMM
         // INFORMATION row.
         EXPECT_EQ(i.NwkFullName_Present, 0);
         return NameFields(i.NwkShortName) + TimeFields(i);
     }},
    {"MMG-033 osmocom/osmo-bsc@1245bb6f5cb4:tests/bsc/bsc_test.c:66", "05324508804f77eb1ab697e74731906111027300490100",
     ID_mmDl_MM_INFORMATION,
     [](const TmmDl_Data& d) {
         const c_InformationIE_t& i = d.Data.fld_c_MM_INFORMATION.InformationIE;
         EXPECT_EQ(i.NwkDaylightSavingTime_Present, 1);
         return TimeFields(i) + Fields{{"gsm_a.dtap.dst_adjustment", Join({i.NwkDaylightSavingTime & 3})}};
     }},
};

// Decodes the rows one after another into the same record, collects the values, and asks tshark
// about all of them at the end. A failed ASSERT leaves the test at once, so the comparison runs
// just when all rows decoded to their expected types.
TEST(CodMmDownlink, DecodesRealMessagesToTheFieldsTsharkReads)
{
    MmDl mm;
    std::vector<PeerCheck> checks;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        const auto octets = Octets(row.hex);
        // Sixteen bits are the two header octets, the least a recognised message can consume.
        ASSERT_GE(mm.Decode(octets), 16);
        // Must hold before the row's function runs, because that function reads the Data member of
        // one particular type.
        ASSERT_EQ(mm.data->Type, row.type);
        // The values are taken here, since the next pass overwrites the record.
        checks.push_back({row.what, Gsmtap::Dtap, octets, row.ours(*mm.data)});
    }
    ExpectTsharkReadsTheSame(checks);
}

// Messages of other protocols or directions, and messages of these protocols that are not
// in the set, are recognised as such; the member is left alone.
TEST(CodMmDownlink, MessagesOutsideTheSetAreNotDecoded)
{
    // The low nibble of the first octet selects the protocol, 5 for MM and 8 for GMM. 0x8a
    // therefore falls out by its low nibble 0xa, while 05 31 passes that check and falls out by
    // its message type.
    const char* const kOthers[] = {
        "080102e580710d0105f40230ef0e09f1070001000b34c7032aa0427cade1180b",  // MMG-038 attach request (uplink)
        "05247403575886089910070000106005",                                  // MMG-079 CM service request
        "0904",                                                              // CPR-001 CP-ACK (SMS)
        "8301",                                                              // CCS-002 CC alerting
        "8a42030e23621f72993f3f1143ffff000000042b060121b010de02",            // SM-001 cut: SM
        "0531",                                                              // MM STATUS: not in the set
        "080c2605f4f1c8e8bf32022000",                                        // MMG-062 GMM service request
        "9901020302",                                                        // CPR-002 CP-DATA with RP-ACK
        "090123010107913386094000f00017040b913306000000f000007101911172758004d4f29c0e",  // CPR-003
        // Rows their sources mark malformed (mobile to network): no downlink decoder takes them.
        "080102f5e021080209f4fbc54679ffffffff1122334050601918b3432b2596620060809ac2c662006080bac8c66200608000",  // MMG-039
        "052401015005f40980ad",                                              // MMG-076
        "05013003193254",                                                    // MMG-084
        "0508020081680001300899100700000064",                                // MMG-100
    };
    MmDl mm;
    for (const char* hex : kOthers) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(mm.Decode(hex), COD_ERR_NOT_IN_SET);
        // The type is written even when nothing is decoded, so a caller can tell such a message
        // from a decoded one by the record alone.
        EXPECT_EQ(mm.data->Type, ID_mmDl_Unrecognized);
    }
    // One octet names the protocol but has no message type, which is a length error and not an
    // unknown message.
    EXPECT_EQ(mm.Decode("05"), COD_ERR_TOO_SHORT);
}

// The result is the whole length in bits when the message is accepted, otherwise the exact error
// code.
struct EdgeCase {
    const char* what;
    const char* hex;
    long result;
};

// The same kind of damage can give different results in different messages: a cut AUTN is a bad
// conditional IE in GMM but a short message in MM. RAND and the GPRS key sequence number require
// each other, so either one alone is refused, each with its own code. An optional list claiming 40
// octets, more than the message has left, costs just that IE, and the return value still covers
// all 24 octets, 192 bits.
const EdgeCase kEdgeCases[] = {
    {"location updating accept of header and LAI only", "050202f8100404", 56},
    {"skip indicator 3 is recognised like 0", "350202f8100404", 56},
    {"allocated P-TMSI of length 4", "0802095e0102f8100405011804f4ffc856", COD_ERR_IE_LENGTH},
    {"RAND without GPRS key sequence number", "081200002100000000000000000000000000000000", COD_ERR_MISSING_COND_IE},
    {"GPRS key sequence number without RAND", "0812000080", COD_ERR_UNEXPECTED_COND_IE},
    {"AUTN cut by the end (GMM)", "0812000028100102", COD_ERR_COND_IE_BAD},
    {"AUTN cut by the end (MM)", "05120100000000000000000000000000000000201001", COD_ERR_TOO_SHORT},
    {"mobile identity of TMSI REALLOCATION COMMAND of length 9", "051a02f81004040911111111111111111111",
     COD_ERR_IE_LENGTH},
    {"TMSI REALLOCATION COMMAND without its mobile identity", "051a02f8100404", COD_ERR_TOO_SHORT},
    {"unknown IE 0x0E in the way of an optional one", "050202f81004040e00", COD_ERR_UNSKIPPABLE_IE},
    {"RAU accept whose equivalent PLMNs claim 40 octets with 10 left: dropped, whole length",
     "080900492163544050604a2802f81002f81002f81002f810", 8 * 24},
};

TEST(CodMmDownlink, BoundsConditionsAndCutIes)
{
    MmDl mm;
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.what);
        // The return value is the whole check here; the contents of the record are not looked at.
        EXPECT_EQ(mm.Decode(c.hex), c.result);
    }
}

TEST(CodMmDownlink, FlagsFollowTheLastMessageOnly)
{
    MmDl mm;
    ASSERT_EQ(mm.Decode("050202f810040417051800000001"), 14 * 8);  // with a TMSI
    EXPECT_EQ(mm.data->Data.fld_c_LOCATION_UPDATE_ACCEPT.MobileId_Present, 1);
    // The five octets of the identity, its type octet included.
    EXPECT_EQ(mm.data->Data.fld_c_LOCATION_UPDATE_ACCEPT.MobileId.usedBits, 40);
    const TmmDl_Data* same = mm.data.get();
    // Calls the dispatcher directly because Decode would refill the record first. The flag from
    // the message with a TMSI is still set at this point, so reading 0 afterwards shows that the
    // dispatcher itself cleared it.
    ASSERT_EQ(mm_SetDecode_mmDl(Octets("050202f8100404").data(), mm.data.get(), 56), 56);
    EXPECT_EQ(same->Data.fld_c_LOCATION_UPDATE_ACCEPT.MobileId_Present, 0);

    // Follow-on proceed directly after the LAI, no mobile identity.
    ASSERT_EQ(mm.Decode("050202f8100404a1"), 64);
    EXPECT_EQ(mm.data->Data.fld_c_LOCATION_UPDATE_ACCEPT.FollowOnProceed_Present, 1);
    EXPECT_EQ(mm.data->Data.fld_c_LOCATION_UPDATE_ACCEPT.MobileId_Present, 0);
}

TEST(CodMmDownlink, InformationPassesOverIesOutOfOrder)
{
    MmDl mm;
    // Time zone (0x46) before the full name (0x43): the name is passed over.
    ASSERT_EQ(mm.Decode("0532460843028041"), 64);
    // The consumed length above includes the passed-over name, all eight octets. The zone is
    // stored as received, 0x08, without the nibble swap that TimeFields makes for tshark.
    const c_InformationIE_t& info = mm.data->Data.fld_c_MM_INFORMATION.InformationIE;
    EXPECT_EQ(info.LocalTimeZone_Present, 1);
    EXPECT_EQ(info.LocalTimeZone, 0x08);
    EXPECT_EQ(info.NwkFullName_Present, 0);
}

TEST(CodMmDownlink, InformationWithIesAfterTheDaylightSavingTimeDecodesWhatItKnows)
{
    MmDl mm;
    // MMG-033 with a later full name and an IE of a later release after the daylight saving
    // time: both are passed over instead of failing the whole message.
    const auto message = Octets("05324508804f77eb1ab697e7473190611102730049010043028041" "5a0100");
    // The 23 octets of the real message, four of the late name and three of the unknown IE are all
    // counted as consumed, 240 bits.
    ASSERT_EQ(mm.Decode(message), BitsOf(message));
    const c_InformationIE_t& info = mm.data->Data.fld_c_MM_INFORMATION.InformationIE;
    EXPECT_EQ(info.NwkShortName_Present, 1);
    EXPECT_EQ(info.NwkDaylightSavingTime_Present, 1);
    // Zero is a valid adjustment, so the flag and not the value tells whether the IE was there.
    EXPECT_EQ(info.NwkDaylightSavingTime, 0);
    EXPECT_EQ(info.NwkFullName_Present, 0);
    // An IE that cannot be sized still fails it.
    EXPECT_EQ(mm.Decode("05324901000e00"), COD_ERR_TOO_SHORT);
}

TEST(CodMmDownlink, SizeErrorIsTracedUnderTheIeName)
{
    MmDl mm;
    ASSERT_EQ(mm.Decode("0802095e0102f8100405011804f4ffc856"), COD_ERR_IE_LENGTH);
    // The trace holds the latest text, so it is read directly after the failing decode. The length
    // 4 in place of 5 is reported under the record's member name.
    EXPECT_NE(std::string(sx_test::LastTraceText()).find("Size error decoding IE AllocPTMSI"), std::string::npos);
}

TEST(CodMmDownlink, ReceiveNpduListOfRoutingAreaUpdateAccept)
{
    MmDl mm;
    // RAU accept with a list of three pairs in five octets and a PDP context status; then
    // the same list with a non-zero padding nibble is dropped.
    ASSERT_EQ(mm.Decode("08090049216354405060260551263475603202a000"), 21 * 8);
    // Stays valid across the second decode below because the record is reused in place.
    const c_RAU_ACCEPT& m = mm.data->Data.fld_c_RAU_ACCEPT;
    // Ends the test before the item counts are read if the list was dropped.
    ASSERT_EQ(m.RxNPDUNumberList_Present, 1);
    // Each pair takes 12 bits, a nibble of NSAPI and an octet of N-PDU number. The octets 51 26 34
    // 75 60 give 5 with 0x12, 6 with 0x34 and 7 with 0x56, and the last nibble is padding.
    EXPECT_EQ(m.RxNPDUNumberList.Nsapi.items, 3);
    EXPECT_EQ(m.RxNPDUNumberList.Nsapi.data[2], 7);
    EXPECT_EQ(m.RxNPDUNumberList.NpduValue.data[2], 0x56);
    EXPECT_EQ(m.PDPContextStatus_Present, 1);
    ASSERT_EQ(mm.Decode("08090049216354405060260551263475613202a000"), 21 * 8);
    EXPECT_EQ(mm.data->Data.fld_c_RAU_ACCEPT.RxNPDUNumberList_Present, 0);
    // Dropping the list must not lose the place in the message: the IE after it is still found and
    // decoded.
    EXPECT_EQ(mm.data->Data.fld_c_RAU_ACCEPT.PDPContextStatus_Present, 1);
}

}  // namespace
