// MM and GMM messages to the network: records filled as the MM task would fill them for
// real messages (their sources in the rows) must give the same octets, and tshark must read
// what the record says.
#include "cod_mm_ul_msgs.h"
#include "cod_results.h"
#include "l3_fields.h"
#include "test_octets.h"
#include "trace_recorder.h"
#include "tshark_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using Encoded = std::vector<UINT8>;

// Encodes into a poisoned buffer of the largest size; the octets written, or empty on failure.
template <typename Record>
Encoded Encode(long (*encode)(UINT8*, long, const Record*), const Record& record, long* result = nullptr)
{
    UINT8 buffer[COD_MM_UL_MAX_OCTETS];
    // An octet that the encoder counts but does not write stays 0xA5 and shows up in the
    // comparison with the expected octets.
    std::memset(buffer, 0xA5, sizeof buffer);
    const long bits = encode(buffer, 0, &record);
    // Stored before the failure check, so that a test can read the error code although it gets an
    // empty vector.
    if (result != nullptr) *result = bits;
    // A negative result is an error, and a message that does not end on an octet boundary is
    // treated as one too. Callers that need to tell the two apart must pass result.
    if (bits < 0 || bits % 8 != 0) return {};
    return Encoded(buffer, buffer + bits / 8);
}

// Gives a record with all presence flags and lengths at 0, so a row sets just what its message
// contains. It suits plain C records alone, since the bytes are overwritten without regard to
// constructors.
template <typename Record>
Record Zeroed()
{
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// In contrast to the downlink table, the tshark values are written out by hand here, which keeps
// them independent of the record that was encoded.
struct Row {
    const char* what;  // corpus row and its source, or how the octets were built
    const char* hex;   // expected octets; the send sequence number bits of octet 1 are ignored
    std::function<Encoded()> encode;
    Fields tshark;     // what tshark must read from our octets
};

// SetString fills a member that carries its own length, and SetArray one of fixed size. The order
// of assignments in a row does not matter to the message, as the encoder decides the order of the
// IEs.
const Row kRows[] = {
    {"MMG-038 osmocom/osmo-pcu@ed7090376075:tests/emu/test_pdp_activation.cpp:34",
     "080102e580710d0105f40230ef0e09f1070001000b34c7032aa0427cade1180b",
     [] {
         auto r = Zeroed<c_ATTACH_REQUEST>();
         SetString(r.MsNwkCapability, "e580");
         // Attach type and key sequence number share one octet, the type in the low nibble: 1 and
         // 7 give 0x71. The DRX parameter below becomes 0d 01.
         r.AttachType = {0, 1};
         r.GprsCKSN = 7;
         r.DRXParam = {0x0D, 0, 0, 1};
         SetString(r.MobileId, "f40230ef0e");
         SetArray(r.OldRAI, "09f107000100");
         SetString(r.MsRACap, "34c7032aa0427cade1180b");
         return Encode(ENCODE_c_ATTACH_REQUEST, r);
     },
     {{"gsm_a.gm.gmm.type_of_attach", "1"}, {"gsm_a.key_seq", "7"}, {"gsm_a.gm.gmm.split_pg_cycle_code", "13"},
      {"gsm_a.gm.gmm.non_drx_timer", "1"}, {"3gpp.tmsi", "36761358"}, {"e212.rai.mcc", "901"}}},
    {"MMG-042 osmocom/osmo-ttcn3-hacks@2566933e0b98:pcu/PCU_selftest.ttcn:63",
     "080103e5e000110a0005f4fb146ddd32f44000c8001d1b53432b37159ef9090070000dd9c6321200e00019b32c642401c000201705",
     [] {
         auto r = Zeroed<c_ATTACH_REQUEST>();
         SetString(r.MsNwkCapability, "e5e000");
         r.AttachType = {0, 1};
         r.GprsCKSN = 1;
         r.DRXParam = {0x0A, 0, 0, 0};
         SetString(r.MobileId, "f4fb146ddd");
         SetArray(r.OldRAI, "32f44000c800");
         SetString(r.MsRACap, "1b53432b37159ef9090070000dd9c6321200e00019b32c642401c00020");
         // An optional IE is written when its flag is set. This one adds the tag 0x17 and the
         // value 0x05 at the end of the message.
         r.ReqReadyTimerVal_Present = 1;
         r.ReqReadyTimerVal = 0x05;
         return Encode(ENCODE_c_ATTACH_REQUEST, r);
     },
     {{"gsm_a.gm.gmm.gprs_timer_value", "5"}, {"3gpp.tmsi", "4212420061"}, {"gsm_a.lac", "0x00c8"}}},
    {"MMG-044 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:86", "081300224b1e647b290457a2f017",
     [] {
         auto r = Zeroed<c_AUTHENTICATION_AND_CIPHERING_RESPONSE>();
         // A response longer than four octets is split: the first four go out after tag 0x22
         // without a length, the rest after tag 0x29 with length 4. tshark reports the parts as
         // SRES and XRES.
         r.AuthParamResp_Present = 1;
         SetArray(r.AuthParamResp, "4b1e647b");
         r.AuthParamResp_Ext_Present = 1;
         SetString(r.AuthParamResp_Ext, "57a2f017");
         return Encode(ENCODE_c_AUTHENTICATION_AND_CIPHERING_RESPONSE, r);
     },
     {{"gsm_a.dtap.sres", "4b1e647b"}, {"gsm_a.dtap.xres", "57a2f017"}}},
    {"MMG-045 osmocom/libosmo-gprs@b9390edfd363:tests/gmm/gmm_prim_ms_test.ok:7",
     "08130222acacacac23094332244332244372f5",
     [] {
         auto r = Zeroed<c_AUTHENTICATION_AND_CIPHERING_RESPONSE>();
         r.ACReferencNumber = 2;
         r.AuthParamResp_Present = 1;
         SetArray(r.AuthParamResp, "acacacac");
         r.IMEISV_Present = 1;
         // Digits are stored with nibbles swapped. The first octet 0x43 holds digit 4 and identity
         // type 3, and the last one, 0xf5, holds digit 5 and a filler because the number of digits
         // is even.
         SetArray(r.IMEISV, "4332244332244372f5");
         return Encode(ENCODE_c_AUTHENTICATION_AND_CIPHERING_RESPONSE, r);
     },
     {{"gsm_a.gm.gmm.ac_ref_nr", "2"}, {"gsm_a.imeisv", "4234234234234275"}}},
    {"MMG-048 osmocom/osmo-sgsn@968b60ef3afc:tests/sgsn/sgsn_test.c:752", "0805011805f4efe2b7001903b997cb",
     [] {
         auto r = Zeroed<c_DETACH_REQUEST_MO>();
         r.DetachType = 1;
         r.PTMSI_Present = r.PTMSISign_Present = 1;
         SetArray(r.PTMSI, "f4efe2b700");
         // In the detach request the signature is written with a length octet, 19 03 b9 97 cb. The
         // routing area update request writes the same member kind as the tag and three octets
         // alone.
         SetArray(r.PTMSISign, "b997cb");
         return Encode(ENCODE_c_DETACH_REQUEST_MO, r);
     },
     {{"gsm_a.gm.gmm.type_of_detach", "1"}, {"3gpp.tmsi", "4024612608"}, {"gsm_a.gm.gmm.ptmsi_sig2", "0xb997cb"}}},
    {"MMG-054 osmocom/osmo-sgsn@968b60ef3afc:tests/sgsn/sgsn_test.c:1269", "0816081932547698103254",
     [] {
         auto r = Zeroed<c_PIDENTITY_RESPONSE>();
         // An IMSI of 15 digits fills its eight octets without a filler. The low nibble 9 of 0x19
         // combines identity type 1 with the flag for an odd number of digits.
         SetString(r.MSId, "1932547698103254");
         return Encode(ENCODE_c_PIDENTITY_RESPONSE, r);
     },
     {{"e212.imsi", "123456789012345"}}},
    {"MMG-059 osmocom/osmo-sgsn@968b60ef3afc:tests/sgsn/sgsn_test.c:1122",
     "0808101122334050601d19134233572bf7c84802134850c84802144850c84802174910c8480200198bb29217162707043102e5e032022000",
     [] {
         auto r = Zeroed<c_RAU_REQUEST>();
         r.UpdateType = {0, 0};
         r.GprsCKSN = 1;
         SetArray(r.OldRAI, "112233405060");
         SetString(r.MsRACap, "19134233572bf7c84802134850c84802144850c84802174910c8480200");
         // Five optional IEs plus the mandatory part, so this row checks their order as well:
         // signature 0x19, ready timer 0x17, DRX parameter 0x27, network capability 0x31 and
         // context status 0x32.
         r.OldPTMSISign_Present = r.ReqReadyTimerVal_Present = r.DRXParam_Present = 1;
         SetArray(r.OldPTMSISign, "8bb292");
         r.ReqReadyTimerVal = 0x16;
         r.DRXParam = {0x07, 0, 0, 4};
         r.MsNwkCapability_Present = r.PDPContextStatus_Present = 1;
         SetString(r.MsNwkCapability, "e5e0");
         SetArray(r.PDPContextStatus, "2000");
         return Encode(ENCODE_c_RAU_REQUEST, r);
     },
     {{"gsm_a.key_seq", "1"}, {"gsm_a.gm.gmm.ptmsi_sig", "0x8bb292"}, {"gsm_a.gm.gmm.non_drx_timer", "4"},
      {"gsm_a.gm.gmm.gprs_timer_value", "22"}}},
    {"MMG-065 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_authen_reuse.c:232",
     "05547db47cf72104f81e4dc7",
     [] {
         auto r = Zeroed<c_AUTHENTICATION_RESPONSE>();
         SetArray(r.AuthParam, "7db47cf7");
         r.AuthParam_ext_present = 1;
         SetString(r.AuthParam_Ext, "f81e4dc7");
         return Encode(ENCODE_c_AUTHENTICATION_RESPONSE, r);
     },
     {{"gsm_a.dtap.sres", "7db47cf7"}, {"gsm_a.dtap.xres", "f81e4dc7"}}},
    {"MMG-070 osmocom/libosmocore@0cbfb38423da:tests/gsm0408/gsm0408_test.c:1198", "052801035058a605f45a42e404",
     [] {
         auto r = Zeroed<c_CM_REESTABLISHMENT_REQUEST>();
         r.CKSN = 1;
         SetArray(r.MsClassmark2, "5058a6");
         SetString(r.MobileId, "f45a42e404");
         return Encode(ENCODE_c_CM_REESTABLISHMENT_REQUEST, r);
     },
     {{"gsm_a.dtap.ciphering_key_sequence_number", "1"}, {"3gpp.tmsi", "1514333188"}}},
    {"MMG-079 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_authen_reuse.c:154",
     "05247403575886089910070000106005",
     [] {
         auto r = Zeroed<c_CM_SERVICE_REQUEST>();
         // The service type takes the low nibble and the key sequence number the high one, so 4
         // and 7 give 0x74.
         r.ServiceType = 4;
         r.CKSN = 7;
         SetArray(r.MsClassmark2, "575886");
         SetString(r.MobileId, "9910070000106005");
         return Encode(ENCODE_c_CM_SERVICE_REQUEST, r);
     },
     {{"gsm_a.dtap.service_type", "4"}, {"gsm_a.dtap.ciphering_key_sequence_number", "7"},
      {"e212.imsi", "901700000010650"}}},
    {"MMG-081 osmocom/libosmocore@0cbfb38423da:tests/gsm0408/gsm0408_test.c:1279", "05013005f40980ad8a",
     [] {
         auto r = Zeroed<c_IMSI_DETACH_INDICATION>();
         r.MsClassmark1 = 0x30;
         SetString(r.MobileId, "f40980ad8a");
         return Encode(ENCODE_c_IMSI_DETACH_INDICATION, r);
     },
     {{"gsm_a.MSC_rev", "1"}, {"3gpp.tmsi", "159427978"}}},
    {"MMG-096 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_no_authen.c:752", "0559095332244332244372f6",
     [] {
         auto r = Zeroed<c_IDENTITY_RESPONSE>();
         SetString(r.MobileId, "5332244332244372f6");
         return Encode(ENCODE_c_IDENTITY_RESPONSE, r);
     },
     {{"gsm_a.imeisv", "5234234234234276"}}},
    {"MMG-102 osmocom/libosmocore@0cbfb38423da:tests/gsm0408/gsm0408_test.c:1087", "05080200816800013004113254f6",
     [] {
         auto r = Zeroed<c_LOCATION_UPDATE_REQUEST>();
         r.LocUpRequestType = {0, 2};
         // The nibbles of 00 81 68 give MCC 001 and the three-digit MNC 868, whose last digit sits
         // in the high nibble of the middle octet.
         SetArray(r.LAI, "0081680001");
         r.MsClassmark1 = 0x30;
         SetString(r.MobileId, "113254f6");
         return Encode(ENCODE_c_LOCATION_UPDATE_REQUEST, r);
     },
     {{"gsm_a.dtap.updating_type", "2"}, {"e212.lai.mnc", "868"}, {"e212.imsi", "123456"}}},
    {"built: TMSI REALLOCATION COMPLETE", "051b",
     [] { return Encode(ENCODE_c_TMSI_REALLOCATION_COMPLETE, Zeroed<c_TMSI_REALLOCATION_COMPLETE>()); },
     {{"gsm_a.dtap.msg_mm_type", "0x1b"}}},
    {"built: CM SERVICE ABORT", "0523",
     [] { return Encode(ENCODE_c_CM_SERVICE_ABORT, Zeroed<c_CM_SERVICE_ABORT>()); },
     {{"gsm_a.dtap.msg_mm_type", "0x23"}}},
    {"built: AUTHENTICATION FAILURE, synch failure with AUTS", "051c15220e0102030405060708090a0b0c0d0e",
     [] {
         auto r = Zeroed<c_AUTHENTICATION_FAILURE>();
         r.Cause = 0x15;
         // This flag is a bool, while the other records in the table take 1. The 14 octets set
         // below appear in the message after tag 0x22 and length 0x0e.
         r.AuthFailure_Para_Present = true;
         SetString(r.AuthFailure_Para, "0102030405060708090a0b0c0d0e");
         return Encode(ENCODE_c_AUTHENTICATION_FAILURE, r);
     },
     {{"gsm_a.dtap.rej_cause", "21"}, {"gsm_a.dtap.auts", "0102030405060708090a0b0c0d0e"}}},
    {"built: AUTHENTICATION AND CIPHERING FAILURE, MAC failure", "081c14",
     [] {
         auto r = Zeroed<c_AUTHENTICATION_AND_CIPHERING_FAILURE>();
         r.GmmCause = 0x14;
         return Encode(ENCODE_c_AUTHENTICATION_AND_CIPHERING_FAILURE, r);
     },
     {{"gsm_a.gm.gmm.cause", "20"}}},
    {"built: ROUTING AREA UPDATE COMPLETE with one N-PDU pair", "080a26025120",
     [] {
         auto r = Zeroed<c_RAU_COMPLETE>();
         r.RxNPDUNumberList_Present = 1;
         // The item counts of both lists are set before their data, and they must agree because
         // the lists are written as pairs. One pair is 12 bits, 5 and 0x12, and a zero nibble
         // fills it up to the two octets 51 20.
         SETITEMS_c_RxNpduNumList_Nsapi(&r.RxNPDUNumberList.Nsapi, 1);
         SETITEMS_c_RxNpduNumList_NpduValue(&r.RxNPDUNumberList.NpduValue, 1);
         r.RxNPDUNumberList.Nsapi.data[0] = 5;
         r.RxNPDUNumberList.NpduValue.data[0] = 0x12;
         return Encode(ENCODE_c_RAU_COMPLETE, r);
     },
     {{"gsm_a.gm.elem_id", "0x26"}, {"gsm_a.gm.gmm.nsapi", "0x0012"}}},  // the N-PDU number, under its NSAPI
    {"built: PAGING RESPONSE with a TMSI", "0627030357588605f40980ad8a",
     [] {
         // Paging response belongs to another protocol than the rest of the table, so its first
         // octet is 0x06 and tshark names the key sequence number under RR.
         auto r = Zeroed<c_PAGING_RESPONSE>();
         r.CKSN = 3;
         SetArray(r.MsClassmark2, "575886");
         SetString(r.MobileId, "f40980ad8a");
         return Encode(ENCODE_c_PAGING_RESPONSE, r);
     },
     {{"gsm_a.rr.ciphering_key_seq_num", "3"}, {"3gpp.tmsi", "159427978"}}},
    {"built: ROUTING AREA UPDATE REQUEST with only the TMSI status among the options", "080803" "112233405060" "0100"
     "91",
     [] {
         auto r = Zeroed<c_RAU_REQUEST>();
         r.UpdateType = {0, 3};
         SetArray(r.OldRAI, "112233405060");
         SetString(r.MsRACap, "00");
         r.TMSIStatus_Present = 1;
         // The status shares one octet with its tag, 0x9 in the high nibble, giving 0x91. Optional
         // IEs before it in the message are absent and leave no gap.
         r.TMSIStatus = 1;
         return Encode(ENCODE_c_RAU_REQUEST, r);
     },
     {{"gsm_a.gm.gmm.update_type", "3"}, {"gsm_a.gm.gmm.tmsi_flag", "1"}}},
};

// Checks each record twice: octet for octet against the source message, and by tshark's reading of
// what was encoded. The tshark run comes after the loop, so a row of the wrong size stops the test
// before it.
TEST(CodMmUplink, RecordsOfRealMessagesGiveTheirOctetsAndTsharkReadsThem)
{
    std::vector<PeerCheck> checks;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        Encoded ours = row.encode();
        Encoded expected = Octets(row.hex);
        // A failed encode gives an empty vector and ends the test here, before octet 1 of the
        // expected message is changed.
        ASSERT_EQ(ours.size(), expected.size());
        // Just the expected side is masked: 0x54 from a real message becomes 0x14. An encoder that
        // set those two bits itself would fail the comparison.
        expected[1] &= 0x3F;  // the send sequence number is MM's, written 0 here
        EXPECT_EQ(ours, expected);
        // The direction is passed along because the same message type can mean different messages
        // on the way up and down.
        checks.push_back({row.what, Gsmtap::DtapUplink, ours, row.tshark});
    }
    ExpectTsharkReadsTheSame(checks);
}

TEST(CodMmUplink, BodyAloneWithAModeOtherThanZero)
{
    UINT8 buffer[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    const c_TMSI_REALLOCATION_COMPLETE complete{};
    // With mode 1 the header is left out, and as this message has no body nothing is written: 0
    // bits, and the first octet keeps its fill value.
    EXPECT_EQ(L3_ENCODE_c_TMSI_REALLOCATION_COMPLETE(buffer, 0, &complete, 1), 0);
    EXPECT_EQ(buffer[0], 0xA5);
    // With mode 0 the two header octets are written, and they are the whole message.
    EXPECT_EQ(L3_ENCODE_c_TMSI_REALLOCATION_COMPLETE(buffer, 0, &complete, 0), 16);
}

TEST(CodMmUplink, LengthOctetsComeFromTheRecord)
{
    auto request = Zeroed<c_CM_SERVICE_REQUEST>();
    SetString(request.MobileId, "f40980ad8a");  // a TMSI
    const Encoded ours = Encode(ENCODE_c_CM_SERVICE_REQUEST, request);
    // Two header octets, one for service type and key sequence number, a length and three octets
    // of classmark, then a length and five octets of identity.
    ASSERT_EQ(ours.size(), 13u);
    EXPECT_EQ(ours[3], 3);  // classmark 2
    EXPECT_EQ(ours[7], 5);  // mobile identity
}

TEST(CodMmUplink, UnwritableLengthsFailAndNameTheMember)
{
    struct Case {
        const char* what;
        INT32 usedBits;
    };
    // Each case breaks one condition on the length: it may not be negative, must be a multiple of
    // 8, and must fit the value array of this record, which is smaller than nine octets.
    const Case kCases[] = {{"negative", -8}, {"not whole octets", 12}, {"beyond the value array", 9 * 8}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto r = Zeroed<c_IMSI_DETACH_INDICATION>();
        // Just the length is set. The encoder has to refuse it before copying, as the value itself
        // gives no hint of the problem.
        r.MobileId.usedBits = c.usedBits;
        long result = 0;
        EXPECT_TRUE(Encode(ENCODE_c_IMSI_DETACH_INDICATION, r, &result).empty());
        EXPECT_EQ(result, COD_ERR_MISMATCH);
        // The trace has to name the member, because the error code is the same for all three
        // cases.
        EXPECT_NE(std::string(sx_test::LastTraceText()).find("Error encoding subfield MobileId"), std::string::npos);
    }
    auto attach = Zeroed<c_ATTACH_REQUEST>();
    // Repeats the check with a member in the middle of a larger message, to show that the name
    // follows the failing member.
    attach.MsRACap.usedBits = -1;
    Encode(ENCODE_c_ATTACH_REQUEST, attach);
    EXPECT_NE(std::string(sx_test::LastTraceText()).find("Error encoding subfield MsRACap"), std::string::npos);
}

// Every IE at its largest still fits the buffer size the header promises (ASan watches it).
TEST(CodMmUplink, LargestMessagesFitTheirBuffer)
{
    auto rau = Zeroed<c_RAU_REQUEST>();
    // Lengths are taken from the size of the arrays, so the test follows the record if an array
    // grows. The contents stay zero, since the length alone matters here.
    rau.MsRACap.usedBits = 8 * sizeof rau.MsRACap.value;
    rau.MsNwkCapability.usedBits = 8 * sizeof rau.MsNwkCapability.value;
    rau.OldPTMSISign_Present = rau.ReqReadyTimerVal_Present = rau.DRXParam_Present = rau.TMSIStatus_Present = 1;
    rau.PTMSI_Present = rau.MsNwkCapability_Present = rau.PDPContextStatus_Present = 1;
    // The exact size also shows that the encode succeeded, because a failure would give size 0. Of
    // the two messages tried here this is the larger.
    EXPECT_EQ(Encode(ENCODE_c_RAU_REQUEST, rau).size(), 92u);

    auto attach = Zeroed<c_ATTACH_REQUEST>();
    attach.MsRACap.usedBits = 8 * sizeof attach.MsRACap.value;
    attach.MsNwkCapability.usedBits = 8 * sizeof attach.MsNwkCapability.value;
    // The mobile identity is mandatory in an attach request and has no flag, so its length alone
    // brings it to the maximum.
    attach.MobileId.usedBits = 8 * sizeof attach.MobileId.value;
    attach.OldPTMSISign_Present = attach.ReqReadyTimerVal_Present = attach.TMSIStatus_Present = 1;
    EXPECT_EQ(Encode(ENCODE_c_ATTACH_REQUEST, attach).size(), 88u);
}

}  // namespace
