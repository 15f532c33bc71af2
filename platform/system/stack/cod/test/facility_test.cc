// The Facility IE contents: the components call control receives, with the bounds of their
// records, and those the mobile sends (TS 24.080 3.6; octets built from its ASN.1 module).
#include "cod_facility.h"
#include "test_octets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct Facility {
    std::unique_ptr<c_Facility_IE> ie = std::make_unique<c_Facility_IE>();
    // The bits consumed; the IE is accepted by its message only when that is all of it.
    long Decode(const std::vector<UINT8>& contents)
    {
        std::memset(ie.get(), 0, sizeof *ie);
        return DECODE_c_Facility_IE(contents.data(), 0, ie.get(), BitsOf(contents));
    }
    bool Accepts(const char* hex)
    {
        const auto contents = Octets(hex);
        return Decode(contents) == BitsOf(contents);
    }
    const c_Facility_IE_Invoke_data& Invoke(int i) const { return ie->Invoke.data[i]; }
};

TEST(CodFacility, NotifySsWithOnlyCallWaiting)
{
    Facility f;
    ASSERT_TRUE(f.Accepts("a10a020101020110 3002 8e00"));
    EXPECT_EQ(f.ie->Invoke.items, 1);
    const auto& invoke = f.Invoke(0);
    EXPECT_EQ(invoke.Invoke_ID, 1);
    EXPECT_EQ(invoke.Operation_Code, 16);
    EXPECT_EQ(invoke.callIsWaiting_Ind_Present, 1);
    EXPECT_EQ(invoke.callIsWaiting_Ind, 0x8E00);
    EXPECT_EQ(invoke.ss_Code_Present + invoke.callOnHold_Ind_Present + invoke.mpty_Ind_Present +
                  invoke.ect_Indicator_Present + invoke.nameIndicator_Present + invoke.Linked_ID_Present,
              0);
    EXPECT_EQ(f.ie->ReturnErr_Present + f.ie->ReturnRes_Present + f.ie->Reject_Present + f.ie->Ie_Manda_Error_Present,
              0);
}

TEST(CodFacility, LengthFormsAndEndOfContents)
{
    const char* const kForms[] = {
        "a1810a020101020110 3002 8e00",              // component length in the long form
        "a180020101020110 3080 8e00 0000 0000",      // indefinite lengths with end-of-contents
        "a10d 020101 800103 020110 3002 8e00",       // with a linked invoke identifier
    };
    for (const char* hex : kForms) {
        SCOPED_TRACE(hex);
        Facility f;
        ASSERT_TRUE(f.Accepts(hex));
        EXPECT_EQ(f.Invoke(0).callIsWaiting_Ind_Present, 1);
    }
    Facility f;
    ASSERT_TRUE(f.Accepts("a180020101020110 3080 8e00 0000 0000"));
    EXPECT_EQ(f.Invoke(0).Component_Len.Nb, COD_BER_INDEFINITE);
}

TEST(CodFacility, TwoInvokesHoldThenMultiparty)
{
    Facility f;
    ASSERT_TRUE(f.Accepts("a10e 020101 020110 3006 810142 8f0101" "a10d 020102 020110 3005 810151 9000"));
    ASSERT_EQ(f.ie->Invoke.items, 2);
    EXPECT_EQ(f.Invoke(0).ss_Code.Value, 0x42);
    EXPECT_EQ(f.Invoke(0).callOnHold_Ind.Value, 1);
    EXPECT_EQ(f.Invoke(0).mpty_Ind_Present, 0);
    EXPECT_EQ(f.Invoke(1).Invoke_ID, 2);
    EXPECT_EQ(f.Invoke(1).ss_Code.Value, 0x51);
    EXPECT_EQ(f.Invoke(1).mpty_Ind_Present, 1);
    EXPECT_EQ(f.Invoke(1).callOnHold_Ind_Present, 0);
}

TEST(CodFacility, AnswersToTheMobilesRequests)
{
    Facility f;
    ASSERT_TRUE(f.Accepts("a306 020105 02017e"));  // return error to build MPTY, definite lengths
    EXPECT_EQ(f.ie->ReturnErr_Present, 1);
    EXPECT_EQ(f.ie->ReturnErr.Invoke_ID, 5);
    EXPECT_EQ(f.ie->ReturnErr.Error_Code, 0x7E);

    ASSERT_TRUE(f.Accepts("a405 0500 810102"));  // reject with a NULL invoke identifier
    EXPECT_EQ(f.ie->Reject_Present, 1);
    EXPECT_EQ(f.ie->Reject.Invoke_ID_Present, 0);
    EXPECT_EQ(f.ie->Reject.Problem_Code_Tag, 0x81);
    EXPECT_EQ(f.ie->Reject.Problem_Code, 2);

    ASSERT_TRUE(f.Accepts("a203 020105"));  // return result with the invoke identifier only
    EXPECT_EQ(f.ie->ReturnRes_Present, 1);
    EXPECT_EQ(f.ie->ReturnRes.Operation_Code_Present, 0);

    ASSERT_TRUE(f.Accepts("a208 020105 3003 02017b"));  // hold MPTY acknowledged
    EXPECT_EQ(f.ie->ReturnRes.Operation_Code, 123);
}

TEST(CodFacility, UnknownContentsAreRefusedByTheirLength)
{
    const char* const kRefused[] = {
        "a208 020105 3003 020176",                  // return result for user-to-user service
        "a208 020105 3003 020175",                  // ... for call deflection
        "a108 020101 02017f 3000",                  // an operation this decoder does not know
        "a105 0401 ff",                             // an invoke without invoke identifier
        "a50300",                                   // no component at all
        "a10a020101020110 3002 8e00 ff",            // a stray octet after the component
    };
    for (const char* hex : kRefused) {
        SCOPED_TRACE(hex);
        Facility f;
        EXPECT_FALSE(f.Accepts(hex));
    }
    Facility f;
    EXPECT_EQ(f.Decode(Octets("a50300")), 0);
    EXPECT_EQ(f.ie->Ie_Manda_Error_Present, 1);
    EXPECT_EQ(f.Decode(Octets("a108 020101 02017f 3000")), 5 * 8);  // up to the operation
    EXPECT_EQ(f.Invoke(0).Op_Code_Error_Present, 1);
}

TEST(CodFacility, EmptyIeOnlyMarksTheError)
{
    Facility f;
    EXPECT_EQ(f.Decode({}), 0);
    EXPECT_EQ(f.ie->Ie_Manda_Error_Present, 1);
    EXPECT_EQ(f.ie->Invoke.items, 0);
}

TEST(CodFacility, NameIndicatorWithAndWithoutTheCallingNameLevel)
{
    // callingName [0] namePresentationAllowed [0] { dcs 0x0F, 5 characters, "hello" }, as
    // TS 24.080 has it, then the same name set directly under the name indicator.
    const char* const kForms[] = {
        "a11a 020101 020110 3012 810119 b40d a00b a009 80010f 810105 8205e8329bfd06",
        "a118 020101 020110 3010 810119 b40b a009 80010f 810105 8205e8329bfd06",
    };
    for (const char* hex : kForms) {
        SCOPED_TRACE(hex);
        Facility f;
        ASSERT_TRUE(f.Accepts(hex));
        const auto& name = f.Invoke(0).nameIndicator;
        EXPECT_EQ(f.Invoke(0).nameIndicator_Present, 1);
        EXPECT_EQ(name.NamePres_Present, 1);
        EXPECT_EQ(name.NamePres.LenInChar.Value, 5);
        EXPECT_EQ(name.NamePres.NameString.Length, 5);
        EXPECT_EQ(name.NamePres.NameString.Value.usedBits, 40);
        EXPECT_EQ(name.NamePres.NameString.Value.value[4], 0x06);
    }
    Facility f;
    EXPECT_FALSE(f.Accepts("a118 020101 020110 3010 810119 b40b a009 800148 810105 8205e8329bfd06"));  // UCS2
}

// Records hold 8 octets of a party number, subaddress or name and 2 of a charging element.
TEST(CodFacility, ValuesLongerThanTheirRecordsAreRefusedOrCut)
{
    Facility f;
    // ECT indicator, alerting, presentation allowed address with a 4-octet number.
    ASSERT_TRUE(f.Accepts("a118 020101 020110 3010 b30e 800101 a109 a007 8005 9121436587"));
    const auto& party = f.Invoke(0).ect_Indicator.rdn.PresAllowAdd;
    EXPECT_EQ(f.Invoke(0).ect_Indicator.rdn.PresAllowAdd_Present, 1);
    EXPECT_EQ(party.PartyNb.Value.usedBits, 40);
    EXPECT_EQ(party.PartyNb.Value.value[4], 0x87);
    // The same with 9 octets of number, and with 9 octets of subaddress: refused.
    EXPECT_EQ(f.Decode(Octets("a11c 020101 020110 3014 b312 800101 a10d a00b 8009 911111111111111111")), -1);
    EXPECT_EQ(
        f.Decode(Octets("a11f 020101 020110 3017 b315 800101 a110 a00e 8001 91 8109 a01111111111111111")),
        -1);
    // A name of 9 octets is cut to the 8 the record holds; its length stays as received.
    ASSERT_TRUE(f.Accepts("a11c 020101 020110 3014 810119 b40f a00d 80010f 81010a 8209 414243444546474849"));
    EXPECT_EQ(f.Invoke(0).nameIndicator.NamePres.NameString.Length, 9);
    EXPECT_EQ(f.Invoke(0).nameIndicator.NamePres.NameString.Value.usedBits, 64);
    EXPECT_EQ(f.Invoke(0).nameIndicator.NamePres.NameString.Value.value[7], 0x48);

    // forwardChargeAdvice: e1 of one octet, e2 of two; then e3 of three octets is refused.
    ASSERT_TRUE(f.Accepts("a115 020101 02017d 300d 800171 a108 81010a 820201f4"));
    const auto& charging = f.Invoke(0).chargingInfo;
    EXPECT_EQ(f.Invoke(0).chargingInfo_Present, 1);
    EXPECT_EQ(f.Invoke(0).ss_Code.Value, 0x71);
    EXPECT_EQ(charging.e1.Value.items, 1);
    EXPECT_EQ(charging.e1.Value.data[0], 0x0A);
    EXPECT_EQ(charging.e2.Length, 2);
    EXPECT_EQ(charging.e2.Value.data[1], 0xF4);
    EXPECT_EQ(charging.e3_Present, 0);
    EXPECT_EQ(f.Decode(Octets("a116 020101 02017d 300e 800171 a109 81010a 83030101f4")), -1);
}

// ---- The mobile's side --------------------------------------------------------------------

std::vector<UINT8> Encode(const c_Facility_IE_MO& record, long* result = nullptr)
{
    UINT8 buffer[COD_FACILITY_MO_MAX_OCTETS];
    std::memset(buffer, 0xA5, sizeof buffer);
    const long bits = ENCODE_c_Facility_IE_MO(buffer, 0, &record);
    if (result != nullptr) *result = bits;
    return bits < 0 ? std::vector<UINT8>{} : std::vector<UINT8>(buffer, buffer + bits / 8);
}

c_Facility_IE_MO Invoke(UINT8 id, UINT8 operation)
{
    c_Facility_IE_MO r;
    std::memset(&r, 0, sizeof r);
    r.Invoke.items = 1;
    r.Invoke.data[0].Invoke_ID = id;
    r.Invoke.data[0].Operation_Code = operation;
    return r;
}

TEST(CodFacility, EncodesTheMobilesInvokes)
{
    EXPECT_EQ(Encode(Invoke(3, 124)), Octets("a106 020103 02017c"));  // build MPTY

    auto deflection = Invoke(2, 117);
    deflection.Invoke.data[0].deflectedToNber_Present = 1;
    SetString(deflection.Invoke.data[0].deflectedToNber.Value, "8121f3");
    EXPECT_EQ(Encode(deflection), Octets("a180 020102 020175 3080 80038121f3 0000 0000"));
    deflection.Invoke.data[0].deflectedToSubAdd_Present = 1;
    SetString(deflection.Invoke.data[0].deflectedToSubAdd.Value, "a050");
    EXPECT_EQ(Encode(deflection), Octets("a180 020102 020175 3080 80038121f3 8102a050 0000 0000"));
    // A number of 20 octets (38 digits) is written whole, not cut to a shorter record.
    SetString(deflection.Invoke.data[0].deflectedToNber.Value, "91214365870921436587092143658709214365f7");
    EXPECT_EQ(Encode(deflection), Octets("a180 020102 020175 3080 801491214365870921436587092143658709214365f7 "
                                         "8102a050 0000 0000"));

    auto uus = Invoke(4, 118);
    uus.Invoke.data[0].uUS_Service_Present = uus.Invoke.data[0].uUS_Required_Present = 1;
    uus.Invoke.data[0].uUS_Service.Value = 1;
    uus.Invoke.data[0].uUS_Required.Value = 0xFF;
    EXPECT_EQ(Encode(uus), Octets("a180 020104 020176 3080 800101 8101ff 0000 0000"));

    auto transfer = Invoke(5, 126);
    transfer.Invoke.data[0].Linked_ID_Present = 1;
    transfer.Invoke.data[0].Linked_ID = 9;
    EXPECT_EQ(Encode(transfer), Octets("a180 020105 800109 02017e 0000"));
}

TEST(CodFacility, EncodesTheMobilesAnswers)
{
    c_Facility_IE_MO r;
    std::memset(&r, 0, sizeof r);
    r.ReturnErr_Present = 1;
    auto& e = r.ReturnErr;
    e.Component_Len_Present = e.Invoke_ID_Present = e.Error_Len_Present = e.Error_Code_Present = 1;
    e.end2_Present = e.end3_Present = 1;
    e.Invoke_ID = 7;
    e.Error_Code = 0x15;
    const auto error = Encode(r);
    EXPECT_EQ(error, Octets("a380 020107 0280 15 0000 0000"));
    Facility f;  // the form our decoder reads back
    ASSERT_EQ(f.Decode(error), BitsOf(error));
    EXPECT_EQ(f.ie->ReturnErr.Error_Code, 0x15);

    std::memset(&r, 0, sizeof r);
    r.ReturnRes_Present = 1;
    r.ReturnRes.Invoke_ID = 8;
    EXPECT_EQ(Encode(r), Octets("a280 020108 0000"));
    r.ReturnRes.Sequence_Len_Present = r.ReturnRes.Operation_Code_Present = 1;
    r.ReturnRes.Operation_Code = 125;
    EXPECT_EQ(Encode(r), Octets("a280 020108 3080 02017d 0000 0000"));
}

TEST(CodFacility, RefusesWhatItCannotWrite)
{
    struct Case {
        const char* what;
        c_Facility_IE_MO record;
    };
    auto uusWithoutRequired = Invoke(1, 118);
    uusWithoutRequired.Invoke.data[0].uUS_Service_Present = 1;
    auto deflectionWithoutNumber = Invoke(1, 117);
    auto numberTooLong = Invoke(1, 117);
    numberTooLong.Invoke.data[0].deflectedToNber_Present = 1;
    numberTooLong.Invoke.data[0].deflectedToNber.Value.usedBits = 21 * 8;
    auto fourInvokes = Invoke(1, 126);
    fourInvokes.Invoke.items = 4;
    c_Facility_IE_MO nothing;
    std::memset(&nothing, 0, sizeof nothing);
    auto incompleteError = nothing;
    incompleteError.ReturnErr_Present = 1;
    const Case kCases[] = {
        {"unsupported operation", Invoke(1, 16)},
        {"user-to-user without uUS-Required", uusWithoutRequired},
        {"call deflection without number", deflectionWithoutNumber},
        {"number longer than its record", numberTooLong},
        {"more invokes than the record holds", fourInvokes},
        {"nothing to write", nothing},
        {"return error with elements missing", incompleteError},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        long result = 0;
        Encode(c.record, &result);
        EXPECT_EQ(result, -1);
    }
}

}  // namespace
