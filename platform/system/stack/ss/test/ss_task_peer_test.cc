// The "SS" task against libosmocore's gsm0480 coder, the one an Osmocom network answers with:
// its answers, errors and rejects run through the task to the framework's reports, and it
// reads the messages the task sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "osmocom_octets.h"
#include "ss_harness.h"
#include "ss_ussd_packed.h"

extern "C" {
#include <osmocom/gsm/gsm0480.h>
#include <osmocom/gsm/gsm_utils.h>
}

namespace {

using namespace ss_test;

// RELEASE COMPLETE of the network in the mobile's transaction 0 around a component.
Bytes ReleaseComplete(const Bytes& component)
{
    // The component must fit one length octet, so at most 255 octets. An 8-octet return error
    // gives 8B 2A 1C 08 and then the component.
    Bytes message = {0x8B, 0x2A, 0x1C, static_cast<u8>(component.size())};
    message.insert(message.end(), component.begin(), component.end());
    return message;
}

TEST(SsTaskLibosmocore, ItsAnswerEndsOurDialogueAndReadsOurMessages)
{
    RunSs([] {
        // The text goes out packed in 7-bit characters, because libosmocore unpacks it again and
        // the test compares plain text.
        Establish(Packed("*100#"), 0);
        const Bytes reg = LastAir(Take());
        ss_request request;
        std::memset(&request, 0, sizeof request);
        // The length and header pointer cover the whole message, and the result must be 1 before
        // the fields below mean anything.
        ASSERT_EQ(gsm0480_decode_ss_request(reinterpret_cast<const gsm48_hdr*>(reg.data()),
                                            static_cast<uint16_t>(reg.size()), &request), 1);
        EXPECT_EQ(request.opcode, GSM0480_OP_CODE_PROCESS_USS_REQ);
        EXPECT_EQ(request.invoke_id, 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(request.ussd_text), "*100#");

        // The transaction identifier as its octet's high nibble: TI 0, flag 1 (to the mobile).
        Network(TakeOctets(gsm0480_create_ussd_resp(request.invoke_id, 0x80, "Your MSISDN is 4900")));
        // The answer is a complete message with its own header, so it goes to the task without
        // ReleaseComplete().
        const auto got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_RELEASE_REQ, SS_ACTION_CNF}));
        // cnf points into got's body, so got has to stay alive and unchanged while cnf is read.
        const auto* cnf = reinterpret_cast<const api_SsActionCnf_t*>(got[1].body.data());
        // 19 characters of 7 bits are 133 bits, which need 17 octets with 3 bits to spare.
        ASSERT_EQ(cnf->ss_ReturnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDRes.ss_USSDStringLength, 17)
            << "19 characters packed";
        EXPECT_EQ(UnpackedResult(*cnf), "Your MSISDN is 4900");
    });
}

TEST(SsTaskLibosmocore, ItsErrorsAndRejectsReachTheFramework)
{
    RunSs([] {
        Establish(Simple(ss_BAOC, ss_Interrogate), 0);
        Take();
        // gsm0480_gen_return_error() yields a bare component, hence the wrapping. Its invoke 0 is
        // the one our operation went out with.
        Network(ReleaseComplete(TakeOctets(gsm0480_gen_return_error(0, GSM0480_ERR_CODE_CALL_BARRED))));
        auto got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_RELEASE_REQ, SS_ERROR_IND}));
        auto err = As<api_SsErrorInd_t>(got[1]);
        EXPECT_EQ(err.ss_ErrorSource, ss_ReturnErrorComponent);
        EXPECT_EQ(err.ss_Errors.ss_NetworkErrorCode, GSM0480_ERR_CODE_CALL_BARRED);

        // The error ended the first transaction, so TI 0 can be opened again for the reject.
        Establish(Simple(ss_BAOC, ss_Interrogate), 0);
        Take();
        Network(ReleaseComplete(TakeOctets(gsm0480_gen_reject(0, GSM_0480_PROBLEM_CODE_TAG_INVOKE,
                                                              GSM_0480_INVOKE_PROB_CODE_UNRECOGNISED_OPERATION))));
        got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_RELEASE_REQ, SS_ERROR_IND}));
        err = As<api_SsErrorInd_t>(got[1]);
        EXPECT_EQ(err.ss_ErrorSource, ss_RejectComponent);
        // A reject is reported as two values, the problem's tag and its code. The same code number
        // under another tag is a different problem, so both are compared.
        EXPECT_EQ(err.ss_Errors.ss_ProblemCodeTagandCode.ss_ProblemCodeTag, GSM_0480_PROBLEM_CODE_TAG_INVOKE);
        EXPECT_EQ(err.ss_Errors.ss_ProblemCodeTagandCode.ss_ProblemCode, GSM_0480_INVOKE_PROB_CODE_UNRECOGNISED_OPERATION);
    });
}

// The network asks within the dialogue (UnstructuredSS-Request); libosmocore reads our answer.
TEST(SsTaskLibosmocore, ItReadsOurAnswerInTheDialogue)
{
    RunSs([] {
        Establish(Ussd("*100#"), 0);
        Take();
        // FACILITY has no 1C tag: the length 0x15 (21) follows the message type at once. The
        // invoke is 4, unlike our own 0, so an answer that used the wrong one would show.
        Network(Bytes{0x8B, 0x3A, 0x15, 0xA1, 0x13, 0x02, 0x01, 0x04, 0x02, 0x01, 0x3C, 0x30, 0x0B, 0x04, 0x01,
                      0x0F, 0x04, 0x06, 0xAA, 0x51, 0x0C, 0x06, 0x1B, 0x01});
        Take();
        // A packed request serves as the template. Operation, message type and component type must
        // all change to turn it into a return result in FACILITY.
        api_SsActionReq_t answer = Packed("2");
        answer.ss_Operation = ss_UnstructuredSSRequest;
        answer.ss_Params.ss_USSDParams.ss_USSDMessageType = ss_FacilityMessageType;
        answer.ss_Params.ss_USSDParams.ss_USSDComponentType = ss_USSDReturnResult;
        Request(answer);
        const Bytes facility = LastAir(Take());
        ASSERT_GE(facility.size(), 3u);
        ss_request request;
        std::memset(&request, 0, sizeof request);
        // In our FACILITY octet 2 is the length and the component starts at octet 3, behind 0B 3A.
        gsm0480_parse_facility_ie(&facility[3], facility[2], &request);
        EXPECT_EQ(request.invoke_id, 4);
        EXPECT_STREQ(reinterpret_cast<const char*>(request.ussd_text), "2");
    });
}

}  // namespace
