// The "SS" task in the booted firmware, over recording doubles of MM and the stack interface
// task. Each scenario plays the framework, MM and the network by posting to SS's mailbox,
// sleeps in simulated time and looks at what reached the doubles; the SS messages sent to the
// network are read by tshark as well.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ss_harness.h"
#include "test_octets.h"
#include "tshark_peer.h"

namespace {

using namespace ss_test;

// 8b is TI 0 with the flag set, so the message belongs to a transaction the mobile opened. The six
// characters take 42 bits, hence 6 octets of text. Answers have to repeat its invoke 1.
const Bytes kUssdRequestFromNetwork = Octets("8b3a15a11302010102013c300b04010f0406aa510c061b01");   // USSR "Hello?"
// Invoke 0 matches the first operation the task sends in a transaction. RELEASE COMPLETE carries
// the 1c tag before the length, unlike FACILITY.
const Bytes kErrorCallBarred = Octets("8b2a1c08a30602010002010d");                            // return error 13

// Walks one dialogue step by step without Establish(), so that the messages exchanged while the
// connection is being set up are checked too.
TEST(SsTask, UssdDialogueFromRequestToRelease)
{
    // A failing ASSERT_ returns from this lambda, so the checks of Ids() also protect the indexing
    // of got that follows them.
    RunSs([] {
        Request(Ussd("*#100#"));
        auto got = Take();
        // The TI is chosen and told to the framework at once, before MM has confirmed anything.
        // The REGISTER waits for MM_ESTAB_CNF.
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_ESTAB_REQ, SS_TI_IND}));
        // The first octet is the TI in the high nibble over the protocol discriminator 0xB, the
        // same octet that starts the message on the air.
        EXPECT_EQ(got[0].body, (Bytes{0x0B, MM_CALL_SS}));
        const auto ti = As<api_SsTIInd_t>(got[1]);
        EXPECT_EQ(ti.TI, 0);
        EXPECT_EQ(ti.ss_Code, ss_USSD_V2);
        Mm(MM_SERVREQ_ACK, 0x0B);
        Mm(MM_ESTAB_CNF, 0x0B);
        got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_DATA_REQ}));
        // The lengths nest: 0x15 covers the component, 0x13 its content, 0x0b the sequence of
        // coding scheme 0f and six text octets. The version 7f 01 00 stands behind the facility
        // and is not counted in 0x15.
        EXPECT_EQ(got[0].body, Octets("0b3b1c15a11302010002013b300b04010f04062a23313030237f0100"))
            << "REGISTER with invoke 0, the string and the SS version";
        ExpectTsharkReadsTheSame({{"our REGISTER", Gsmtap::DtapUplink, got[0].body,
                                   {{"gsm_a.dtap.msg_ss_type", "0x3b"}, {"gsm_old.localValue", "59"},
                                    {"gsm_map.ss.ussd_String", "2a2331303023"}}}});

        Network(kUssdRequestFromNetwork);
        got = Take();
        // A question inside the mobile's own dialogue arrives as SS_ACTION_CNF. Only a dialogue
        // the network starts gives SS_ACTION_IND.
        ASSERT_EQ(Ids(got), (std::vector<u32>{SS_ACTION_CNF}));
        auto* cnf = reinterpret_cast<const api_SsActionCnf_t*>(got[0].body.data());
        EXPECT_EQ(cnf->ss_Operation, ss_UnstructuredSSRequest);
        const auto& res = cnf->ss_ReturnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDRes;
        // The text is handed up as it came, still packed. The framework's side has to unpack it.
        EXPECT_EQ(Bytes(res.ss_USSDString, res.ss_USSDString + res.ss_USSDStringLength), Octets("aa510c061b01"));

        // The user answers "1": a return result in FACILITY, for the network's invoke 1.
        Request(UssdAnswer(0, ss_FacilityMessageType, ss_USSDReturnResult));
        got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_DATA_REQ}));
        // The answer repeats the network's invoke 1 and operation 3c, not the invoke 0 and
        // operation 3b of our REGISTER. Lengths: 0x12 = 2 + 0x10, and 0x10 = 3 + 2 + 0x0b.
        EXPECT_EQ(got[0].body, Octets("0b3a12a210020101300b02013c300604010f040131"));
        ExpectTsharkReadsTheSame({{"our FACILITY", Gsmtap::DtapUplink, got[0].body,
                                   {{"gsm_a.dtap.msg_ss_type", "0x3a"}, {"gsm_old.invokeID", "1"},
                                    {"gsm_map.ss.ussd_String", "31"}}}});

        Network(Octets("8b2a"));   // released without a component: the dialogue ends
        got = Take();
        // A release without a component counts as a normal end, so the framework gets a
        // confirmation and not an error.
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_RELEASE_REQ, SS_ACTION_CNF}));
        EXPECT_EQ(got[0].body, (Bytes{0x0B}));
        Request(Ussd("*#101#"));
        EXPECT_EQ(As<api_SsTIInd_t>(Take()[1]).TI, 0) << "TI 0 was given back";
    });
}

// Regression: the kernel stopped the first SS timer of the identifier, whichever transaction
// it belonged to, so ending one transaction left another without its guard.
TEST(SsTask, EachTransactionKeepsItsOwnTimer)
{
    RunSs([] {
        // Two different services may have transactions open side by side, which this test needs. A
        // second USSD request would be refused as busy.
        Request(Simple(ss_CLIP, ss_Interrogate));   // TI 0
        Request(Simple(ss_CLIR, ss_Interrogate));   // TI 1
        // The acknowledgements come in reverse order of the TIs, so the oldest running timer
        // belongs to TI 1 while TI 0 is the one that ends. Stopping the oldest timer instead of TI
        // 0's own would leave TI 1 waiting forever.
        Mm(MM_SERVREQ_ACK, 0x1B);                   // TI 1's timer runs first
        Mm(MM_SERVREQ_ACK, 0x0B);
        Mm(MM_ESTAB_CNF, 0x0B);
        Network(Octets("8b2a"));                    // TI 0 ends, its timer stopped
        Take();
        // Stops 16384 ticks, one second, before the full period. Silence here shows that TI 1's
        // timer did not fire early when TI 0 ended.
        SleepTicks(SS_TIMER0_PERIOD - 16384);
        EXPECT_TRUE(Take().empty());
        Sleep(1000);
        const auto got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_RELEASE_REQ, SS_ERROR_IND}));
        // The release must name TI 1 (0x1B). TI 0 is gone already and may not be released again.
        EXPECT_EQ(got[0].body, (Bytes{0x1B}));
        const auto err = As<api_SsErrorInd_t>(got[1]);
        EXPECT_EQ(err.TI, 1);
        EXPECT_EQ(err.ss_Errors.ss_LocalErrorCode, ss_TransactionTimeoutError);
    });
}

// The acknowledgement starts the timer and MM_ESTAB_CNF is held back, so nothing but the timer can
// end the transaction.
TEST(SsTask, ConnectionNotConfirmedWithin30sIsReleasedWithError21)
{
    RunSs([] {
        Request(Simple(ss_CLIP, ss_Interrogate));
        Post(MM_SERVREQ_ACK, "\x0B", 1);
        Take();
        // 10 * 16384 / 1000 is 163 in integers, so this sleep is 164 ticks shorter than the
        // period. The edge is tight: silence here, the timeout after two ticks more. Changing what
        // runs between the acknowledgement and this line shifts the sum.
        SleepTicks(SS_TIMER0_PERIOD - 10 * 16384 / 1000 - 1);
        EXPECT_TRUE(Take().empty());
        SleepTicks(2);
        const auto got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_RELEASE_REQ, SS_ERROR_IND}));
        EXPECT_EQ(As<api_SsErrorInd_t>(got[1]).ss_Errors.ss_LocalErrorCode, ss_TransactionTimeoutError);
        Mm(MM_ESTAB_CNF, 0x0B);   // too late: no transaction any more
        // The late confirmation must neither send the REGISTER nor cause a second report.
        EXPECT_TRUE(Take().empty());
    });
}

TEST(SsTask, SevenTransactionsTakeTisZeroToSixAndTheEighthIsRefused)
{
    RunSs([] {
        // TI value 7 is not given out, which leaves 0 to 6.
        for (u8 ti = 0; ti < 7; ++ti) {
            Request(Simple(ss_CW, ss_Interrogate));
            const auto got = Take();
            ASSERT_EQ(Ids(got), (std::vector<u32>{MM_ESTAB_REQ, SS_TI_IND}));
            // The shift binds tighter than the OR: TI 6 gives 0x60 | 0x0B = 0x6B.
            EXPECT_EQ(got[0].body[0], ti << 4 | 0x0B);
        }
        Request(Simple(ss_CW, ss_Interrogate));
        const auto got = Take();
        // The refusal happens before MM is involved, so there is no MM_ESTAB_REQ, and the error
        // carries API_SS_NO_TI because no TI was ever assigned.
        ASSERT_EQ(Ids(got), (std::vector<u32>{SS_ERROR_IND}));
        const auto err = As<api_SsErrorInd_t>(got[0]);
        EXPECT_EQ(err.TI, API_SS_NO_TI);
        EXPECT_EQ(err.ss_ErrorSource, ss_LocalError);
        EXPECT_EQ(err.ss_Errors.ss_LocalErrorCode, ss_TIAllocationError);
        // MM gives up every connection: every transaction ends and reports 22.
        Mm(MM_RELEASE_IND, MM_PDTI_ALL, MM_REL_RELEASED);
        // Seven errors and no MM_RELEASE_REQ: MM has dropped the connections itself, so there is
        // nothing left to release.
        EXPECT_EQ(Ids(Take()), std::vector<u32>(7, SS_ERROR_IND));
        Request(Simple(ss_CW, ss_Interrogate));
        // The search for a free TI starts from 0 again once all are given back.
        EXPECT_EQ(Take()[0].body[0], 0x0B);
    });
}

TEST(SsTask, NetworkUssdWhileBusyIsRefusedAndUnknownTisAreDropped)
{
    RunSs([] {
        // The mobile's own USSD dialogue stays open throughout and is what makes the task busy.
        Establish(Ussd("*100#"), 0);
        Take();
        // A network REGISTER on TI 2 (flag 0) with invoke 7: busy.
        Network(Octets("2b3b1c15a11302010702013c300b04010f0406aa510c061b01"));
        auto got = Take();
        // The framework hears nothing of the refused dialogue: the list holds no SS message. The
        // answer must go out before the connection is released.
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_ESTAB_IND, MM_DATA_REQ, MM_RELEASE_REQ}));
        EXPECT_EQ(got[0].body, (Bytes{0x2B}));
        // 2b becomes ab: the sender of the answer did not start this transaction, so it sets the
        // flag, 0x2b | 0x80. The component is a return error for invoke 7 with code 0x48, which is
        // 72 and what tshark shows as localValue.
        EXPECT_EQ(got[1].body, Octets("ab2a1c08a306020107020148"));
        EXPECT_EQ(got[2].body, (Bytes{0xAB}));
        ExpectTsharkReadsTheSame({{"busy answer", Gsmtap::DtapUplink, got[1].body,
                                   {{"gsm_a.dtap.msg_ss_type", "0x2a"}, {"gsm_old.invokeID", "7"},
                                    {"gsm_old.localValue", "72"}}}});
        // FACILITY for TI 3 of the mobile, which does not exist, and a TI-7 message: dropped.
        Network(Octets("bb3a08a106020101020113"));
        Network(Octets("fb3a08a106020101020113"));
        // A message for a transaction that is not open draws no answer and no report.
        EXPECT_TRUE(Take().empty());
    });
}

TEST(SsTask, NetworkStartedDialogueIsReportedAndAnswered)
{
    RunSs([] {
        // 0b has the flag clear, so TI 0 here was chosen by the network. It is a different
        // transaction from the mobile's own TI 0, which would arrive as 8b.
        Network(Octets("0b3b1c15a11302010702013c300b04010f0406aa510c061b01"));
        auto got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_ESTAB_IND, SS_ACTION_IND}));
        // The indication is read through the confirmation's layout.
        auto* ind = reinterpret_cast<const api_SsActionCnf_t*>(got[1].body.data());
        // The flag sits above the three bits of the TI, so network TI 0 becomes 8 and cannot be
        // mistaken for the mobile's 0. The framework must answer with this 8.
        EXPECT_EQ(ind->TI, 8) << "TI 0 with the network's bit";
        EXPECT_EQ(ind->ss_Code, ss_USSD_V2);
        EXPECT_EQ(ind->ss_Operation, ss_UnstructuredSSRequest);
        Request(UssdAnswer(8, ss_ReleaseCompleteMessageType, ss_USSDReturnResult));
        got = Take();
        // An answer sent as RELEASE COMPLETE ends the dialogue at once: the data goes first, then
        // the connection, and no further report follows.
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_DATA_REQ, MM_RELEASE_REQ}));
        EXPECT_EQ(got[0].body, Octets("8b2a1c12a210020107300b02013c300604010f040131"));
        ExpectTsharkReadsTheSame({{"answer in RELEASE COMPLETE", Gsmtap::DtapUplink, got[0].body,
                                   {{"gsm_a.dtap.msg_ss_type", "0x2a"}, {"gsm_old.invokeID", "7"}}}});
        // The transaction ended with the answer above, so the same TI 8 is now refused.
        Request(UssdAnswer(8, ss_FacilityMessageType, ss_USSDReturnResult));
        EXPECT_EQ(As<api_SsErrorInd_t>(Take()[0]).ss_Errors.ss_LocalErrorCode, ss_NoTransactionWithTI);
    });
}

// Builds a valid registration of call forwarding, used as it stands for the octet check and as the
// base of the refused variants.
api_SsActionReq_t ForwardingTo12Digits()
{
    api_SsActionReq_t req = Simple(ss_CFU, ss_Register);
    auto& f = req.ss_Params.ss_CallForwardingParams;
    // The category is used as the BER tag of the service code: 0x83 and 0x11 appear in the message
    // as 83 01 11.
    f.ss_ServiceCodeCategory = 0x83;
    f.ss_ServiceCode = 0x11;
    // The first octet, 91, is the type of address. The digits follow two to an octet with the
    // first in the low nibble, so 21 43 reads 1234.
    const Bytes number = Octets("91214365870921");   // international, 12 digits 123456789012
    // The length counts the type octet as well: 1 + 6 = 7.
    f.ss_ForwardedToNumberLength = static_cast<u8>(number.size());
    std::memcpy(f.ss_ForwardedToNumber, number.data(), number.size());
    return req;
}

TEST(SsTask, ForwardingRegistrationGivesTheListedOctets)
{
    RunSs([] {
        Establish(ForwardingTo12Digits(), 0);
        const Bytes air = LastAir(Take());
        // The sequence 30 0f holds the SS code (3 octets), the service code (3) and the number (2
        // + 7), 15 in all. The SS code 21 is the 33 tshark prints.
        EXPECT_EQ(air,
                  Octets("0b3b1c19a11702010002010a300f040121830111840791214365870921" "7f0100"));
        ExpectTsharkReadsTheSame({{"forwarding registration", Gsmtap::DtapUplink, air,
                                   {{"gsm_old.localValue", "10"}, {"gsm_map.ss.ss_Code", "33"},
                                    {"gsm_map.teleservice", "17"},
                                    {"gsm_map.ss.forwardedToNumber", "91214365870921"}}}});
        // Return error 0x0D (call barred) in RELEASE COMPLETE.
        Network(kErrorCallBarred);
        const auto end = Take();
        ASSERT_EQ(Ids(end), (std::vector<u32>{MM_RELEASE_REQ, SS_ERROR_IND}));
        const auto err = As<api_SsErrorInd_t>(end[1]);
        EXPECT_EQ(err.ss_ErrorSource, ss_ReturnErrorComponent);
        EXPECT_EQ(err.ss_Errors.ss_NetworkErrorCode, 0x0D);
    });
}

// Activation of barring with all three passwords filled in. They differ from each other, so a test
// can tell which one the task sent.
api_SsActionReq_t BarringWithPasswords()
{
    api_SsActionReq_t req = Simple(ss_BAOC, ss_Activate);
    auto& b = req.ss_Params.ss_CallBarringParams;
    b.bPasswordPresent = b.bNewPasswordPresent = b.bNewPasswordAgainPresent = 1;
    std::memcpy(b.ss_Password, "1111", 4);
    std::memcpy(b.ss_newPassword, "2222", 4);
    std::memcpy(b.ss_newPasswordAgain, "3333", 4);
    return req;
}

TEST(SsTask, PasswordRequestIsAnsweredWithThePasswordItAsksFor)
{
    RunSs([] {
        Establish(BarringWithPasswords(), 0);
        Take();
        // Guidance 00 asks for the password, 01 for the new one and 02 for the new one again. The
        // digits are the expected ASCII octets, such as 31 for "1".
        const struct { const char* guidance; const char* digits; } kCases[] = {
            {"00", "31313131"}, {"01", "32323232"}, {"02 enter new password again", "33333333"}};
        // The requests come one after another in the same transaction, so the task has to keep all
        // three passwords after it has sent the first.
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.guidance);
            // GetPassword (18), invoke 5, guidance (ENUMERATED).
            Network(Octets(std::string("8b3a0ba10902010502011" "20a01") + std::string(c.guidance, 2)));
            // Only the two hex digits of the guidance went into the message; any words behind them
            // serve the trace.
            const auto got = Take();
            ASSERT_EQ(Ids(got), (std::vector<u32>{MM_DATA_REQ}));
            // Answering leaves the transaction open: one MM_DATA_REQ and no release. The tag 12
            // before the length 04 marks a numeric string, while the 12 before it is the
            // operation, 18.
            EXPECT_EQ(got[0].body, Octets(std::string("0b3a10a20e020105300902011212") + "04" + c.digits));
        }
        ExpectTsharkReadsTheSame({{"password answer", Gsmtap::DtapUplink, Octets("0b8cec85ad65f2970bd2506b540b89" "33333333"),
                                   {{"gsm_a.dtap.msg_ss_type", "0x3a"}, {"gsm_old.localValue", "18"}}}});
    });
}

// One row of the table below. An error of ss_NoError means that the request must be accepted.
struct Refusal {
    const char* what;
    api_SsActionReq_t req;
    u32 error;
};

// Each refused variant starts from a valid request and spoils one thing, so the error it yields
// has a single cause. Accepted rows in between show that the refusals before them left nothing
// behind.
std::vector<Refusal> Refusals()
{
    auto ussd = [](auto change) { api_SsActionReq_t r = Ussd("*100#"); change(r); return r; };
    auto cf = [](auto change) { api_SsActionReq_t r = ForwardingTo12Digits(); change(r); return r; };
    // Barring takes the operation as well, because it decides which passwords are required:
    // activation needs the current one, registering a password also needs the new one twice.
    auto cb = [](u32 op, auto change) { api_SsActionReq_t r = BarringWithPasswords(); r.ss_Operation = op; change(r); return r; };
    // The USSD limit is tested on both sides, 160 accepted and 161 refused. These rows change only
    // the length field, so the check cannot depend on the text itself.
    return {
        {"CLIP can only be interrogated", Simple(ss_CLIP, ss_Activate), ss_InvalidOperationError},
        {"unknown SS code", Simple(99, ss_Interrogate), ss_InvalidServiceCodeError},
        {"forwarded-to number of 21 octets", cf([](auto& r) { r.ss_Params.ss_CallForwardingParams.ss_ForwardedToNumberLength = 21; }), ss_InvalidParameterError},
        {"no-reply time of 31 s", cf([](auto& r) { r.ss_Params.ss_CallForwardingParams.ss_bNoReplyConditionTimePresent = 1;
                                                    r.ss_Params.ss_CallForwardingParams.ss_NoReplyConditionTime = 31; }), ss_InvalidParameterError},
        {"barring without password", cb(ss_Activate, [](auto& r) { r.ss_Params.ss_CallBarringParams.bPasswordPresent = 0; }), ss_PasswordMissingError},
        {"new password missing", cb(ss_RegisterPassword, [](auto& r) { r.ss_Params.ss_CallBarringParams.bNewPasswordPresent = 0; }), ss_NewPasswordMissingError},
        {"repeated new password missing", cb(ss_RegisterPassword, [](auto& r) { r.ss_Params.ss_CallBarringParams.bNewPasswordAgainPresent = 0; }), ss_NewPasswordAgainMissingError},
        {"USSD message type 7", ussd([](auto& r) { r.ss_Params.ss_USSDParams.ss_USSDMessageType = 7; }), ss_InvalidUSSDMessageTypeError},
        {"USSD request with a return result", ussd([](auto& r) { r.ss_Params.ss_USSDParams.ss_USSDComponentType = ss_USSDReturnResult; }), ss_InvalidUSSDComponentError},
        {"USSD request of 160 octets fits", ussd([](auto& r) { r.ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDArgs.ss_USSDStringLength = 160; }), ss_NoError},
        {"USSD request of 161 octets", ussd([](auto& r) { r.ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDArgs.ss_USSDStringLength = 161; }), ss_USSDArgumentLengthTooLong},
        {"phase 1 data of 201 octets", ussd([](auto& r) { r.ss_Code = ss_USSD_V1; r.ss_Operation = ss_ProcessUnstructuredSSData;
                                                          r.ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDUserData.ss_IA5StringLength = 201; }), ss_USSDIA5StringTooLong},
        {"USSD with the network's operation", ussd([](auto& r) { r.ss_Operation = ss_UnstructuredSSNotify; }), ss_InvalidUSSDOperation},
        {"answer in no dialogue", UssdAnswer(3, ss_FacilityMessageType, ss_USSDReturnResult), ss_NoTransactionWithTI},
        {"plain USSD request", Ussd("*100#"), ss_NoError},
    };
}

TEST(SsTask, RefusedRequestsReportTheirErrorAndTakeNoTi)
{
    RunSs([] {
        for (const Refusal& c : Refusals()) {
            SCOPED_TRACE(c.what);
            Request(c.req);
            const auto got = Take();
            // An accepted row takes TI 0 and leaves a transaction open, so it needs its own checks
            // and its own clean-up.
            if (c.error == ss_NoError) {
                ASSERT_EQ(Ids(got), (std::vector<u32>{MM_ESTAB_REQ, SS_TI_IND}));
                EXPECT_EQ(got[0].body[0], 0x0B) << "TI 0: no refusal kept a TI";
                // Failing the connection ends this transaction. Without it the next USSD row would
                // meet ss_USSDBusy instead of its own error.
                Mm(MM_ESTAB_ERR, 0x0B, MM_ESTAB_ERR_FAILED);
                EXPECT_EQ(As<api_SsErrorInd_t>(Take()[0]).ss_Errors.ss_LocalErrorCode, ss_MMEstablishmentError);
                continue;
            }
            ASSERT_EQ(Ids(got), (std::vector<u32>{SS_ERROR_IND}));
            const auto err = As<api_SsErrorInd_t>(got[0]);
            // A refusal still repeats the SS code of the request, as there is no TI by which the
            // framework could match it.
            EXPECT_EQ(err.TI, API_SS_NO_TI);
            EXPECT_EQ(err.ss_Code, c.req.ss_Code);
            EXPECT_EQ(err.ss_Errors.ss_LocalErrorCode, c.error);
        }
        // A second USSD request while one runs is busy.
        Request(Ussd("*100#"));
        // Leaves the first request's transaction open but clears its messages, so that index 0
        // below is the answer to the second.
        Take();
        Request(Ussd("*101#"));
        EXPECT_EQ(As<api_SsErrorInd_t>(Take()[0]).ss_Errors.ss_LocalErrorCode, ss_USSDBusy);
    });
}

// Lengths of 128 octets and more are written in BER's long form, in every element that holds
// them: the longest phase 2 request and a phase 1 request of 182 octets.
TEST(SsTask, LongUssdRequestsGiveValidMessages)
{
    RunSs([] {
        Bytes text(182);
        // Letters in a repeating A to Z pattern, so a lost or shifted octet would show when
        // tshark's text is compared.
        for (size_t i = 0; i < text.size(); ++i) { text[i] = static_cast<u8>('A' + i % 26); }
        api_SsActionReq_t v2 = Ussd(std::string(text.begin(), text.begin() + 160));
        api_SsActionReq_t v1 = Ussd("");
        v1.ss_Code = ss_USSD_V1;
        v1.ss_Operation = ss_ProcessUnstructuredSSData;
        auto& data = v1.ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDUserData;
        data.ss_IA5StringLength = 182;
        std::memcpy(data.ss_IA5String, text.data(), text.size());
        Establish(v2, 0);
        const Bytes r2 = LastAir(Take());
        // Ends the first dialogue, since the second USSD request would otherwise be refused as
        // busy and could not take TI 0.
        Network(Octets("8b2a"));
        Establish(v1, 0);
        const Bytes r1 = LastAir(Take());
        // Header 2, facility tag and length 2, then five elements of 3 octets each (component,
        // invoke, operation, sequence, coding scheme), the text's tag and length 3, the text 160
        // and the version 3: 185 in all.
        ASSERT_EQ(r2.size(), 2u + 2 + 3 + 3 + 3 + 3 + 3 + 3 + 160 + 3);
        // 81 says that one length octet follows: af is 175, the 185 octets less the 7 up to here
        // and the 3 of the version. The facility's own length before it is a plain octet without
        // the 81.
        EXPECT_EQ(Bytes(r2.begin() + 4, r2.begin() + 7), Octets("a181af"));
        // Phase 1 has no sequence, no coding scheme and no version at the end, which gives 198
        // octets.
        ASSERT_EQ(r1.size(), 2u + 2 + 3 + 3 + 3 + 3 + 182);
        // The text's header begins at 4 + 3 + 3 + 3 = 13, behind the component header, invoke and
        // operation. Its length b6 is 182.
        EXPECT_EQ(Bytes(r1.begin() + 13, r1.begin() + 16), Octets("1681b6"));
        // Two hex digits stand for each octet, so the first 320 digits are the 160 octets of the
        // phase 2 request.
        const std::string hex = [&] { std::string h; char t[4]; for (u8 o : text) { std::snprintf(t, sizeof t, "%02x", o); h += t; } return h; }();
        ExpectTsharkReadsTheSame({{"160-octet USSD request", Gsmtap::DtapUplink, r2,
                                   {{"gsm_a.dtap.msg_ss_type", "0x3b"}, {"gsm_map.ss.ussd_String", hex.substr(0, 320)}}},
                                  {"182-octet phase 1 request", Gsmtap::DtapUplink, r1,
                                   {{"gsm_a.dtap.msg_ss_type", "0x3b"}, {"gsm_old.localValue", "19"}}}});
    });
}

TEST(SsTask, UnknownMessageTypeIsAnsweredWithCause97AndEndsTheTransaction)
{
    RunSs([] {
        Establish(Simple(ss_CLIP, ss_Interrogate), 0);
        Take();
        // 3c is none of the SS message types used here (2a, 3a, 3b), and it addresses the open TI
        // 0.
        Network(Octets("8b3c"));
        const auto got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_DATA_REQ, MM_RELEASE_REQ, SS_ERROR_IND}));
        // A RELEASE COMPLETE with a cause element (08, length 2) in place of a facility. The last
        // octet has its top bit set as an end mark: e1 & 7f = 61, which is 97.
        EXPECT_EQ(got[0].body, Octets("0b2a0802e0e1"));
        EXPECT_EQ(As<api_SsErrorInd_t>(got[2]).ss_Errors.ss_LocalErrorCode, ss_UnknownComponentReceivedError);
        ExpectTsharkReadsTheSame({{"cause 97", Gsmtap::DtapUplink, got[0].body,
                                   {{"gsm_a.dtap.msg_ss_type", "0x2a"}, {"gsm_a.dtap.cause", "0x61"}}}});
    });
}

// The corpus's downlink SS messages, each into an open transaction of its TI: none stops the
// task, and the task still serves a request after them.
TEST(SsTask, CorpusMessagesThroughTheTask)
{
    RunSs([] {
        const char* kRows[] = {
            // CCS-017 P1sec/pycrate@abb245a0a2d4:test/test_mobile.py:125
            "8b3a9fa1819c02018102013c30819304010f04818dc4023d9c6683c86590fd4d979741f37ada9e068ddfeef91b047fd7e5209d22d60bc2"
            "e165f65c21eb4d9bd357b33955cc7a4937bd2c7797e9a0f65b9c669715b45e959e66a7e7653dc8fea6cbcba0b7d92c2f83c6ef76bb0c2"
            "abb414679d83d2e83c865783d3d07b14fc5bafc0d2f2b5aad96e25907e914b05ef3ed0695e7f0f0b8ac68b55a0a5c4f5aa6bfeb72",
            "0b3b1c15",                   // CCS-018 osmo-msc dtap_expect_tx (cut REGISTER)
            "8b2a1c08a306020105020124",   // CCS-019 libosmocore tests/ussd/ussd_test.c:39
            "0b2a",                       // CCS-020 osmo-msc dtap_expect_tx
        };
        // The order of the rows matters: each one meets the state its predecessor left, first an
        // open dialogue, then a busy task, then an idle one.
        Establish(Ussd("*100#"), 0);
        Take();
        Network(Octets(kRows[0]));
        auto got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{SS_ACTION_CNF}));
        auto* cnf = reinterpret_cast<const api_SsActionCnf_t*>(got[0].body.data());
        // 141 is the length 81 8d in the row, read in the long form. As the row is a FACILITY, the
        // dialogue stays open and keeps the task busy for the next one.
        EXPECT_EQ(cnf->ss_ReturnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDRes.ss_USSDStringLength, 141);
        Network(Octets(kRows[1]));   // network REGISTER while busy: refused
        EXPECT_EQ(Ids(Take()), (std::vector<u32>{MM_ESTAB_IND, MM_DATA_REQ, MM_RELEASE_REQ}));
        // Ends the mobile's dialogue with a return error, so the rows after it find no transaction
        // open.
        Network(Octets(kRows[2]));
        got = Take();
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_RELEASE_REQ, SS_ERROR_IND}));
        EXPECT_EQ(As<api_SsErrorInd_t>(got[1]).ss_Errors.ss_NetworkErrorCode, 0x24);
        Network(Octets(kRows[3]));   // no transaction of the network's TI 0
        EXPECT_TRUE(Take().empty());
        Network(Octets(kRows[1]));   // idle now: a cut REGISTER starts nothing it cannot read
        got = Take();
        // No MM_DATA_REQ this time: the cut message is not answered, its connection is released
        // and the framework gets an error. While busy, the same octets were answered.
        ASSERT_EQ(Ids(got), (std::vector<u32>{MM_ESTAB_IND, MM_RELEASE_REQ, SS_ERROR_IND}));
        EXPECT_EQ(As<api_SsErrorInd_t>(got[2]).ss_Errors.ss_LocalErrorCode, ss_UnknownComponentReceivedError);
    });
}

// Seeded loops of damaged components (long and indefinite lengths, cut elements) into open
// transactions, run under the sanitizers: the task reads nothing outside the message, never
// stops, and every transaction still ends.
TEST(SsTask, DamagedComponentsNeverStopTheTask)
{
    RunSs([] {
        // A fixed seed gives the same messages on every run, so a failing round can be repeated.
        std::mt19937 rng(47);
        const Bytes kSeeds[] = {
            Octets("8b3a9fa1819c02018102013c30819304010f04818dc4023d9c6683c86590fd4d979741f37ada9e068ddfeef91b047f"),
            Octets("8b2a1c10a2800201013080020102308004010f00000000"),
            Octets("8b2a1c20a21e02010130190201" "0e" "8380308004010" "1" "84010500003080840107000000"),
            Octets("8b3a0ba10902010502011" "20a0102"),
            Octets("8b2a1c08a306020105020124" "0802e0e1"),
        };
        for (int round = 0; round < 300; ++round) {
            const Bytes& seed = kSeeds[rng() % std::size(kSeeds)];
            Bytes m = seed;
            const int changes = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < changes; ++i) {
                // The first two octets are left alone, so the message still carries its TI and
                // type and gets as far as the component's decoder.
                const size_t at = 2 + rng() % (m.size() - 2);
                // 0x80 is the indefinite length, 0x81 to 0x83 announce one to three length octets,
                // 0x7F is the longest short form and 0xFF is reserved in BER. Half of the changes
                // pick from these, the others take a random octet.
                const u8 kLengths[] = {0x80, 0x81, 0x82, 0x83, 0xFF, 0x7F, 0x00};
                m[at] = rng() % 2 ? kLengths[rng() % std::size(kLengths)] : static_cast<u8>(rng());
            }
            // The new size lies between 2 and the old one: the remainder is at most m.size() - 2.
            // The message is cut or left as it is, never extended, and keeps its header.
            m.resize(2 + rng() % (m.size() - 1));
            Establish(Simple(ss_CW, ss_Interrogate), 0);
            Network(m);
            // Ends the transaction if the damaged message has not already done so, which lets the
            // next round open TI 0 again.
            Mm(MM_RELEASE_IND, MM_PDTI_ALL, MM_REL_RELEASED);
            // The reports are thrown away unread, since they depend on the damage. What counts is
            // that the task goes on.
            Take();
        }
        Request(Ussd("*100#"));
        // A single transaction left over from the 300 rounds would hold TI 0 and push this request
        // to a higher one.
        EXPECT_EQ(Take()[0].body[0], 0x0B) << "every transaction ended and gave TI 0 back";
    });
}

}  // namespace
