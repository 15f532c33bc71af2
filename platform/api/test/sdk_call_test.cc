// The call and USSD families on the real framework and "API Main Task": what a dial string
// becomes in the SETUP, the refusals that make no request, DTMF, the call list, and the events
// the application gets for the framework's call and USSD events.
#include <gtest/gtest.h>

#include "cfw_errors.h"
#include "cfw_sim.h"
#include "cfw_stack_msgs.h"
#include "cfw_ss.h"
#include "sdk_phone_fixture.h"
#include "ss_internal.h"

namespace {

using namespace sdk_phone;
using cc_test::BodyOf;
using cc_test::Indicate;
using cc_test::Sent;
using Bytes = std::vector<UINT8>;

using CallTest = PhoneTest;

// The stack's side of a dialled call uses this transaction identifier throughout: Connect and
// Refuse assign it, and later indications must name the same value to reach that call. The
// incoming call below uses 8 instead.
constexpr UINT8 kTi = 0;

// The called number of the one SETUP sent since the last look: type octet, then the BCD.
Bytes CalledNumber()
{
    // Anything other than exactly one SETUP yields an empty result, which the tests read as a
    // refusal. A dial that sent two would therefore fail its comparison too.
    const auto setups = Sent(API_CC_SETUP_REQ);
    if (setups.size() != 1) { return {}; }
    const auto setup = BodyOf<api_CcSetupReq_t>(setups[0]);
    // CPNLen counts the type octet as well as the digits, so an empty number would still have
    // length 1.
    return Bytes(setup.CalledPartyNb, setup.CalledPartyNb + setup.CPNLen);
}

// The stack gives the call its TI and connects it.
void Connect()
{
    // The identifier has to come first, because the connect indication that follows finds its call
    // by it.
    Indicate(API_CC_TI_IND, api_CcTIInd_t{kTi});
    api_CcConnectInd_t connect{};
    connect.TI = kTi;
    Indicate(API_CC_CONNECT_IND, connect);
}

// The stack refuses the call being set up: the next dial starts afresh.
void Refuse()
{
    // The error names the call by its identifier, so the identifier is assigned before the
    // refusal.
    Indicate(API_CC_TI_IND, api_CcTIInd_t{kTi});
    Indicate(API_CC_ERROR_IND, cc_test::Error(kTi, 0, 16));
}

// The first octet is the type, 0x91 after a leading "+" and 0x81 otherwise. Digits follow two to
// an octet, the first in the low half, with F filling an odd end. For "*100#", "*" is A and "#" is
// B, so the pairs give 1A, 00 and FB. For "12p3", "p" is C, which gives 21 and 3C.
TEST_F(CallTest, ADialStringBecomesTheCalledNumberOrIsRefusedWithoutARequest)
{
    struct {
        const char* dial;
        Bytes called;   // empty: refused
    } const cases[] = {
        {"*100#", {0x81, 0x1A, 0x00, 0xFB}},
        {"+4917", {0x91, 0x94, 0x71}},
        {"12p3", {0x81, 0x21, 0x3C}},
        {"+", {}},
        {"", {}},
        {"12+3", {}},           // "+" only leads
        {"12a", {}},
        {"1 2", {}},
        {"++49", {}},
    };
    // Kept static, like the results in the other tests, so that they can be written inside the
    // lambda and checked after Run has returned.
    static bool dialled[std::size(cases)];
    static Bytes called[std::size(cases)];
    Run([&] {
        StartSdk();
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Without this, CalledNumber would count the SETUP of an earlier case along with this
            // one.
            cc_test::ForgetSent();
            dialled[i] = CALL_Dial(cases[i].dial);
            called[i] = CalledNumber();
            // Only an accepted dial leaves a call in progress that has to be cleared. A refused
            // one has made nothing for the stack to refuse.
            if (dialled[i]) { Refuse(); }
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        // An empty expected number doubles as the expected refusal, so the table needs no separate
        // flag.
        EXPECT_EQ(dialled[i], !cases[i].called.empty()) << cases[i].dial;
        EXPECT_EQ(called[i], cases[i].called) << cases[i].dial;
    }
}

TEST_F(CallTest, ANumberPastTheFrameworksFieldAnAbsentSimOrNoNumberMakeNoRequest)
{
    static bool longest, tooLong, simAbsent, none;
    static size_t longestOctets;
    Run([] {
        StartSdk();
        // An octet holds two digits, so twice the field's maximum fills it exactly, and the one
        // digit added below is the first that does not fit.
        const std::string eighty(CFW_DIAL_NUMBER_MAX * 2, '5');
        cc_test::ForgetSent();
        longest = CALL_Dial(eighty.c_str());
        // The type octet is taken off to leave the digits' octets. Had no SETUP been sent, 0 - 1
        // would wrap to a huge size and fail the comparison.
        longestOctets = CalledNumber().size() - 1;
        // The accepted call is cleared so that the refusals below come from their own arguments
        // and not from a call still being set up.
        Refuse();
        // Forgetting once is enough for the three dials that follow, since the check at the end
        // expects no SETUP from any of them.
        cc_test::ForgetSent();
        tooLong = CALL_Dial((eighty + "5").c_str());
        none = CALL_Dial(nullptr);
        // The SIM is made absent last, because the dials before it need a present one for their
        // results to mean anything.
        CFW_SetSimStatus(CFW_SIM_0, CFW_SIM_ABSENT);
        simAbsent = CALL_Dial("123");
        EXPECT_TRUE(Sent(API_CC_SETUP_REQ).empty());
    });
    EXPECT_TRUE(longest);
    EXPECT_EQ(longestOctets, CFW_DIAL_NUMBER_MAX);
    EXPECT_FALSE(tooLong);
    EXPECT_FALSE(none);
    EXPECT_FALSE(simAbsent);
}

// A call dialled, connected, listed, given a key press, and ended by the network with "user
// busy": each step reaches the application as its event.
TEST_F(CallTest, ADialledCallConnectsIsListedSendsDtmfAndEndsWithTheNetworksCause)
{
    static CALL_Status_t listed{};
    // Both counts start at a value no test expects, so a 0 or 1 found later was really written by
    // CALL_Status.
    static uint8_t count = 0xFF, countAfter = 0xFF;
    static bool statusAfter = false, dtmf = false;
    static std::vector<UINT32> dtmfRequests;
    Run([] {
        StartSdk();
        // The number has 27 digits, more than a list entry holds, so the listing below also shows
        // where it is cut.
        ASSERT_TRUE(CALL_Dial("+491234567890123456789012345"));
        Connect();
        CALL_Status_t* list = nullptr;
        ASSERT_TRUE(CALL_Status(&list, &count));
        // The first entry is copied out because the list belongs to the caller, who frees it on
        // the next line.
        listed = list[0];
        (void)OS_Free(list);
        cc_test::ForgetSent();
        dtmf = CALL_DTMF('5', CALL_DTMF_GAIN_m3dB, 1, 0, true);   // speaker gain 0: nothing to hear locally
        dtmfRequests = cc_test::SentIds();
        // The disconnect carries cause 17 and the release after it 16. The application must be
        // told the disconnect's cause, so the hang-up event is expected as busy.
        Indicate(API_CC_DISC_IND, cc_test::Disconnect(kTi, 17));
        Indicate(API_CC_RELEASECMPLT_IND, cc_test::ReleaseComplete(kTi, 16));
        statusAfter = CALL_Status(&list, &countAfter);
    });
    EXPECT_EQ(Events(), (std::vector<AppEvent>{{API_EVENT_ID_CALL_DIAL, 1, CALL_ERROR_NONE},
                                               {API_EVENT_ID_CALL_HANGUP, 1, CALL_ERROR_BUSY}}));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(listed.direction, 0);
    EXPECT_EQ(listed.status, CFW_CM_STATUS_ACTIVE);
    // 145 is 0x91, the type a leading "+" gives. The listed number itself therefore starts at the
    // digits, without the "+".
    EXPECT_EQ(listed.numberType, 145);
    EXPECT_EQ(std::string(listed.number), "491234567890123456789") << "21 digits and the end in 22 characters";
    EXPECT_TRUE(dtmf);
    EXPECT_EQ(dtmfRequests, (std::vector<UINT32>{API_CC_STARTDTMF_REQ, API_CC_STOPDTMF_REQ}));
    EXPECT_TRUE(statusAfter);
    EXPECT_EQ(countAfter, 0);
}

TEST_F(CallTest, AnIncomingCallsNumberArrivesAsTextAndIsAnswered)
{
    // Each flag starts as the opposite of what is expected, so a scenario that never ran cannot
    // pass.
    static bool answeredBefore = true, answered = false;
    Run([] {
        StartSdk();
        answeredBefore = CALL_Answer();
        // The call arrives with identifier 8, and the acknowledgement below must repeat it to
        // complete the answer.
        Indicate(API_CC_SETUP_IND, cc_test::SpeechSetup(8));
        answered = CALL_Answer();
        Indicate(API_CC_CONNECTACK_IND, api_CcTIInd_t{8});
        EXPECT_TRUE(CALL_HangUp());
    });
    EXPECT_FALSE(answeredBefore) << "no call to answer";
    EXPECT_TRUE(answered);
    // The hang-up at the end may add events of its own. Only the first two are checked.
    ASSERT_GE(Events().size(), 2u);
    EXPECT_EQ(Events()[0], (AppEvent{API_EVENT_ID_CALL_INCOMING, 0xA1, 0, "1234"}));
    EXPECT_EQ(Events()[1], (AppEvent{API_EVENT_ID_CALL_ANSWER, 0, 0}));
}

// In a call, a key that is no DTMF key or an attenuation that is no gain (4 and 5) is refused
// before anything goes to the network.
TEST_F(CallTest, DtmfTakesTheKeysAndTheFourGainsOnly)
{
    struct {
        char key;
        int attenuation;
        bool ok;
    } const cases[] = {
        {'5', 0, true}, {'A', 3, true}, {'#', 0, true}, {'*', 1, true},
        {'E', 0, false}, {'a', 0, false}, {'5', 4, false}, {'5', 5, false},
    };
    // Filled by push_back, so the number of entries also tells how many cases were reached.
    static std::vector<bool> results;
    static std::vector<size_t> requests;
    Run([&] {
        StartSdk();
        ASSERT_TRUE(CALL_Dial("123"));
        Connect();
        for (const auto& c : cases) {
            cc_test::ForgetSent();
            // The cast lets the test hand over 4 and 5, which are not among the gains.
            results.push_back(CALL_DTMF(c.key, static_cast<CALL_DTMF_Gain_t>(c.attenuation), 1, 0, true));
            requests.push_back(cc_test::SentIds().size());
        }
    });
    // A failed ASSERT in the lambda leaves only the lambda, so the results may be short here. The
    // size is checked before they are indexed.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].ok) << cases[i].key << " " << cases[i].attenuation;
        // An accepted key makes two requests, the start and the stop of the tone.
        EXPECT_EQ(requests[i], cases[i].ok ? 2u : 0u) << cases[i].key << " " << cases[i].attenuation;
    }
}

TEST_F(CallTest, HangingUpWithoutACallSucceedsWithoutARequest)
{
    static bool hungUp = false;
    Run([] {
        StartSdk();
        cc_test::ForgetSent();
        // With nothing to end, the call still reports success, but neither a request nor an event
        // may follow.
        hungUp = CALL_HangUp();
        EXPECT_TRUE(cc_test::SentIds().empty());
    });
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(Events().empty());
}

// The framework's call events as the handler turns them into the application's.
TEST_F(CallTest, EachCallEventGivesItsApplicationEvent)
{
    // The type decides how an event is read. For a dial's response, 0xF0 means the cause is in p1,
    // so 17 gives busy; for a release response it is in p2, where 0x10008 gives an event and 5
    // gives none. A release indication reads p2 as the cause only with type 0, and passes p1 on as
    // the call's index.
    struct {
        UINT32 id;
        UINT8 type;
        UINT32 p1, p2;
        std::vector<AppEvent> expected;
    } const cases[] = {
        {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 16, 0, 0, {{API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_NETWORK_TIME_OUT}}},
        {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0xF0, 17, 0, {{API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_BUSY}}},
        {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0xF0, 18, 0, {{API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_NO_DIAL_TONE}}},
        {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0xF0, 0, 0, {{API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_NO_ANSWER}}},
        {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0xF0, 19, 0, {{API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_NO_ANSWER}}},
        {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0xF0, 34, 0, {{API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_NO_CARRIER}}},
        {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 3, 0, 0, {{API_EVENT_ID_CALL_DIAL, 0, CALL_ERROR_UNKOWN}}},
        {EV_CFW_CC_RELEASE_CALL_RSP, 32, 0, 0, {{API_EVENT_ID_CALL_HANGUP, 0, CALL_ERROR_NONE}}},
        {EV_CFW_CC_RELEASE_CALL_RSP, 0xF0, 0, 0x10008, {{API_EVENT_ID_CALL_HANGUP, 0, CALL_ERROR_LINK_IS_BEINDG_BUILT}}},
        {EV_CFW_CC_RELEASE_CALL_RSP, 0xF0, 0, 5, {}},
        {EV_CFW_CC_RELEASE_CALL_RSP, 2, 0, 0, {{API_EVENT_ID_CALL_HANGUP, 0, CALL_ERROR_UNKOWN}}},
        {EV_CFW_CC_RELEASE_CALL_IND, 0, 1, 17, {{API_EVENT_ID_CALL_HANGUP, 1, CALL_ERROR_BUSY}}},
        {EV_CFW_CC_RELEASE_CALL_IND, 0, 1, 0, {{API_EVENT_ID_CALL_HANGUP, 1, CALL_ERROR_NO_CARRIER}}},
        {EV_CFW_CC_RELEASE_CALL_IND, 0xF0, 1, 17, {{API_EVENT_ID_CALL_HANGUP, 1, CALL_ERROR_UNKOWN}}},
        {EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP, 0, 0, 0, {{API_EVENT_ID_CALL_ANSWER, 0, 0}}},
        {EV_CFW_CC_CALL_INFO_IND, 1, 1, 0, {}},
        {EV_CFW_CC_ERROR_IND, 0, 0, 0, {}},
    };
    static std::vector<std::vector<AppEvent>> got;
    Run([&] {
        StartSdk();
        for (const auto& c : cases) {
            // Emptied for each case, so that an expected empty list proves the handler sent
            // nothing.
            Events().clear();
            CFW_EVENT ev{.nEventId = c.id, .nParam1 = c.p1, .nParam2 = c.p2, .nUTI = 0, .nType = c.type, .nFlag = 0};
            // The handler is called directly, with no call in the framework. The sleep after it
            // lets the tasks deliver the event before the list is copied.
            CC_AsyncEventProcess(&ev);
            (void)OS_Sleep(1);
            got.push_back(Events());
        }
        // The last case's events are dropped, so the final check sees only what the tone callback
        // caused.
        Events().clear();
        DTMF_CallBack('7', 100);
        (void)OS_Sleep(1);
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The checked access throws if the scenario stopped early, instead of reading past the
        // end.
        EXPECT_EQ(got.at(i), cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(Events(), (std::vector<AppEvent>{{API_EVENT_ID_CALL_DTMF, '7', 100}}));
}

// A caller's number of 21 octets unpacks to 42 digits: the copy holds 41 and the end.
TEST_F(CallTest, AnIncomingNumberFillsItsCopyWithBounds)
{
    Run([] {
        StartSdk();
        // Allocated from the framework's heap because the handler takes the block over and frees
        // it.
        auto* ind = static_cast<CFW_SPEECH_CALL_IND*>(CSW_Malloc(sizeof(CFW_SPEECH_CALL_IND)));
        // Each octet 0x21 reads as the digits 1 and 2, low half first. The fill covers the whole
        // record, so the size and type must be set after it.
        std::memset(ind, 0x21, sizeof *ind);
        ind->TelNumber.nSize = CFW_TEL_NUMBER_SIZE;
        ind->TelNumber.nType = 129;
        // Counted after the block was allocated, so one block fewer afterwards means the handler
        // freed it.
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        CFW_EVENT ev{.nEventId = EV_CFW_CC_SPEECH_CALL_IND, .nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(ind)),
                     .nParam2 = sizeof *ind, .nUTI = 0, .nType = 0, .nFlag = 0};
        CC_AsyncEventProcess(&ev);
        (void)OS_Sleep(1);
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks - 1) << "the framework's block is the receiver's";
    });
    ASSERT_EQ(Events().size(), 1u);
    std::string expected;
    // Twenty pairs and a single "1" make the 41 digits that fit. The 42nd, a "2", is dropped.
    for (int i = 0; i < 20; ++i) { expected += "12"; }
    expected += "1";
    EXPECT_EQ(Events()[0], (AppEvent{API_EVENT_ID_CALL_INCOMING, 129, 0, expected}));
}

// USSD: the string sent through the framework, and its strings and answers as the application's
// records, a copy that finds no memory reported instead of lost.
using UssdTest = PhoneTest;

CFW_EVENT UssdEvent(UINT32 id, const std::string& text, UINT8 option, UINT8 dcs, UINT8 type = 0)
{
    // Record and text share one block, so the receiver releases both with a single free.
    auto* info = static_cast<CFW_SS_USSD_IND_INFO*>(CSW_Malloc(sizeof(CFW_SS_USSD_IND_INFO) + text.size()));
    // The text starts directly behind the record and gets no terminator. Its end is known only
    // from the size field.
    info->pUsdString = reinterpret_cast<UINT8*>(info + 1);
    std::memcpy(info->pUsdString, text.data(), text.size());
    // The size field is one octet, so a text may have at most 255 characters.
    info->nStingSize = static_cast<UINT8>(text.size());
    info->nOption = option;
    info->nDcs = dcs;
    return CFW_EVENT{.nEventId = id, .nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(info)), .nParam2 = 0,
                     .nUTI = 0, .nType = type, .nFlag = 0};
}

// "*#100#" sent, and the network's answer through the framework and the "API Main Task".
TEST_F(UssdTest, AStringGoesOutAndTheNetworksAnswerComesBackAsARecord)
{
    // Success is 0 here, so the result starts at 1 to show that the request really returned it.
    static UINT32 sent = 1;
    static size_t requests = 0;
    Run([] {
        StartSdk();
        cc_test::ForgetSent();
        UINT8 text[] = {0xAA, 0x98, 0x0C, 0x36, 0x02};   // "*#100#" in packed septets
        sent = SS_SendUSSD(USSD_Type_t{.usdString = text, .usdStringSize = sizeof text, .option = 3, .dcs = 15});
        requests = cfw_test::Sent(API_SS_ACTION_REQ).size();
        // The stack assigns identifier 2 to the request, and the answer below repeats it together
        // with the same code and operation.
        Indicate(API_SS_TI_IND, api_SsTIInd_t{2, ss_USSD_V2, ss_ProcessUnstructuredSSRequest});
        api_SsActionCnf_t answer{};
        answer.TI = 2;
        answer.ss_Code = ss_USSD_V2;
        answer.ss_Operation = ss_ProcessUnstructuredSSRequest;
        answer.ss_ReturnResult.ss_RxMessageType = ss_ReleaseCompleteMessageType;
        answer.ss_ReturnResult.ss_RetRsltInfoPresence = ss_USSDV2ResultsPresent;
        auto& ussd = answer.ss_ReturnResult.ss_RetRslt.ss_USSD;
        ussd.ss_USSDNetworkComponentType = ss_USSDReturnResult;
        ussd.bUSSDResultsPresent = 1;
        ussd.ss_USSDNetworkResult.ss_USSDRes.ss_USSDDataCodingScheme = 0x0F;
        // Nine characters without a terminator, so the receiver has to go by this length.
        ussd.ss_USSDNetworkResult.ss_USSDRes.ss_USSDStringLength = 9;
        std::memcpy(ussd.ss_USSDNetworkResult.ss_USSDRes.ss_USSDString, "Balance 5", 9);
        Indicate(API_SS_ACTION_CNF, answer);
    });
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(requests, 1u);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].id, API_EVENT_ID_USSD_SEND_SUCCESS);
    EXPECT_EQ(Events()[0].text, "Balance 5");
    EXPECT_EQ(Events()[0].dcs, 0x0F);
}

TEST_F(UssdTest, TheNetworksStringsAndFailuresReachTheApplication)
{
    Run([] {
        StartSdk();
        // Counted before either event is built, so an equal count afterwards means both blocks
        // were freed.
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        CFW_EVENT ind = UssdEvent(EV_CFW_SS_USSD_IND, "Hello", 1, 15);
        SS_AsyncEventProcess(&ind);
        CFW_EVENT rsp = UssdEvent(EV_CFW_SS_SEND_USSD_RSP, "Balance 5", 2, 15);
        SS_AsyncEventProcess(&rsp);
        // A failure carries plain numbers and no block. The application's event takes the type
        // 0xFB and the second parameter 34, while 0x3C does not reach it.
        CFW_EVENT fail{.nEventId = EV_CFW_SS_SEND_USSD_RSP, .nParam1 = 0x3C, .nParam2 = 34, .nUTI = 0, .nType = 0xFB,
                       .nFlag = 0};
        SS_AsyncEventProcess(&fail);
        // A null event has to be ignored: the list below holds only the three events before it.
        SS_AsyncEventProcess(nullptr);
        (void)OS_Sleep(1);
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks) << "both strings' blocks freed";
    });
    EXPECT_EQ(Events(), (std::vector<AppEvent>{{API_EVENT_ID_USSD_IND, 0, 0, "Hello", 1, 15},
                                               {API_EVENT_ID_USSD_SEND_SUCCESS, 0, 0, "Balance 5", 2, 15},
                                               {API_EVENT_ID_USSD_SEND_FAIL, 0xFB, 34}}));
}

TEST_F(UssdTest, AnAnswerWhoseCopyFindsNoMemoryIsReportedAndLeavesNothingBehind)
{
    struct {
        const char* name;
        // The handler's two allocations are told apart by size. The string's copy takes 10 bytes,
        // the 9 characters and a terminator.
        uint32_t failing;
    } const cases[] = {{"the record", sizeof(USSD_Type_t)}, {"the string", sizeof "Balance 5"}};
    static std::vector<std::vector<AppEvent>> got;
    static std::vector<UINT32> leaked;
    Run([&] {
        StartSdk();
        for (const auto& c : cases) {
            Events().clear();
            // Both heaps are counted, before the event's block exists, so the sum covers that
            // block as well as a half-finished copy.
            const UINT32 blocks = g_CosMallocNum + g_CswMallocNum;
            CFW_EVENT rsp = UssdEvent(EV_CFW_SS_SEND_USSD_RSP, "Balance 5", 2, 15);
            // Set only after the event has been built, so that the failure strikes the handler's
            // allocations and not the test's own.
            g_failMallocOfSize = c.failing;
            SS_AsyncEventProcess(&rsp);
            g_failMallocOfSize = 0;
            (void)OS_Sleep(1);
            // The difference is unsigned: a block left behind gives 1, and one freed too often
            // wraps to a huge number, so either fails the check for 0.
            leaked.push_back(g_CosMallocNum + g_CswMallocNum - blocks);
            got.push_back(Events());
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Exactly one event is expected: the failure replaces the answer and does not accompany
        // it.
        EXPECT_EQ(got.at(i), (std::vector<AppEvent>{{API_EVENT_ID_MALLOC_FAILED, 0, 0}})) << cases[i].name;
        EXPECT_EQ(leaked.at(i), 0u) << cases[i].name;
    }
}

}  // namespace
