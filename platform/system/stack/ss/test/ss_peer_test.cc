// SS components against independent peers: libosmocore's gsm0480 coder writes components our
// decoder must read, and reads those we write; tshark's GSM MAP reader checks our long-form
// lengths, which libosmocore 1.7 neither writes nor reads (it puts lengths of 128 octets and
// more into one octet).
#include "ss_components.h"
#include "ss_rx_msg.h"
#include "osmocom_octets.h"
#include "test_octets.h"
#include "tshark_peer.h"

#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm0480.h>
#include <osmocom/gsm/gsm_utils.h>
}

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A transaction with the decoder run on it. The record lives on the heap, and its contents are
// valid until the next Decode on the same object.
struct Rx {
    std::unique_ptr<ss_RxTransaction_t> t = std::make_unique<ss_RxTransaction_t>();
    ss_RxMessageRoutingInfo_t Decode(const std::vector<UINT8>& message)
    {
        // Cleared before each message, so a field left from the previous one cannot satisfy a
        // check. The code and operation are then preset as if we had asked a phase 2 USSD
        // question, since results are read by what the transaction asked for.
        std::memset(t.get(), 0, sizeof *t);
        t->ss_Code = ss_USSD_V2;
        t->ss_Operation = ss_ProcessUnstructuredSSRequest;
        return ss_DecodeRxMsg(message.data(), static_cast<UINT32>(message.size()), t.get());
    }
    // The same place serves for the string of a return result and for that of an invoke from the
    // network, so the tests of answers, notifications and requests all read it here.
    const auto& Ussd() const
    {
        return t->rxMsgInfo.Component.returnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDRes;
    }
};

// The GSM 7-bit packing of text as libosmocore does it for USSD.
std::vector<UINT8> Packed(const std::string& text)
{
    // Seven bits a character: "*100#" is 35 bits and takes 5 octets, "Welcome" is 49 bits and
    // takes 7. The encoder reports the octets used through its last argument, and only those are
    // returned.
    UINT8 packed[GSM0480_USSD_OCTET_STRING_LEN + 1];
    int octets = 0;
    gsm_7bit_encode_n_ussd(packed, sizeof packed, text.c_str(), &octets);
    return std::vector<UINT8>(packed, packed + octets);
}

TEST(SsLibosmocore, UssdAnswersItWritesDecodeWithOurs)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // The long case is chosen to fill the string: 182 characters are 1274 bits, which need 160
    // octets (1280 bits), the length at which our decoder starts to cut.
    const Case kCases[] = {
        {"short answer", "Your balance is 10 EUR"},
        {"182 characters: a full 160-octet string", std::string(182, 'x')},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Rx rx;
        const auto r = rx.Decode(TakeOctets(gsm0480_create_ussd_resp(5, 1, c.text.c_str())));
        EXPECT_EQ(r.ss_RxMessageType, ss_ReleaseCompleteMessageType);
        EXPECT_EQ(r.ss_RxComponentType, ReturnResultComponent_Tag);
        EXPECT_EQ(r.ss_InvokeID, 5);
        ASSERT_EQ(rx.t->rxMsgInfo.Component.returnResult.ss_RetRslt.ss_USSD.bUSSDResultsPresent, 1);
        const auto expected = Packed(c.text);
        // Fatal on a mismatch, because the comparison below reads expected.size() octets from the
        // record and must not run past what was decoded.
        ASSERT_EQ(rx.Ussd().ss_USSDStringLength, expected.size());
        EXPECT_EQ(std::vector<UINT8>(rx.Ussd().ss_USSDString, rx.Ussd().ss_USSDString + expected.size()), expected);
    }
}

// Decode presets ss_ProcessUnstructuredSSRequest as the operation, so finding
// ss_UnstructuredSSNotify in the transaction afterwards shows that the decoder took it from the
// REGISTER.
TEST(SsLibosmocore, ItsNotificationStartsAUssdDialogue)
{
    Rx rx;
    const auto r = rx.Decode(TakeOctets(gsm0480_create_ussd_notify(1, "Welcome")));
    EXPECT_EQ(r.ss_RxMessageType, ss_RegisterMessageType);
    EXPECT_EQ(r.ss_OperationType, ss_UnstructuredSSNotify);
    EXPECT_EQ(rx.t->ss_Code, ss_USSD_V2);
    EXPECT_EQ(rx.t->ss_Operation, ss_UnstructuredSSNotify);
    const auto expected = Packed("Welcome");
    ASSERT_EQ(rx.Ussd().ss_USSDStringLength, expected.size());
    EXPECT_EQ(rx.Ussd().ss_USSDString[0], expected[0]);
}

TEST(SsLibosmocore, ItsErrorAndRejectDecodeWithOurs)
{
    // The two generators used here give a bare component, so this puts the message around it:
    // PD/TI 0x8B, type 0x2A (RELEASE COMPLETE), Facility tag 0x1C and a length. That length is a
    // single octet, so the component may have at most 255.
    auto releaseComplete = [](std::vector<UINT8> component) {
        std::vector<UINT8> message = {0x8B, 0x2A, 0x1C, static_cast<UINT8>(component.size())};
        message.insert(message.end(), component.begin(), component.end());
        return message;
    };
    Rx rx;
    auto r = rx.Decode(releaseComplete(TakeOctets(gsm0480_gen_return_error(3, GSM0480_ERR_CODE_CALL_BARRED))));
    EXPECT_EQ(r.ss_RxComponentType, ReturnErrorComponent_Tag);
    EXPECT_EQ(rx.t->rxMsgInfo.Component.returnError.errorCode, GSM0480_ERR_CODE_CALL_BARRED);
    r = rx.Decode(releaseComplete(TakeOctets(gsm0480_gen_reject(3, 0x82, 2))));
    EXPECT_EQ(r.ss_RxComponentType, RejectComponent_Tag);
    EXPECT_EQ(rx.t->rxMsgInfo.Component.reject.problemCodeTag, 0x82);
    EXPECT_EQ(rx.t->rxMsgInfo.Component.reject.problemCode, 2);
}

// Our REGISTER for a USSD request, as the SS task would send it.
std::vector<UINT8> Register(const std::vector<UINT8>& ussd, UINT8 invokeId)
{
    // Room for the largest request here: a 160-octet string takes 163 octets with its tag and
    // long-form length, 169 with the coding scheme and the SEQUENCE header, and 178 with the
    // invoke ID, operation and component header.
    UINT8 component[255];
    const UINT32 length =
        ss_EncodeUssdRequest(component, sizeof component, invokeId, 0x0F, ussd.data(), static_cast<UINT8>(ussd.size()));
    std::vector<UINT8> message(300);
    // 0x0B is TI 0 with the SS protocol discriminator, and 0x3B is the message type REGISTER. The
    // USSD request's operation code happens to have the same value, 59, but is written inside the
    // component.
    const UINT32 written = ss_EncodeMessage(message.data(), static_cast<UINT32>(message.size()), 0x0B, 0x3B,
                                            component, length, true);
    // If nothing was written the vector becomes empty, which DecodedByOsmocom and the tshark test
    // take as a failure.
    message.resize(written);
    return message;
}

// libosmocore's reading of one of our messages; false when it cannot read it.
bool DecodedByOsmocom(const std::vector<UINT8>& message, ss_request& request)
{
    // Emptiness is tested before the cast, since an empty vector has no header to read. The
    // request is zeroed first, so fields the parser does not fill read as 0 and not as those of an
    // earlier message.
    std::memset(&request, 0, sizeof request);
    return !message.empty() && gsm0480_decode_ss_request(reinterpret_cast<const gsm48_hdr*>(message.data()),
                                                         static_cast<uint16_t>(message.size()), &request) == 1;
}

TEST(SsLibosmocore, OurUssdRequestAndAnswerDecodeWithItsParser)
{
    const auto ussd = Packed("*100#");
    ss_request request;
    ASSERT_TRUE(DecodedByOsmocom(Register(ussd, 4), request));
    EXPECT_EQ(request.opcode, GSM0480_OP_CODE_PROCESS_USS_REQ);
    EXPECT_EQ(request.invoke_id, 4);
    EXPECT_EQ(request.ussd_data_dcs, 0x0F);
    // The length is that of the packed octets, while ussd_text below holds the characters after
    // unpacking.
    ASSERT_EQ(request.ussd_data_len, ussd.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(request.ussd_text), "*100#");

    // Our answer to the network's UnstructuredSS-Request, a return result with a string.
    const auto answer = Packed("1");
    // This is a component without a message header, so it goes straight to the Facility parser.
    // The request is cleared again before that, or the values of the REGISTER above could pass the
    // checks.
    UINT8 component[64];
    const UINT32 length = ss_EncodeUssdResult(component, sizeof component, 9, GSM0480_OP_CODE_PROCESS_USS_REQ,
                                              0x0F, answer.data(), static_cast<UINT8>(answer.size()));
    ASSERT_GT(length, 0u);
    std::memset(&request, 0, sizeof request);
    gsm0480_parse_facility_ie(component, static_cast<uint16_t>(length), &request);
    EXPECT_EQ(request.invoke_id, 9);
    EXPECT_EQ(request.ussd_data_len, answer.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(request.ussd_text), "1");
}

// Our REGISTER of an operation on a supplementary service, as the SS task builds it.
std::vector<UINT8> SsRegister(UINT8 operation, const ss_SsInvokeArgs_t& args)
{
    // The invoke ID is always 2 here, the value the test of the operations expects back.
    UINT8 component[255];
    const UINT32 length = ss_EncodeSsOperation(component, sizeof component, 2, operation, args);
    std::vector<UINT8> message(300);
    message.resize(ss_EncodeMessage(message.data(), static_cast<UINT32>(message.size()), 0x0B, 0x3B, component,
                                    length, true));
    return message;
}

// libosmocore reads no registration (tshark reads ours in the task's tests).
TEST(SsLibosmocore, OurOperationsOnServicesDecodeWithItsParser)
{
    // A type-of-address octet, 0x91 for an international number, followed by digits with the low
    // half of each octet first: 0x21 0x43 reads 1 2 3 4, and the whole is 123456789012.
    const UINT8 number[] = {0x91, 0x21, 0x43, 0x65, 0x87, 0x09, 0x21};
    ss_SsInvokeArgs_t interrogate{};
    interrogate.sequence = true;
    interrogate.ssCode = 0x11;   // CLIP
    // The copy keeps the sequence flag set. The number is held as a pointer, so the array above
    // must outlive the cases.
    ss_SsInvokeArgs_t forwarding = interrogate;
    forwarding.ssCode = 0x21;    // CFU
    forwarding.basicServiceTag = 0x83;
    forwarding.basicService = 0x11;
    forwarding.number = number;
    forwarding.numberLength = sizeof number;
    forwarding.noReplyTime = 20;
    const struct {
        const char* what;
        UINT8 operation;
        ss_SsInvokeArgs_t args;
    } kCases[] = {
        {"interrogation of CLIP", GSM0480_OP_CODE_INTERROGATE_SS, interrogate},
        {"activation of CFU", GSM0480_OP_CODE_ACTIVATE_SS, forwarding},
    };
    // Only the operation, invoke ID and service code are compared; the basic service, number and
    // no-reply time of the forwarding case are sent but not checked here.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ss_request request;
        ASSERT_TRUE(DecodedByOsmocom(SsRegister(c.operation, c.args), request));
        EXPECT_EQ(request.opcode, c.operation);
        EXPECT_EQ(request.invoke_id, 2);
        EXPECT_EQ(request.ss_code, c.args.ssCode);
    }
}

// Lengths of 128 and more: component, argument and string lengths all need the long form.
TEST(SsTshark, FullLengthUssdRequestInTheLongFormReadsWhole)
{
    std::vector<UINT8> ussd(160);
    // The octets run from 0x00 to 0x9F without repeating, so one that is lost, doubled or moved
    // changes the string tshark reports.
    for (size_t i = 0; i < ussd.size(); ++i) ussd[i] = static_cast<UINT8>(i);
    const auto message = Register(ussd, 2);
    ASSERT_FALSE(message.empty());
    // Index 4 is where the component begins, after PD/TI, message type, Facility tag and the
    // Facility's own length. The component's contents are 175 octets, over the 127 a short length
    // can hold, so 0x81 announces one length octet after it.
    EXPECT_EQ(message[4], 0xA1);
    EXPECT_EQ(message[5], 0x81);  // the component's length in the long form
    std::string hex;
    char text[4];
    for (UINT8 octet : ussd) {
        std::snprintf(text, sizeof text, "%02x", octet);
        hex += text;
    }
    ExpectTsharkReadsTheSame({{"REGISTER with a 160-octet USSD string", Gsmtap::DtapUplink, message,
                               {{"gsm_old.invokeID", "2"}, {"gsm_old.localValue", "59"},
                                {"gsm_map.ss.ussd_String", hex}, {"gsm_a.dtap.ss_version_indicator", "0"}}}});
    // And our decoder reads the same octets back whole.
    Rx rx;
    // The octets need no change to pass as the network's: 0x0B has bit 8 clear, as in a REGISTER
    // by which the network opens a dialogue.
    std::vector<UINT8> asNetwork = message;
    const auto r = rx.Decode(asNetwork);
    EXPECT_EQ(r.ss_RxMessageType, ss_RegisterMessageType);
    EXPECT_EQ(r.ss_OperationType, ss_ProcessUnstructuredSSRequest);
}

// Two lowercase digits for each octet with leading zeros kept, the form the tshark fields are
// compared in. A count of 0 gives an empty string.
std::string HexOf(const UINT8* octets, int count)
{
    std::string hex;
    char text[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%02x", octets[i]);
        hex += text;
    }
    return hex;
}

// The expected fields are built from what our decoder returned, not from constants, so the test
// compares two independent readings of the same octets.
TEST(SsTshark, RealMessagesOfTheNetworkReadAsTsharkReadsThem)
{
    // CCS-017 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:125 (FACILITY, USSD request)
    const auto facility = Octets(
        "8b3a9fa1819c02018102013c30819304010f04818dc4023d9c6683c86590fd4d979741f37ada9e068ddfeef91b047fd7e5209d22d60bc2"
        "e165f65c21eb4d9bd357b33955cc7a4937bd2c7797e9a0f65b9c669715b45e959e66a7e7653dc8fea6cbcba0b7d92c2f83c6ef76bb0c2"
        "abb414679d83d2e83c865783d3d07b14fc5bafc0d2f2b5aad96e25907e914b05ef3ed0695e7f0f0b8ac68b55a0a5c4f5aa6bfeb72");
    Rx rx;
    auto r = rx.Decode(facility);
    // An INTEGER in BER is signed: the invoke ID octet 0x81 is 129 in our unsigned field but -127
    // as tshark prints it, hence the cast. The values are turned into strings now because the next
    // Decode clears the record.
    const Fields facilityFields = {{"gsm_old.invokeID", std::to_string(static_cast<INT8>(r.ss_InvokeID))},
                                   {"gsm_old.localValue", std::to_string(r.ss_OperationType)},
                                   {"gsm_map.ss.ussd_DataCodingScheme", HexOf(&rx.Ussd().ss_USSDDataCodingScheme, 1)},
                                   {"gsm_map.ss.ussd_String", HexOf(rx.Ussd().ss_USSDString, rx.Ussd().ss_USSDStringLength)}};
    // CCS-019 osmocom/libosmocore@0cbfb38423da:tests/ussd/ussd_test.c:39 (RELEASE COMPLETE, error)
    const auto release = Octets("8b2a1c08a306020105020124");
    r = rx.Decode(release);
    // The component's 02 01 05 and 02 01 24 give invoke ID 5 and error code 36, in decimal as
    // tshark writes them.
    const Fields releaseFields = {{"gsm_old.invokeID", std::to_string(r.ss_InvokeID)},
                                  {"gsm_old.localValue", std::to_string(rx.t->rxMsgInfo.Component.returnError.errorCode)}};
    ExpectTsharkReadsTheSame({{"CCS-017", Gsmtap::Dtap, facility, facilityFields},
                              {"CCS-019", Gsmtap::Dtap, release, releaseFields}});
}

// A return of 0 means that no component was made, so callers must test it before sending.
TEST(SsComponents, RefuseWhatDoesNotFit)
{
    UINT8 out[16];
    const UINT8 ussd[20] = {};
    EXPECT_EQ(ss_EncodeUssdRequest(out, sizeof out, 1, 0x0F, ussd, sizeof ussd), 0u);
    // Room is not the reason here: a reject is as short as the 8-octet return error below. It is
    // the problem tag 0x84 that is refused, as the tags of the four problem kinds run from 0x80 to
    // 0x83.
    EXPECT_EQ(ss_EncodeReject(out, sizeof out, 1, 0x84, 1), 0u);
    EXPECT_EQ(ss_EncodeReturnError(out, sizeof out, 1, 0x0D), 8u);
    EXPECT_EQ(std::vector<UINT8>(out, out + 8), (std::vector<UINT8>{0xA3, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x0D}));
    // The length octet 0x0B covers 3 octets of invoke ID, 3 of operation and 5 of the SEQUENCE
    // with the service code; tag and length make it 13.
    EXPECT_EQ(ss_EncodeSsInvoke(out, sizeof out, 1, 14, 0x11), 13u);  // interrogate CLIP
    EXPECT_EQ(std::vector<UINT8>(out, out + 13),
              (std::vector<UINT8>{0xA1, 0x0B, 0x02, 0x01, 0x01, 0x02, 0x01, 0x0E, 0x30, 0x03, 0x04, 0x01, 0x11}));
}

}  // namespace
