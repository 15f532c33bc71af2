// The SS messages of the network: real ones (their sources in the rows) and built ones for
// the results and the cases where the decoder must stop or cut, never reading outside.
#include "ss_rx_msg.h"
#include "test_octets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

struct Rx {
    std::unique_ptr<ss_RxTransaction_t> t = std::make_unique<ss_RxTransaction_t>();
    ss_RxMessageRoutingInfo_t r{};

    // Decodes for a transaction that asked `operation` on `code`; the message sits in a
    // buffer of its exact size.
    const ss_RxMessageRoutingInfo_t& Decode(const std::vector<UINT8>& message, UINT32 code = ss_USSD_V2,
                                            UINT32 operation = ss_ProcessUnstructuredSSRequest)
    {
        std::memset(t.get(), 0xA5, sizeof *t);  // poison: what the decoder fills shows up
        t->ss_Code = code;
        t->ss_Operation = operation;
        auto exact = std::make_unique<UINT8[]>(message.size());
        if (!message.empty()) std::memcpy(exact.get(), message.data(), message.size());
        r = ss_DecodeRxMsg(exact.get(), static_cast<UINT32>(message.size()), t.get());
        return r;
    }
    const ss_RxMessageRoutingInfo_t& Decode(const char* hex, UINT32 code = ss_USSD_V2,
                                            UINT32 operation = ss_ProcessUnstructuredSSRequest)
    {
        return Decode(Octets(hex), code, operation);
    }
    const api_SsReturnResultComponent_t& Result() const { return t->rxMsgInfo.Component.returnResult; }
    const auto& Ussd() const { return Result().ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDRes; }
};

void ExpectRouting(const ss_RxMessageRoutingInfo_t& r, UINT32 type, UINT32 iei, UINT32 component, UINT32 operation)
{
    EXPECT_EQ(r.ss_RxMessageType, type);
    EXPECT_EQ(r.ss_RxIEIType, iei);
    EXPECT_EQ(r.ss_RxComponentType, component);
    EXPECT_EQ(r.ss_OperationType, operation);
}

TEST(SsRxMessages, RealMessagesOfTheNetwork)
{
    Rx rx;
    // CCS-017 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:125: FACILITY, invoke
    // UnstructuredSS-Request, lengths in the long form, a string of 141 octets.
    ExpectRouting(rx.Decode("8b3a9fa1819c02018102013c30819304010f04818dc4023d9c6683c86590fd4d979741f37ada9e068ddfeef9"
                            "1b047fd7e5209d22d60bc2e165f65c21eb4d9bd357b33955cc7a4937bd2c7797e9a0f65b9c669715b45e959e"
                            "66a7e7653dc8fea6cbcba0b7d92c2f83c6ef76bb0c2abb414679d83d2e83c865783d3d07b14fc5bafc0d2f2b5"
                            "aad96e25907e914b05ef3ed0695e7f0f0b8ac68b55a0a5c4f5aa6bfeb72"),
                  ss_FacilityMessageType, FacilityIEI_Tag, InvokeComponent_Tag, ss_UnstructuredSSRequest);
    EXPECT_EQ(rx.r.ss_InvokeID, 0x81);
    EXPECT_EQ(rx.Result().ss_RetRsltInfoPresence, ss_USSDV2ResultsPresent);
    EXPECT_EQ(rx.Result().ss_RetRslt.ss_USSD.bUSSDResultsPresent, 1);
    EXPECT_EQ(rx.Ussd().ss_USSDDataCodingScheme, 0x0F);
    EXPECT_EQ(rx.Ussd().ss_USSDStringLength, 141);
    EXPECT_EQ(rx.Ussd().ss_USSDString[0], 0xC4);
    EXPECT_EQ(rx.Ussd().ss_USSDString[140], 0x72);

    // CCS-019 osmocom/libosmocore@0cbfb38423da:tests/ussd/ussd_test.c:39: RELEASE COMPLETE
    // with a return error (unexpected data value).
    ExpectRouting(rx.Decode("8b2a1c08a306020105020124"), ss_ReleaseCompleteMessageType, FacilityIEI_Tag,
                  ReturnErrorComponent_Tag, ss_InvalidOperation);
    EXPECT_EQ(rx.r.ss_InvokeID, 5);
    EXPECT_EQ(rx.t->rxMsgInfo.Component.returnError.errorCode, 0x24);

    // CCS-020 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_ss.c:173: RELEASE
    // COMPLETE without any IE.
    ExpectRouting(rx.Decode("0b2a"), ss_ReleaseCompleteMessageType, ss_InvalidSSIE, ss_InvalidSSComponent,
                  ss_InvalidOperation);

    // CCS-018 osmocom/osmo-msc@e73f361f76b6:tests/msc_vlr/msc_vlr_test_ss.c:155: a REGISTER
    // whose Facility IE claims 21 octets that are not there.
    ExpectRouting(rx.Decode("0b3b1c15"), ss_RegisterMessageType, FacilityIEI_Tag, ss_InvalidSSComponent,
                  ss_InvalidOperation);
    EXPECT_EQ(rx.r.ss_InvokeID, 255);
}

TEST(SsRxMessages, CutAndMalformedMessagesEndWithTheInvalidValues)
{
    const char* const kCut[] = {
        "8b3a27",                                // CCS-040 FACILITY cut after its length
        "0b",                                    // a single octet
        "8b3a0aa10a020101",                      // the invoke claims more than the IE holds
        "8b3a05a103020101",                      // an invoke without operation
        "8b2a1c03a30402",                        // return error cut in its invoke ID
        "8b3a10a10e020101020118 0a",             // password guidance cut
        "8b3a0fa10d02010102013c30 8004010f0481", // USSD string length cut
    };
    for (const char* hex : kCut) {
        SCOPED_TRACE(hex);
        Rx rx;
        const auto r = rx.Decode(hex);
        EXPECT_TRUE(r.ss_RxComponentType == ss_InvalidSSComponent || r.ss_OperationType == ss_InvalidOperation ||
                    rx.Result().ss_RetRslt.ss_USSD.bUSSDResultsPresent == 0);
    }
    Rx rx;
    ExpectRouting(rx.Decode("8b31"), ss_InvalidSSMessageType, ss_InvalidSSIE, ss_InvalidSSComponent,
                  ss_InvalidOperation);
    EXPECT_EQ(rx.r.ss_InvokeID, 255);
}

TEST(SsRxMessages, InvokesOfTheNetwork)
{
    Rx rx;
    // A linked identifier before the operation changes nothing.
    ExpectRouting(rx.Decode("8b3a0da10b 020101 800103 02013d 3000"), ss_FacilityMessageType, FacilityIEI_Tag,
                  InvokeComponent_Tag, ss_UnstructuredSSNotify);
    EXPECT_EQ(rx.r.ss_InvokeID, 1);
    // The network asks for the new password again.
    rx.Decode("8b3a0ba109 020102 020112 0a0102");
    EXPECT_EQ(rx.r.ss_OperationType, ss_GetCallBarringPassword);
    EXPECT_EQ(rx.r.ss_OperationInfo, ss_Invoke_GetPassword_EnterNewPwAgain_Present);
    // A network REGISTER for USSD takes the transaction's code, operation and invoke ID.
    ExpectRouting(rx.Decode("0b3b1c10a10e 020107 02013c 3006 04010f 040132"), ss_RegisterMessageType,
                  FacilityIEI_Tag, InvokeComponent_Tag, ss_UnstructuredSSRequest);
    EXPECT_EQ(rx.t->ss_Code, ss_USSD_V2);
    EXPECT_EQ(rx.t->ss_Operation, ss_UnstructuredSSRequest);
    EXPECT_EQ(rx.t->InvokeID, 7);
    EXPECT_EQ(rx.Ussd().ss_USSDStringLength, 1);
    // Any other operation in a REGISTER leaves the transaction invalid.
    rx.Decode("0b3b1c08a106 020107 02010e");
    EXPECT_EQ(rx.t->ss_Code, ss_InvalidSSCode);
    EXPECT_EQ(rx.t->ss_Operation, ss_InvalidOperation);
    // A REGISTER whose first IE is not a facility.
    ExpectRouting(rx.Decode("0b3b7f0100"), ss_RegisterMessageType, ss_InvalidSSIE, ss_InvalidSSComponent,
                  ss_InvalidOperation);
}

// A BER element: tag, length (long form from 128), contents.
std::vector<UINT8> Element(UINT8 tag, std::vector<UINT8> contents)
{
    std::vector<UINT8> out = {tag};
    if (contents.size() >= 128) out.push_back(0x81);
    out.push_back(static_cast<UINT8>(contents.size()));
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

std::vector<UINT8> operator+(std::vector<UINT8> a, const std::vector<UINT8>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// RELEASE COMPLETE with the return result of `operation` and its argument around it.
std::vector<UINT8> ReleaseCompleteWithResult(UINT8 operation, const std::vector<UINT8>& argument)
{
    const auto component =
        Element(0xA2, Octets("020109") + Element(0x30, std::vector<UINT8>{0x02, 0x01, operation} + argument));
    return std::vector<UINT8>{0x8B, 0x2A, 0x1C, static_cast<UINT8>(component.size())} + component;
}

// The octets 0, 1, 2, ...
std::vector<UINT8> Counting(int octets)
{
    std::vector<UINT8> out;
    for (int i = 0; i < octets; ++i) out.push_back(static_cast<UINT8>(i));
    return out;
}

TEST(SsRxMessages, FullLengthUssdStringKeepsItsLastOctetAndLongerOnesAreCut)
{
    Rx rx;
    auto ussd = [](int octets) { return Element(0x30, Octets("04010f") + Element(0x04, Counting(octets))); };
    rx.Decode(ReleaseCompleteWithResult(59, ussd(160)));
    ASSERT_EQ(rx.r.ss_RxComponentType, ReturnResultComponent_Tag);
    ASSERT_EQ(rx.Ussd().ss_USSDStringLength, 160);
    EXPECT_EQ(rx.Ussd().ss_USSDString[159], 159);
    rx.Decode(ReleaseCompleteWithResult(59, ussd(182)));
    ASSERT_EQ(rx.Ussd().ss_USSDStringLength, 160);
    EXPECT_EQ(rx.Ussd().ss_USSDString[159], 159);

    // Phase 1: an IA5 string of 200 octets keeps all of them.
    rx.Decode(ReleaseCompleteWithResult(19, Element(0x16, Counting(200))), ss_USSD_V1, ss_ProcessUnstructuredSSData);
    const auto& data = rx.Result().ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDUserData;
    EXPECT_EQ(rx.Result().ss_RetRsltInfoPresence, ss_USSDV1ResultsPresent);
    EXPECT_EQ(data.ss_IA5StringLength, 200);
    EXPECT_EQ(data.ss_IA5String[199], 199);
}

TEST(SsRxMessages, ResultsOfTheTransactionsOperation)
{
    Rx rx;
    // Interrogation of CLIP: ss-Status "provisioned and active".
    rx.Decode("8b2a1c0da20b 020101 3006 02010e 800105", ss_CLIP, ss_Interrogate);
    const api_SsIntRslt_t& interrogation = rx.Result().ss_RetRslt.ss_INT;
    EXPECT_EQ(rx.Result().ss_RetRsltInfoPresence, ss_InterrogateResultsPresent);
    EXPECT_EQ(interrogation.ss_IntRsltInfoPresent, ss_StatusInfoPresent);
    EXPECT_EQ(interrogation.ss_IntRsltChoice.ss_Status, 5);

    // Interrogation of call waiting: a basic service list of indefinite length, ended by 00 00.
    rx.Decode("8b2a1c14a212 020101 300d 02010e a280 830111 820119 0000", ss_CW, ss_Interrogate);
    const auto& list = rx.Result().ss_RetRslt.ss_INT.ss_IntRsltChoice.ss_BSL;
    EXPECT_EQ(rx.Result().ss_RetRslt.ss_INT.ss_IntRsltInfoPresent, ss_BasicServiceGroupListPresent);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.elements[0].category, 0x83);
    EXPECT_EQ(list.elements[0].code, 0x11);
    EXPECT_EQ(list.elements[1].category, 0x82);

    // Registration of unconditional forwarding to a number.
    rx.Decode("8b2a1c1da21b 020101 3016 02010a a011 040121 300c 300a 830111 840107 85029121", ss_CFU,
              ss_Register);
    const api_SsForwardingInfo_t& forwarding = rx.Result().ss_RetRslt.ss_FI;
    EXPECT_EQ(rx.Result().ss_RetRsltInfoPresence, ss_ForwardingInfoPresent);
    EXPECT_EQ(forwarding.ss_code, 0x21);
    ASSERT_EQ(forwarding.ss_ForwardingFeatureList.count, 1);
    const auto& feature = forwarding.ss_ForwardingFeatureList.elements[0];
    EXPECT_EQ(feature.status, 7);
    EXPECT_EQ(feature.forwardedToNumberLength, 2);
    EXPECT_EQ(feature.forwardedToNumber[1], 0x21);

    // Activation of barring of all outgoing calls: the call-barring feature list.
    rx.Decode("8b2a1c13a211 020101 300c 02010c a107 040192 3002 3000", ss_BAOC, ss_Activate);
    EXPECT_EQ(rx.Result().ss_RetRsltInfoPresence, ss_CallBarringInfoPresent);
    EXPECT_EQ(rx.Result().ss_RetRslt.ss_CB.ss_code, 0x92);
    EXPECT_EQ(rx.Result().ss_RetRslt.ss_CB.ss_CallBarringFeatureListCount, 1);

    // Activation of call waiting: SS data.
    rx.Decode("8b2a1c0fa20d 020101 3008 02010c a303 840105", ss_CW, ss_Activate);
    EXPECT_EQ(rx.Result().ss_RetRsltInfoPresence, ss_SSDataPresent);
    EXPECT_EQ(rx.Result().ss_RetRslt.ss_D.ss_Status, 5);

    // A new password of four digits.
    rx.Decode("8b2a1c10a20e 020101 3009 020111 120431323334", ss_BAOC, ss_RegisterPassword);
    EXPECT_EQ(rx.Result().ss_RetRslt.ss_CB.ss_bNewPasswordPresent, 1);
    EXPECT_EQ(rx.Result().ss_RetRslt.ss_CB.ss_NewPassword[3], '4');
}

TEST(SsRxMessages, CauseOfAReleaseComplete)
{
    Rx rx;
    ExpectRouting(rx.Decode("8b2a0802e090"), ss_ReleaseCompleteMessageType, CauseIEI_Tag, ss_InvalidSSComponent,
                  ss_InvalidOperation);
    EXPECT_EQ(rx.t->rxMsgInfo.causeIE.CodingStandard, 3);
    EXPECT_EQ(rx.t->rxMsgInfo.causeIE.Location, 0);
    EXPECT_EQ(rx.t->rxMsgInfo.causeIE.Cause, 0x10);
    rx.Decode("8b2a08036081e1");  // with the recommendation octet
    EXPECT_EQ(rx.t->rxMsgInfo.causeIE.Cause, 0x61);
}

// Regression: a RELEASE COMPLETE without IEs left the network's question before it in the
// transaction, so the report of the release carried that question again as a string to answer.
TEST(SsRxMessages, AReleaseWithoutComponentReportsNothingOfTheMessageBefore)
{
    Rx rx;
    rx.Decode("8b3a15a11302010102013c300b04010f0406aa510c061b01");   // FACILITY: the network asks "Hello?"
    ASSERT_EQ(rx.Ussd().ss_USSDStringLength, 6);
    const std::vector<UINT8> release = Octets("8b2a");
    ExpectRouting(ss_DecodeRxMsg(release.data(), static_cast<UINT32>(release.size()), rx.t.get()),
                  ss_ReleaseCompleteMessageType, ss_InvalidSSIE, ss_InvalidSSComponent, ss_InvalidOperation);
    EXPECT_EQ(rx.Result().ss_RxMessageType, ss_ReleaseCompleteMessageType);
    EXPECT_EQ(rx.Result().ss_RetRsltInfoPresence, ss_NoRetRsltInfoPresent);
    EXPECT_EQ(rx.Ussd().ss_USSDStringLength, 0);
}

TEST(SsRxMessages, DeeplyNestedIndefiniteElementsDoNotRunAway)
{
    // A return result whose argument nests indefinite elements far deeper than any type.
    std::vector<UINT8> message = {0x8B, 0x2A, 0x1C, 0x00, 0xA2, 0x80, 0x02, 0x01, 0x01, 0x30, 0x80, 0x02, 0x01, 0x0E};
    while (message.size() < 250) {
        message.push_back(0xA0);
        message.push_back(0x80);
    }
    message[3] = static_cast<UINT8>(message.size() - 4);
    Rx rx;
    EXPECT_EQ(rx.Decode(message, ss_CW, ss_Interrogate).ss_RxComponentType, ReturnResultComponent_Tag);
}

// Seeded random and mutated messages: the decoder ends with one of its summaries and reads
// nothing outside the exact-size buffer (AddressSanitizer watches it).
TEST(SsRxMessages, RandomAndMutatedMessagesStayInTheirBuffer)
{
    const std::vector<std::vector<UINT8>> valid = {
        Octets("8b2a1c08a306020105020124"),
        Octets("0b3b1c10a10e02010702013c300604010f040132"),
        Octets("8b2a1c1da21b0201013016 02010aa011040121300c300a830111840107 85029121"),
        Octets("8b2a1c14a2120201013 00d02010ea28083011182011 90000"),
        Octets("8b3a0ba10902010202011 20a0102"),
        Octets("8b2a1c0fa20d0201013008 02010ca303840105 08036081e1"),
    };
    std::mt19937 rng(21);
    Rx rx;
    for (int i = 0; i < 20000; ++i) {
        std::vector<UINT8> message;
        if (rng() % 2 == 0) {
            message.resize(rng() % 40);
            for (UINT8& octet : message) octet = static_cast<UINT8>(rng());
        } else {
            message = valid[rng() % valid.size()];
            for (unsigned flips = rng() % 4; flips > 0; --flips) {
                message[rng() % message.size()] ^= static_cast<UINT8>(1u << (rng() % 8));
            }
            message.resize(rng() % (message.size() + 1));
        }
        const UINT32 codes[] = {ss_USSD_V2, ss_CFU, ss_CW, ss_BAOC, ss_CLIP};
        const UINT32 operations[] = {ss_Register, ss_Activate, ss_Interrogate, ss_RegisterPassword,
                                     ss_ProcessUnstructuredSSData};
        const auto& r = rx.Decode(message, codes[rng() % 5], operations[rng() % 5]);
        ASSERT_TRUE(r.ss_RxMessageType >= ss_ReleaseCompleteMessageType && r.ss_RxMessageType <= ss_InvalidSSMessageType)
            << i;
        if (rx.Result().ss_RetRsltInfoPresence == ss_USSDV2ResultsPresent &&
            rx.Result().ss_RetRslt.ss_USSD.bUSSDResultsPresent == 1) {
            ASSERT_LE(rx.Ussd().ss_USSDStringLength, API_SS_USSD_STRING_SIZE) << i;
        }
    }
}

}  // namespace
