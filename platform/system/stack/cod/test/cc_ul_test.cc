// Call-control messages to the network: records filled for real messages (their sources in
// the rows) must give the same octets, and tshark must read what each record says.
#include "cod_cc_msgs.h"
#include "cod_results.h"
#include "test_octets.h"
#include "trace_recorder.h"
#include "tshark_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using Encoded = std::vector<UINT8>;

// Runs one encoder from bit 0 of a fresh buffer and gives back the octets written. An error code,
// or a bit count that is no whole number of octets, comes back as an empty vector; a caller that
// needs the code passes result.
template <typename Record>
Encoded Encode(long (*encode)(UINT8*, long, const Record*), const Record& record, long* result = nullptr)
{
    // The 0xA5 filling shows up in the comparison wherever the encoder counts a bit without
    // writing it, and a heap buffer of exactly the promised size lets ASan catch a write past it.
    std::vector<UINT8> buffer(COD_CC_UL_MAX_OCTETS, 0xA5);
    const long bits = encode(buffer.data(), 0, &record);
    // Stored before the failure check, or a caller testing for an error would get the empty vector
    // without its code.
    if (result != nullptr) *result = bits;
    if (bits < 0 || bits % 8 != 0) return {};
    buffer.resize(static_cast<size_t>(bits / 8));
    return buffer;
}

// Records are large (a facility each); they live on the heap, zeroed.
template <typename Record>
std::unique_ptr<Record> Zeroed()
{
    auto r = std::make_unique<Record>();
    // With the presence flags 0 the optional IEs are absent, so a row sets just what its message
    // carries.
    std::memset(r.get(), 0, sizeof *r);
    return r;
}

struct Row {
    const char* what;
    const char* hex;  // expected octets; the send sequence number bits of octet 1 are ignored
    std::function<Encoded()> encode;
    // Text as tshark prints it; a field that occurs more than once has its values joined by
    // commas, in message order.
    Fields tshark;
};

const Row kRows[] = {
    {"CCS-022 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_call.c:426", "8381",
     [] {
         auto r = Zeroed<c_ALERTING_MO>();
         // TI_Flag is the top bit of octet 1: 1 gives 0x83 here, and the rows that leave it 0
         // start with 0x03.
         r->TI_Flag = 1;
         return Encode(ENCODE_c_ALERTING_MO, *r);
     },
     {{"gsm_a.dtap.ti_flag", "1"}, {"gsm_a.dtap.msg_cc_type", "0x01"}}},
    {"CCS-028 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_call.c:443", "832502e090",
     [] {
         auto r = Zeroed<c_DISCONNECT_MO>();
         r->TI_Flag = 1;
         SetString(r->Cause, "e090");
         return Encode(ENCODE_c_DISCONNECT_MO, *r);
     },
     {{"gsm_a.dtap.cause", "0x10"}, {"gsm_a.dtap.location", "0x00"}}},
    {"CCS-030 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:75", "03aa",
     [] { return Encode(ENCODE_c_RELEASE_COMPLETE_MO, *Zeroed<c_RELEASE_COMPLETE_MO>()); },
     {{"gsm_a.dtap.msg_cc_type", "0x2a"}}},
    {"CCS-033 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:68",
     "034504066004020005815e068160000000001502010040080402600400021f00",
     [] {
         auto r = Zeroed<c_SETUP_MO>();
         // The strings hold the IE values alone; the encoder puts 04 06, 5e 06, 15 02 and 40 08 in
         // front of them, in its own order whatever the order of these assignments.
         SetString(r->BearerCap1, "600402000581");
         SetString(r->CalledPartyBCD, "816000000000");
         r->CCCap_Present = 1;
         SetArray(r->CCCap, "0100");
         r->SupportedCodecs_Present = 1;
         SetString(r->SupportedCodecs, "0402600400021f00");
         return Encode(ENCODE_c_SETUP_MO, *r);
     },
     {{"gsm_a.dtap.elem_id", "0x04,0x5e,0x15,0x40"}, {"gsm_a.dtap.cld_party_bcd_num", "0600000000"}}},
    {"CCS-034 osmocom/openbsc@8c1a5dfbff23:openbsc/tests/bsc-nat/bsc_data.c:236",
     "030504066004020005815e0681102733636615021101",
     [] {
         auto r = Zeroed<c_SETUP_MO>();
         SetString(r->BearerCap1, "600402000581");
         SetString(r->CalledPartyBCD, "811027336366");
         r->CCCap_Present = 1;
         SetArray(r->CCCap, "1101");
         return Encode(ENCODE_c_SETUP_MO, *r);
     },
     {{"gsm_a.dtap.cld_party_bcd_num", "0172333666"}, {"gsm_a.dtap.maximum_number_of_supported_bearers", "1"}}},
    {"CCS-037 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_call.c:250",
     "038504066004020005815e038121f31502010040080402600000021f00",
     [] {
         auto r = Zeroed<c_SETUP_MO>();
         SetString(r->BearerCap1, "600402000581");
         // Digits are packed low half first, and the high half of f3 is the filler of an odd
         // count, so 21 f3 reads 123.
         SetString(r->CalledPartyBCD, "8121f3");
         r->CCCap_Present = 1;
         SetArray(r->CCCap, "0100");
         r->SupportedCodecs_Present = 1;
         SetString(r->SupportedCodecs, "0402600000021f00");
         return Encode(ENCODE_c_SETUP_MO, *r);
     },
     {{"gsm_a.dtap.cld_party_bcd_num", "123"}}},
    {"built: SETUP with both CLIR IEs asked for writes neither", "0305040160 5e038121f3",
     [] {
         auto r = Zeroed<c_SETUP_MO>();
         SetString(r->BearerCap1, "60");
         SetString(r->CalledPartyBCD, "8121f3");
         // Suppression and invocation exclude each other; with both flags set the message ends
         // after the called number.
         r->CLIRSuppress_Present = r->CLIRInvoc_Present = 1;
         return Encode(ENCODE_c_SETUP_MO, *r);
     },
     {{"gsm_a.dtap.elem_id", "0x04,0x5e"}}},
    {"built: SETUP with CLIR invocation and a call-deflection facility", "0305040160 1c13a180020102020175308080038121f300000000 5e038121f3 a2",
     [] {
         auto r = Zeroed<c_SETUP_MO>();
         SetString(r->BearerCap1, "60");
         SetString(r->CalledPartyBCD, "8121f3");
         r->CLIRInvoc_Present = 1;
         r->Facility_Present = 1;
         r->Facility.Invoke.items = 1;
         auto& invoke = r->Facility.Invoke.data[0];
         invoke.Invoke_ID = 2;
         invoke.Operation_Code = 117;
         invoke.deflectedToNber_Present = 1;
         // The component and its argument are written in the indefinite form, a1 80 and 30 80,
         // each closed by 00 00. Those four zero octets count in the IE length 0x13: 2 + 3 + 3 + 2
         // + 5 + 4 = 19.
         SetString(r->Facility.Invoke.data[0].deflectedToNber.Value, "8121f3");
         return Encode(ENCODE_c_SETUP_MO, *r);
     },
     {{"gsm_old.localValue", "117"}, {"gsm_ss.deflectedToNumber", "8121f3"}, {"gsm_a.dtap.elem_id", "0x04,0x1c,0x5e,0xa2"}}},
    {"built: EMERGENCY SETUP, police", "030e0401602e0101",
     [] {
         auto r = Zeroed<c_EMERGENCY_SETUP>();
         r->BearerCap_Present = r->EmergCat_Present = 1;
         SetString(r->BearerCap, "60");
         // Bit 1 of the category value stands for police, so 1 goes out as 2e 01 01 and tshark
         // reports serv_cat_b1 set.
         r->EmergCat = 1;
         return Encode(ENCODE_c_EMERGENCY_SETUP, *r);
     },
     {{"gsm_a.dtap.msg_cc_type", "0x0e"}, {"gsm_a.dtap.serv_cat_b1", "1"}}},
    {"built: CALL CONFIRMED with two bearer capabilities", "8308d10401a00401a00802e0902d0101",
     [] {
         auto r = Zeroed<c_CALL_CONFIRMED>();
         r->TI_Flag = 1;
         // A half-octet value: it shares one octet with its IEI, 0xD0 | 1 = d1, and stands before
         // the two bearer capabilities it speaks of.
         r->RepeatInd = 1;
         r->BearerCap1_Present = r->BearerCap2_Present = r->Cause_Present = r->SI_Present = 1;
         SetString(r->BearerCap1, "a0");
         SetString(r->BearerCap2, "a0");
         SetString(r->Cause, "e090");
         r->SI = 1;
         return Encode(ENCODE_c_CALL_CONFIRMED, *r);
     },
     {{"gsm_a.dtap.repeat_indicator", "1"}, {"gsm_a.dtap.elem_id", "0x04,0x04,0x08,0x2d"}}},
    {"built: CONNECT with a subaddress and a stream identifier", "83074d02a0502d0101",
     [] {
         auto r = Zeroed<c_CONNECT_MO>();
         r->TI_Flag = 1;
         r->ConnectedSubAdd_Present = r->SI_Present = 1;
         SetString(r->ConnectedSubAdd, "a050");
         r->SI = 1;
         return Encode(ENCODE_c_CONNECT_MO, *r);
     },
     {{"gsm_a.dtap.subaddress_information", "50"}, {"gsm_a.dtap.stream_identifier", "0x01"}}},
    {"built: RELEASE with two causes", "032d0802e0900802e1af",
     [] {
         auto r = Zeroed<c_RELEASE_MO>();
         r->Cause_Present = r->SecondCause_Present = 1;
         // The same IEI 08 is written twice, so order alone tells the causes apart: 90 and af
         // without their top bit are 0x10 and 0x2f.
         SetString(r->Cause, "e090");
         SetString(r->SecondCause, "e1af");
         return Encode(ENCODE_c_RELEASE_MO, *r);
     },
     {{"gsm_a.dtap.cause", "0x10,0x2f"}}},
    {"built: FACILITY asking to build a multiparty call", "033a08a10602010302017c",
     [] {
         auto r = Zeroed<c_FACILITY_MO>();
         // The facility needs no presence flag in this message, and its length 08 follows the type
         // directly, without the 1c seen in SETUP. An invoke with no argument takes the definite
         // form: a1 06 holds 02 01 03 and 02 01 7c (124).
         r->Facility.Invoke.items = 1;
         r->Facility.Invoke.data[0].Invoke_ID = 3;
         r->Facility.Invoke.data[0].Operation_Code = 124;
         return Encode(ENCODE_c_FACILITY_MO, *r);
     },
     {{"gsm_old.invokeID", "3"}, {"gsm_old.localValue", "124"}}},
    {"built: FACILITY with a user-to-user service invoke", "033a14a1800201040201763080800101810100 00000000",
     [] {
         auto r = Zeroed<c_FACILITY_MO>();
         r->Facility.Invoke.items = 1;
         auto& invoke = r->Facility.Invoke.data[0];
         invoke.Invoke_ID = 4;
         invoke.Operation_Code = 118;
         // uUS_Required is given no value and stays 0, but its flag is set, so 81 01 00 is written
         // all the same: a present false is not an absent one.
         invoke.uUS_Required_Present = invoke.uUS_Service_Present = 1;
         invoke.uUS_Service.Value = 1;
         return Encode(ENCODE_c_FACILITY_MO, *r);
     },
     {{"gsm_old.localValue", "118"}, {"gsm_ss.uUS_Service", "1"}, {"gsm_ss.uUS_Required", "0"}}},
    {"built: START DTMF for the key 5", "03352c35",
     [] {
         auto r = Zeroed<c_START_DTMF>();
         r->KeypadFacility = '5';
         return Encode(ENCODE_c_START_DTMF, *r);
     },
     {{"gsm_a.dtap.keypad_information", "'5'"}}},
    {"built: MODIFY to data, reverse direction", "0317020160a3",
     [] {
         auto r = Zeroed<c_MODIFY>();
         // The value 01 60 goes out behind its length 02 without an IEI, unlike the bearer
         // capability of SETUP with its 04.
         SetString(r->BearerCap, "0160");
         r->RvrsCallSetupDir_Present = 1;
         // An IE without a value: the flag alone makes the octet a3.
         return Encode(ENCODE_c_MODIFY, *r);
     },
     {{"gsm_a.dtap.msg_cc_type", "0x17"}, {"gsm_a.dtap.itc", "0x01"}, {"gsm_a.dtap.elem_id", "0xa3"}}},
    {"built: MODIFY COMPLETE", "031f020160",
     [] {
         auto r = Zeroed<c_MODIFY_COMPLETE>();
         SetString(r->BearerCap, "0160");
         return Encode(ENCODE_c_MODIFY_COMPLETE, *r);
     },
     {{"gsm_a.dtap.msg_cc_type", "0x1f"}}},
    {"built: MODIFY REJECT", "031302016002e0e1",
     [] {
         auto r = Zeroed<c_MODIFY_REJECT>();
         SetString(r->BearerCap, "0160");
         SetString(r->Cause, "e0e1");
         return Encode(ENCODE_c_MODIFY_REJECT, *r);
     },
     {{"gsm_a.dtap.cause", "0x61"}}},
    {"built: STATUS with auxiliary states", "033d02e0e106240101",
     [] {
         auto r = Zeroed<c_STATUS>();
         SetString(r->Cause, "e0e1");
         // Goes out as the single octet 06 with neither IEI nor length, while AuxState gets 24 01
         // in front.
         r->CallState = 6;
         r->AuxState_Present = 1;
         r->AuxState = 1;
         return Encode(ENCODE_c_STATUS, *r);
     },
     {{"gsm_a.dtap.call_state", "6"}, {"gsm_a.dtap.multi_party_auxiliary_state", "1"}}},
    {"built: USER INFORMATION with more data", "0310020001a0",
     [] {
         auto r = Zeroed<c_USER_INFO>();
         // The first octet, 00, is the protocol discriminator of the IE, so tshark shows only 01
         // as data.
         SetString(r->UserUser, "0001");
         r->MoreData_Present = 1;
         return Encode(ENCODE_c_USER_INFO, *r);
     },
     {{"gsm_a.dtap.data", "01"}, {"gsm_a.dtap.elem_id", "0xa0"}}},
};

TEST(CodCcUplink, RecordsOfRealMessagesGiveTheirOctetsAndTsharkReadsThem)
{
    std::vector<PeerCheck> checks;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        const Encoded ours = row.encode();
        Encoded expected = Octets(row.hex);
        // A failed encoder gives an empty vector, so it stops the test here.
        ASSERT_EQ(ours.size(), expected.size());
        // The mask clears the top two bits and leaves the type: 0x81 becomes 0x01 and 0xAA becomes
        // 0x2A.
        expected[1] &= 0x3F;  // the send sequence number is CC's, written 0 here
        EXPECT_EQ(ours, expected);
        checks.push_back({row.what, Gsmtap::DtapUplink, ours, row.tshark});
    }
    ExpectTsharkReadsTheSame(checks);
}

TEST(CodCcUplink, FailsOnMembersItCannotWrite)
{
    auto setup = Zeroed<c_SETUP_MO>();
    // 120 bits claimed where the member holds 112: the encoder must refuse the count rather than
    // read past the value.
    setup->BearerCap1.usedBits = 15 * 8;  // beyond its 14 octets
    long result = 0;
    EXPECT_TRUE(Encode(ENCODE_c_SETUP_MO, *setup, &result).empty());
    EXPECT_EQ(result, COD_ERR_MISMATCH);
    EXPECT_NE(std::string(sx_test::LastTraceText()).find("Error encoding subfield BearerCap1"), std::string::npos);

    auto facility = Zeroed<c_FACILITY_MO>();  // no component to write
    EXPECT_TRUE(Encode(ENCODE_c_FACILITY_MO, *facility, &result).empty());
    EXPECT_EQ(result, COD_ERR_MISMATCH);
    EXPECT_NE(std::string(sx_test::LastTraceText()).find("Error encoding subfield Facility"), std::string::npos);
}

// SETUP with every IE at its largest, and three call deflections in its facility, still fits
// the buffer size the header promises (ASan watches it).
TEST(CodCcUplink, LargestSetupFitsItsBuffer)
{
    auto r = Zeroed<c_SETUP_MO>();
    // CLIRSuppress is left out on purpose: set together with CLIRInvoc it would make both IEs
    // vanish and the message shorter.
    for (auto* flag : {&r->BearerCap2_Present, &r->Facility_Present, &r->CallingPartySubAdd_Present,
                       &r->CalledPartySubAdd_Present, &r->LLCRepeatInd_Present, &r->LLC1_Present,
                       &r->HLCRepeatInd_Present, &r->HLC1_Present, &r->UserUser_Present, &r->SSVersion_Present,
                       &r->CLIRInvoc_Present, &r->CCCap_Present, &r->SI_Present, &r->SupportedCodecs_Present}) {
        *flag = 1;
    }
    // Only the size matters here, so the value octets stay zero and usedBits claims the full
    // array.
    auto fill = [](auto& string) { string.usedBits = 8 * sizeof string.value; };
    fill(r->BearerCap1), fill(r->BearerCap2), fill(r->CallingPartySubAdd), fill(r->CalledPartyBCD);
    fill(r->CalledPartySubAdd), fill(r->LLC1), fill(r->LLC2), fill(r->HLC1), fill(r->HLC2), fill(r->UserUser);
    fill(r->SSVersion), fill(r->SupportedCodecs);
    r->Facility.Invoke.items = 3;
    for (auto& invoke : r->Facility.Invoke.data) {
        invoke.Operation_Code = 117;
        invoke.Linked_ID_Present = invoke.deflectedToNber_Present = invoke.deflectedToSubAdd_Present = 1;
        fill(invoke.deflectedToNber.Value), fill(invoke.deflectedToSubAdd.Value);
    }
    const Encoded ours = Encode(ENCODE_c_SETUP_MO, *r);
    // A failed Encode returns an empty vector, which would pass the upper bound; the lower bound
    // rules that out and shows that the large IEs were really written.
    EXPECT_GT(ours.size(), 700u);
    EXPECT_LE(ours.size(), static_cast<size_t>(COD_CC_UL_MAX_OCTETS));
}

}  // namespace
