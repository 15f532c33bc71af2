// Call-control messages: real ones from the network through the CC dispatcher and the
// mobile's own through the encoders (their sources in the rows), read against tshark; the
// cases the decoders refuse or pass over.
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

// Keeps one record on the heap for a whole test. A reference taken into data stays valid across
// Decode calls, but each call replaces what it shows, so expectations on one message must come
// before the next Decode.
struct CcDl {
    std::unique_ptr<TccDl_Data> data = std::make_unique<TccDl_Data>();
    long Decode(const std::vector<UINT8>& message)
    {
        // The record starts from 0xA5 in each octet, not from zero: a presence flag or TI the
        // decoder forgets to write then fails its expectation, where a zeroed record would hide it
        // and a reused one would show the previous message.
        std::memset(data.get(), 0xA5, sizeof *data);
        return cc_SetDecode_ccDl(message.data(), data.get(), BitsOf(message));
    }
    long Decode(const char* hex) { return Decode(Octets(hex)); }
};

// Works for any record with TI_Flag and TI_Value. A first octet of 0x83 gives flag 1 and value 0;
// 0xF3 gives 1 and 7, the value being bits 5 to 7.
template <typename M>
Fields Ti(const M& m)
{
    return {{"gsm_a.dtap.ti_flag", Join({m.TI_Flag})}, {"gsm_a.dtap.tio", Join({m.TI_Value})}};
}

Fields operator+(Fields a, const Fields& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Cause IE value (10.5.4.11): coding standard, location, cause value.
Fields CauseFields(const UINT8* cause)
{
    // For e0 90, (0xE0 >> 5) & 3 is 3, the location is 0 and the cause 0x90 & 0x7F is 0x10. The
    // masks drop the extension bit at the top of both octets, which must not reach the comparison.
    return {{"gsm_a.dtap.coding_standard", Join({(cause[0] >> 5) & 3})},
            {"gsm_a.dtap.location", Hex(cause[0] & 0x0F, 2)},
            {"gsm_a.dtap.cause", Hex(cause[1] & 0x7F, 2)}};
}

// Progress indicator value (10.5.4.21).
Fields ProgressFields(const UINT8* progress)
{
    // Same split as the cause, but here the coding standard goes through Hex and the description
    // through Join, since each value must be written the way tshark writes that field. For e2 a0
    // they are 3, 2 and 32.
    return {{"gsm_a.dtap.coding_standard", Hex((progress[0] >> 5) & 3, 2)},
            {"gsm_a.dtap.location", Hex(progress[0] & 0x0F, 2)},
            {"gsm_a.dtap.progress_description", Join({progress[1] & 0x7F})}};
}

struct Row {
    const char* what;
    const char* hex;
    TccDl_Type type;
    // Called on the record just decoded; the fields are computed from it, so tshark's reading is
    // held against the decoder's own. It may also carry expectations on presence flags.
    std::function<Fields(const TccDl_Data&)> ours;
};

const Row kRows[] = {
    {"CCS-002 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_call.c:288", "8301", ID_ccDl_ALERTING_MT,
     [](const TccDl_Data& d) { return Ti(d.Data.fld_c_ALERTING_MT); }},
    {"CCS-003 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_call.c:281", "8302", ID_ccDl_CALL_PROCEEDING,
     [](const TccDl_Data& d) { return Ti(d.Data.fld_c_CALL_PROCEEDING); }},
    {"CCS-004 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:114", "83071e02e281", ID_ccDl_CONNECT_MT,
     [](const TccDl_Data& d) {
         const c_CONNECT_MT& m = d.Data.fld_c_CONNECT_MT;
         EXPECT_EQ(m.ProgressInd_Present, 1);
         return Ti(m) + ProgressFields(m.ProgressInd);
     }},
    {"CCS-005 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_call.c:292", "8307", ID_ccDl_CONNECT_MT,
     [](const TccDl_Data& d) { return Ti(d.Data.fld_c_CONNECT_MT); }},
    {"CCS-008 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:117", "830302e2a0", ID_ccDl_PROGRESS,
     [](const TccDl_Data& d) { return Ti(d.Data.fld_c_PROGRESS) + ProgressFields(d.Data.fld_c_PROGRESS.ProgressInd); }},
    {"CCS-009 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:118", "832d0802e090", ID_ccDl_RELEASE_MT,
     [](const TccDl_Data& d) {
         EXPECT_EQ(d.Data.fld_c_RELEASE_MT.SecondCause_Present, 0);
         return Ti(d.Data.fld_c_RELEASE_MT) + CauseFields(d.Data.fld_c_RELEASE_MT.Cause.value);
     }},
    {"CCS-010 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_call.c:310", "832d", ID_ccDl_RELEASE_MT,
     [](const TccDl_Data& d) {
         EXPECT_EQ(d.Data.fld_c_RELEASE_MT.Cause_Present, 0);
         return Ti(d.Data.fld_c_RELEASE_MT);
     }},
    {"CCS-012 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_call.c:570", "032d0802e1af", ID_ccDl_RELEASE_MT,
     [](const TccDl_Data& d) { return Ti(d.Data.fld_c_RELEASE_MT) + CauseFields(d.Data.fld_c_RELEASE_MT.Cause.value); }},
    {"CCS-014 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:120", "03050401a05c0811833306000000f0", ID_ccDl_SETUP_MT,
     [](const TccDl_Data& d) {
         const c_SETUP_MT& m = d.Data.fld_c_SETUP_MT;
         EXPECT_EQ(m.BearerCap1_Present, 1);
         // One sum checks three flags: with the 0xA5 filling, a flag left unwritten makes it
         // nonzero.
         EXPECT_EQ(m.BearerCap2_Present + m.BCRepeatInd_Present + m.Facility_Present, 0);
         // The value is 11 83 33 06 00 00 00 f0. The top bit of 0x11 is clear, so 0x83 is the
         // octet with presentation (0) and screening (3), and the digits begin at index 2: 64 / 8
         // - 2 leaves six octets. A number without that second octet would need other offsets.
         const UINT8* calling = m.CallingPartyBCD.value;
         return Ti(m) + Fields{{"gsm_a.dtap.radio_channel_requirement", Join({(m.BearerCap1.value[0] >> 5) & 3})},
                               {"gsm_a.dtap.type_of_number", Hex((calling[0] >> 4) & 7, 2)},
                               {"gsm_a.dtap.numbering_plan_id", Hex(calling[0] & 0x0F, 2)},
                               {"gsm_a.dtap.present_ind", Hex((calling[1] >> 5) & 3, 2)},
                               {"gsm_a.dtap.screening_ind", Hex(calling[1] & 3, 2)},
                               {"gsm_a.dtap.clg_party_bcd_num",
                                BcdDigits(calling + 2, m.CallingPartyBCD.usedBits / 8 - 2)}};
     }},
};

TEST(CodCcDownlink, DecodesRealMessagesToTheFieldsTsharkReads)
{
    CcDl cc;
    std::vector<PeerCheck> checks;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        const auto octets = Octets(row.hex);
        ASSERT_EQ(cc.Decode(octets), BitsOf(octets));
        ASSERT_EQ(cc.data->Type, row.type);
        // ours has to run inside the loop because the next Decode overwrites the record; tshark is
        // asked once, after the loop, with the rows collected.
        checks.push_back({row.what, Gsmtap::Dtap, octets, row.ours(*cc.data)});
    }
    ExpectTsharkReadsTheSame(checks);
}

TEST(CodCcDownlink, MessagesOutsideTheSetAreNotDecoded)
{
    // Two ways to fall outside: another protocol in the low half of octet 1 (0xB, 0x9), or 0x3
    // with a type that is not in the set. In the last row 0x45 is 0x25 with 0x40 added, and the
    // decoder must not mask that bit away.
    const char* const kOthers[] = {
        "030f",                          // CCS-006 CONNECT ACKNOWLEDGE: by type alone
        "8b2a1c08a306020105020124",      // CCS-019 SS RELEASE COMPLETE
        "8b3a27",                        // CCS-040 SS FACILITY, cut
        "0904",                          // CPR-001 CP-ACK
        "034502e090",                    // DISCONNECT with bit 7 of its type set
    };
    CcDl cc;
    for (const char* hex : kOthers) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(cc.Decode(hex), COD_ERR_NOT_IN_SET);
        EXPECT_EQ(cc.data->Type, ID_ccDl_Unrecognized);
    }
}

struct EdgeCase {
    const char* what;
    const char* hex;
    long result;
};

// The repeat indicator rows mirror each other. For bearer capabilities the indicator is the
// conditional IE: missing with two of them, unexpected with one. For the LLC the second LLC is the
// conditional one: unexpected without the indicator, missing with it. Both indicators are coded
// d1, so position tells them apart, before the first 04 or after the bearer capability. Positive
// results are whole messages in bits: nine octets give 72.
const EdgeCase kEdgeCases[] = {
    {"DISCONNECT whose cause has length 1", "032501e0", COD_ERR_IE_LENGTH},
    {"DISCONNECT without its cause", "0325", COD_ERR_TOO_SHORT},
    {"SETUP with two bearer capabilities and no repeat indicator", "03050401a00401a0", COD_ERR_MISSING_COND_IE},
    {"SETUP with a repeat indicator and one bearer capability", "0305d10401a0", COD_ERR_UNEXPECTED_COND_IE},
    {"SETUP with both bearer capabilities and their repeat indicator", "0305d10401a00401a0", 72},
    {"SETUP with a second LLC and no LLC repeat indicator", "03057c01007c0100", COD_ERR_UNEXPECTED_COND_IE},
    {"SETUP with an LLC repeat indicator and one LLC", "03050401a0d17c0100", COD_ERR_MISSING_COND_IE},
    {"STATUS with auxiliary states of length 2", "033d02e0e10624020000", COD_ERR_IE_LENGTH},
    {"STATUS with auxiliary states", "033d02e0e106240100", 72},
    {"FACILITY whose IE holds no recognised component", "033a03a50300", COD_ERR_TOO_SHORT},
    {"FACILITY of length 0", "033a00", 24},
    {"START DTMF ACKNOWLEDGE for key 5", "03362c35", 32},
    {"START DTMF ACKNOWLEDGE without the keypad IEI", "03362d35", COD_ERR_TOO_SHORT},
    {"an unknown IE 0x0E in the way", "03010e00", COD_ERR_UNSKIPPABLE_IE},
    {"an unknown TLV of a later release is passed over", "830140011e02e281", 64},
};

TEST(CodCcDownlink, BoundsConditionsAndRefusedIes)
{
    CcDl cc;
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cc.Decode(c.hex), c.result);
    }
}

TEST(CodCcDownlink, RefusedFacilityIsDroppedFromDisconnectButFailsFacility)
{
    CcDl cc;
    ASSERT_EQ(cc.Decode("033a03a50300"), COD_ERR_TOO_SHORT);
    EXPECT_NE(std::string(sx_test::LastTraceText()).find("Error decoding subfield Facility"), std::string::npos);

    // The IE 1c 03 a5 03 00 is stepped over by its own length, so 7e 02 00 01 behind it is still
    // found and all 14 octets count as read.
    ASSERT_EQ(cc.Decode("832502e0901c03a503007e020001"), 14 * 8);  // the DISCONNECT goes on without it
    const c_DISCONNECT_MT& m = cc.data->Data.fld_c_DISCONNECT_MT;
    EXPECT_EQ(m.Facility_Present, 0);
    EXPECT_EQ(m.UserUser_Present, 1);
    EXPECT_EQ(m.TI_Flag, 1);

    ASSERT_EQ(cc.Decode("033a00"), 24);  // an empty facility is accepted, marked
    EXPECT_EQ(cc.data->Data.fld_c_FACILITY.Facility.Ie_Manda_Error_Present, 1);
}

TEST(CodCcDownlink, RepeatedIesFillTheirMembersInOrder)
{
    CcDl cc;
    // Both causes carry the same IEI 08; only their order decides which member they fill. The
    // values are kept raw, so 0x90 still has the extension bit that CauseFields masks off.
    ASSERT_GT(cc.Decode("832d 0802e090 0802e1af 1c0ca10a020101020110 3002 8e00"), 0);
    const c_RELEASE_MT& m = cc.data->Data.fld_c_RELEASE_MT;
    EXPECT_EQ(m.Cause.value[1], 0x90);
    EXPECT_EQ(m.SecondCause.value[1], 0xAF);
    ASSERT_EQ(m.Facility_Present, 1);
    EXPECT_EQ(m.Facility.Invoke.data[0].callIsWaiting_Ind_Present, 1);
    // A facility IE whose length cuts its component is refused, the message goes on.
    ASSERT_EQ(cc.Decode("832d 0802e090 1c06a10a02010102 7e020001"), 18 * 8);
    EXPECT_EQ(cc.data->Data.fld_c_RELEASE_MT.Facility_Present, 0);
    EXPECT_EQ(cc.data->Data.fld_c_RELEASE_MT.UserUser_Present, 1);
}

TEST(CodCcDownlink, TransactionIdentifierOnlyOnSuccess)
{
    CcDl cc;
    ASSERT_EQ(cc.Decode("f32502e090"), 40);
    EXPECT_EQ(cc.data->Data.fld_c_DISCONNECT_MT.TI_Flag, 1);
    EXPECT_EQ(cc.data->Data.fld_c_DISCONNECT_MT.TI_Value, 7);
    // The length error leaves TI_Value 0, neither the 7 of the octet nor the 0xA5 filling: the
    // record was cleared, but the TI is not filled in for a failed message.
    ASSERT_EQ(cc.Decode("f32501e0"), COD_ERR_IE_LENGTH);
    EXPECT_EQ(cc.data->Data.fld_c_DISCONNECT_MT.TI_Value, 0);
}

TEST(CodCcDownlink, TheCcGroupClearsOnlyTheMembersOfTheCcSet)
{
    TccDl_Data cc;
    for (INT32 type = 0; type <= 21; ++type) {
        SCOPED_TRACE(type);
        // Covers Type as well, so Type has to be set after it.
        std::memset(&cc, 0xA5, sizeof cc);
        cc.Type = static_cast<TccDl_Type>(type);
        // Relies on the CC types lying together in the enumeration, so the two ends are enough to
        // tell them from the others.
        const bool ours = type >= ID_ccDl_ALERTING_MT && type <= ID_ccDl_USER_INFO;
        EXPECT_EQ(GROUP_cc_SETPRESENT_TccDl_Data(&cc), ours ? 1 : 0);
        // NOTIFY's record is its three octets: the octet after it is not the group's to clear.
        if (type == ID_ccDl_NOTIFY) {
            const UINT8 zero[3] = {};
            EXPECT_EQ(std::memcmp(&cc.Data, zero, 3), 0);
            EXPECT_EQ(reinterpret_cast<const UINT8*>(&cc.Data)[3], 0xA5);
        }
        if (!ours) { EXPECT_EQ(reinterpret_cast<const UINT8*>(&cc.Data)[0], 0xA5); }
    }
    TCcch_Data ccch{};
    TDchD_Data dchd{};
    TmmDl_Data mm{};
    ccch.Type = ID_Ccch_IMM_ASS;
    dchd.Type = ID_DchD_ASS_CMD;
    mm.Type = ID_mmDl_ATTACH_ACCEPT;
    EXPECT_EQ(GROUP_cc_SETPRESENT_TCcch_Data(&ccch), 0);
    EXPECT_EQ(GROUP_cc_SETPRESENT_TDchD_Data(&dchd), 0);
    EXPECT_EQ(GROUP_cc_SETPRESENT_TmmDl_Data(&mm), 0);
}

}  // namespace
