// The Facility IE components against libosmocore's gsm0480 coder, an independent BER
// implementation: the components it writes decode with ours, and the short definite form we
// write for the multiparty requests decodes with it.
#include "cod_facility.h"
#include "osmocom_octets.h"

#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm0480.h>
}

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Decoded {
    std::unique_ptr<c_Facility_IE> ie = std::make_unique<c_Facility_IE>();
    long bits = 0;
    long length = 0;
};

Decoded Decode(const std::vector<UINT8>& contents)
{
    Decoded d;
    std::memset(d.ie.get(), 0, sizeof *d.ie);
    d.length = static_cast<long>(8 * contents.size());
    d.bits = DECODE_c_Facility_IE(contents.data(), 0, d.ie.get(), d.length);
    return d;
}

TEST(CodFacilityLibosmocore, ReturnErrorAndRejectsItWritesDecodeWithOurs)
{
    const Decoded error = Decode(TakeOctets(gsm0480_gen_return_error(5, GSM0480_ERR_CODE_UNEXPECTED_DATA_VALUE)));
    ASSERT_EQ(error.bits, error.length);
    EXPECT_EQ(error.ie->ReturnErr_Present, 1);
    EXPECT_EQ(error.ie->ReturnErr.Invoke_ID, 5);
    EXPECT_EQ(error.ie->ReturnErr.Error_Code, GSM0480_ERR_CODE_UNEXPECTED_DATA_VALUE);

    const Decoded reject = Decode(TakeOctets(gsm0480_gen_reject(7, 0x81, 1)));
    ASSERT_EQ(reject.bits, reject.length);
    EXPECT_EQ(reject.ie->Reject.Invoke_ID, 7);
    EXPECT_EQ(reject.ie->Reject.Problem_Code_Tag, 0x81);
    EXPECT_EQ(reject.ie->Reject.Problem_Code, 1);

    const Decoded anonymous = Decode(TakeOctets(gsm0480_gen_reject(-1, 0x80, 2)));  // NULL invoke identifier
    ASSERT_EQ(anonymous.bits, anonymous.length);
    EXPECT_EQ(anonymous.ie->Reject.Invoke_ID_Present, 0);
    EXPECT_EQ(anonymous.ie->Reject.Problem_Code_Tag, 0x80);
}

// A notifySS carrying a calling name (CNAP), which libosmocore writes with the callingName
// level of the name indicator.
Decoded NotifyWithName(const char* name)
{
    msgb* message = gsm0480_create_notifySS(name);
    gsm0480_wrap_invoke(message, GSM0480_OP_CODE_NOTIFY_SS, 1);
    return Decode(TakeOctets(message));
}

TEST(CodFacilityLibosmocore, NotifySsWithACallingNameDecodesWithOurs)
{
    const Decoded d = NotifyWithName("hello");
    ASSERT_EQ(d.bits, d.length);
    const c_Facility_IE_Invoke_data& invoke = d.ie->Invoke.data[0];
    EXPECT_EQ(invoke.Operation_Code, GSM0480_OP_CODE_NOTIFY_SS);
    EXPECT_EQ(invoke.ss_Code.Value, 0x19);  // CNAP
    ASSERT_EQ(invoke.nameIndicator.NamePres_Present, 1);
    EXPECT_EQ(invoke.nameIndicator.NamePres.LenInChar.Value, 5);
    EXPECT_EQ(invoke.nameIndicator.NamePres.NameString.Value.usedBits, 5 * 8);
    EXPECT_EQ(invoke.nameIndicator.NamePres.NameString.Value.value[0], 0xE8);  // 'h' packed

    // Eleven characters pack into ten octets: the record keeps eight, the length says ten.
    const Decoded longer = NotifyWithName("hello world");
    ASSERT_EQ(longer.bits, longer.length);
    const auto& name = longer.ie->Invoke.data[0].nameIndicator.NamePres.NameString;
    EXPECT_EQ(name.Length, 10);
    EXPECT_EQ(name.Value.usedBits, 64);
}

TEST(CodFacilityLibosmocore, OurMultipartyRequestDecodesWithItsParser)
{
    c_Facility_IE_MO record;
    std::memset(&record, 0, sizeof record);
    record.Invoke.items = 1;
    record.Invoke.data[0].Invoke_ID = 3;
    record.Invoke.data[0].Operation_Code = GSM0480_OP_CODE_BUILD_MPTY;
    UINT8 contents[COD_FACILITY_MO_MAX_OCTETS];
    const long bits = ENCODE_c_Facility_IE_MO(contents, 0, &record);
    ASSERT_EQ(bits, 64);
    ss_request request;
    std::memset(&request, 0, sizeof request);
    // libosmocore reads the invoke and its operation but handles no multiparty operation
    // itself, which it reports as an error; the fields it read are what matters here.
    gsm0480_parse_facility_ie(contents, static_cast<uint16_t>(bits / 8), &request);
    EXPECT_EQ(request.invoke_id, 3);
    EXPECT_EQ(request.opcode, GSM0480_OP_CODE_BUILD_MPTY);
}

}  // namespace
