// USSD dialogues over the scripted stack: the application's requests and their checks, dialogues
// the network opens, the error reports by source, and strings and bodies that carry nonsense.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cfw_fixture.h"
#include "ss_internal.h"

namespace {

using cfw_test::FromStack;
using cfw_test::Stack;

// Drives the USSD calls of the application against a scripted stack. Each test runs its body
// inside Run, powers on with both logs emptied, then calls CFW_SsSendUSSD or plays a stack message
// through Indicate. Requests shows what went down to the stack and Events what came up to the
// application; both read logs that grow until Forget empties them. A string event hands its block
// to the test, which has to free it, with Take or directly, before the log is cleared.
class UssdTest : public cfw_test::CfwTest {};

// An application event with nParam3 taken apart: uti is its upper half and type its second byte,
// while the lowest byte is dropped. An nParam3 of 0x0021FA00 gives uti 0x21 and type 0xFA.
struct Ev {
    UINT32 id, p1, p2;
    UINT16 uti;
    UINT8 type;
};

// Copies the log without emptying it, so a second call returns the same events again, with the
// same string pointers in p1. Take may be used on one copy only.
std::vector<Ev> Events()
{
    std::vector<Ev> out;
    for (const COS_EVENT& e : cfw_test::App()) {
        out.push_back({e.nEventId, e.nParam1, e.nParam2, static_cast<UINT16>(e.nParam3 >> 16), static_cast<UINT8>(e.nParam3 >> 8)});
    }
    return out;
}

// Picks the SS action requests out of the stack's log in the order they were sent, passing over
// entries marked as events and requests with other ids.
std::vector<api_SsActionReq_t> Requests()
{
    std::vector<api_SsActionReq_t> out;
    for (const auto& m : Stack()) {
        if (m.event || m.id != API_SS_ACTION_REQ) { continue; }
        // Zeroed first and filled with at most its own size: a shorter body leaves the remaining
        // fields 0, a longer one is cut.
        api_SsActionReq_t b{};
        std::memcpy(static_cast<void*>(&b), m.body.data(), std::min(m.body.size(), sizeof b));
        out.push_back(b);
    }
    return out;
}

// Drops the records only. A string block that a dropped event points to is not freed, so Take has
// to come first.
void Forget()
{
    Stack().clear();
    cfw_test::App().clear();
}

// Sends the body as its raw bytes, so T has to be a plain structure that may be copied with
// memcpy.
template <typename T>
void Indicate(UINT32 id, const T& body, CFW_SIM_ID sim = 0)
{
    std::vector<UINT8> bytes(sizeof body);
    std::memcpy(bytes.data(), static_cast<const void*>(&body), sizeof body);
    FromStack(id, sim, bytes);
}

// A phase 2 report of the network with `text`.
api_SsActionCnf_t Report(UINT8 ti, UINT32 op, UINT32 messageType, UINT32 component, const std::string& text)
{
    api_SsActionCnf_t c{};
    c.TI = ti;
    c.ss_Code = ss_USSD_V2;
    c.ss_Operation = op;
    c.ss_ReturnResult.ss_RxMessageType = messageType;
    // Tells the reader of the report which form of result it carries; the phase 1 test has to
    // change it together with ss_Code.
    c.ss_ReturnResult.ss_RetRsltInfoPresence = ss_USSDV2ResultsPresent;
    auto& u = c.ss_ReturnResult.ss_RetRslt.ss_USSD;
    u.ss_USSDNetworkComponentType = component;
    u.bUSSDResultsPresent = 1;
    u.ss_USSDNetworkResult.ss_USSDRes.ss_USSDDataCodingScheme = 0x0F;
    // The length is stored as given while the copy below stops at 160 bytes, so texts here should
    // not exceed 160.
    u.ss_USSDNetworkResult.ss_USSDRes.ss_USSDStringLength = static_cast<UINT8>(text.size());
    std::memcpy(u.ss_USSDNetworkResult.ss_USSDRes.ss_USSDString, text.data(), std::min<size_t>(text.size(), 160));
    return c;
}

// The string an event carries, freed.
std::string Take(const Ev& e, UINT8* option = nullptr)
{
    // The event carries the block's address in a 32-bit parameter, hence the widening through
    // uintptr_t.
    auto* info = reinterpret_cast<CFW_SS_USSD_IND_INFO*>(static_cast<uintptr_t>(e.p1));
    // Built from the stored length, not from a terminator, and copied out before the block is
    // freed.
    std::string s(reinterpret_cast<char*>(info->pUsdString), info->nStingSize);
    if (option != nullptr) { *option = info->nOption; }
    (void)CSW_Free(info);
    return s;
}

// Start-up leaves its own traffic in the logs; dropping it lets the tests count requests and
// events from zero.
void PowerOn()
{
    cfw_test::PowerOn();
    Forget();
}

TEST_F(UssdTest, TheApplicationOpensADialogueAnswersAndReleasesIt)
{
    Run([] {
        PowerOn();
        // One byte more than the longest accepted string: 161 is refused below and 160 passes. The
        // other calls use only the start of it.
        std::vector<UINT8> text(161, '1');
        EXPECT_EQ(CFW_SsSendUSSD(text.data(), 161, 3, 0x0F, 0x21, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_SsSendUSSD(text.data(), 0, 3, 0x0F, 0x21, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_SsSendUSSD(text.data(), 2, 0, 0x0F, 0x21, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);   // nothing open
        EXPECT_EQ(CFW_SsSendUSSD(text.data(), 2, 3, 0x0F, 0x21, 2), ERR_CFW_INVALID_PARAMETER);
        // The refusals above have to happen before anything is sent, not merely be reported.
        EXPECT_TRUE(Requests().empty());
        ASSERT_EQ(CFW_SsSendUSSD(text.data(), 160, 3, 0x0F, 0x21, CFW_SIM_0), ERR_SUCCESS);
        // ASSERT leaves the lambda on failure, which keeps the index below from reading an empty
        // vector.
        ASSERT_EQ(Requests().size(), 1u);
        const auto reg = Requests()[0];
        EXPECT_EQ(reg.ss_Operation, ss_ProcessUnstructuredSSRequest);
        EXPECT_EQ(reg.ss_Code, ss_USSD_V2);
        EXPECT_EQ(reg.ss_Params.ss_USSDParams.ss_USSDMessageType, ss_RegisterMessageType);
        EXPECT_EQ(reg.ss_Params.ss_USSDParams.ss_USSDComponentType, ss_USSDInvoke);
        EXPECT_EQ(reg.ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDArgs.ss_USSDDataCodingScheme, 0x0F);
        EXPECT_EQ(reg.ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDArgs.ss_USSDStringLength, 160);
        // Valid arguments, but the dialogue of SIM 0 is still open, and that turns down a request
        // on SIM 1 as well.
        EXPECT_EQ(CFW_SsSendUSSD(text.data(), 2, 3, 0x0F, 0x22, CFW_SIM_1), ERR_CME_OPERATION_NOT_ALLOWED);

        // The stack names the dialogue's TI only now, after the request; the release further down
        // has to carry this 2.
        api_SsTIInd_t ti{2, ss_USSD_V2, ss_ProcessUnstructuredSSRequest};
        Indicate(API_SS_TI_IND, ti);
        Indicate(API_SS_ACTION_CNF, Report(2, ss_ProcessUnstructuredSSRequest, ss_FacilityMessageType, ss_USSDReturnResult, "menu"));
        auto ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].id, EV_CFW_SS_SEND_USSD_RSP);
        EXPECT_EQ(ev[0].uti, 0x21);
        // Starts at a value no check expects, so an option that was never written cannot pass. The
        // tests see 0 with a notification, 1 while the network awaits an answer, 2 with its
        // release and 6 with cause 17.
        UINT8 option = 9;
        EXPECT_EQ(Take(ev[0], &option), "menu");
        EXPECT_EQ(option, 1);

        Forget();
        EXPECT_EQ(CFW_SsSendUSSD(text.data(), 4, 0, 0, 0x21, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);   // error kind 4
        // Option 2 releases the dialogue and needs no string, so null with length 0 is accepted
        // here.
        ASSERT_EQ(CFW_SsSendUSSD(nullptr, 0, 2, 0, 0x21, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0].ss_Params.ss_USSDParams.ss_USSDMessageType, ss_ReleaseCompleteMessageType);
        EXPECT_EQ(Requests()[0].ss_Params.ss_USSDParams.ss_USSDComponentType, ss_USSDNoComponentPresent);
        EXPECT_EQ(Requests()[0].ss_Params.ss_USSDParams.TI, 2);
        ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        // A release reports success without a string: p1 is 0, and Take must not be called on this
        // event.
        EXPECT_EQ(ev[0].p1, 0u);
        EXPECT_EQ(ev[0].p2, 256u);
        EXPECT_EQ(ev[0].type, 0);
        // The dialogue's AO is gone as soon as the release is sent; no reply of the stack is
        // played in.
        EXPECT_EQ(CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0), 0);
    });
}

TEST_F(UssdTest, ANetworkNotificationIsAcknowledgedAndReleasedWithoutTheApplication)
{
    Run([] {
        PowerOn();
        // The indication has the same body as the confirmation, so Report serves for both.
        Indicate(API_SS_ACTION_IND, Report(9, ss_UnstructuredSSNotify, ss_RegisterMessageType, ss_USSDInvoke, "hello"));
        const auto req = Requests();
        // The order matters: the acknowledgement goes out as a facility message first, and the
        // release that ends the dialogue follows.
        ASSERT_EQ(req.size(), 2u);
        EXPECT_EQ(req[0].ss_Params.ss_USSDParams.ss_USSDMessageType, ss_FacilityMessageType);
        EXPECT_EQ(req[0].ss_Params.ss_USSDParams.ss_USSDComponentType, ss_USSDReturnResult);
        EXPECT_EQ(req[0].ss_Operation, ss_UnstructuredSSNotify);
        EXPECT_EQ(req[1].ss_Params.ss_USSDParams.ss_USSDMessageType, ss_ReleaseCompleteMessageType);
        EXPECT_EQ(req[1].ss_Params.ss_USSDParams.TI, 9);
        const auto ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].id, EV_CFW_SS_USSD_IND);
        // The TI sits in the upper half: 9 << 16 | 256 is 0x00090100. The application needs it to
        // answer a request.
        EXPECT_EQ(ev[0].p2, 256u | 9u << 16);
        UINT8 option = 9;
        EXPECT_EQ(Take(ev[0], &option), "hello");
        EXPECT_EQ(option, 0);
        EXPECT_EQ(CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0), 0);
    });
}

TEST_F(UssdTest, ANetworkRequestIsAnsweredWithTheStringUnderItsTi)
{
    Run([] {
        PowerOn();
        Indicate(API_SS_ACTION_IND, Report(9, ss_UnstructuredSSRequest, ss_RegisterMessageType, ss_USSDInvoke, "PIN?"));
        auto ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        UINT8 option = 9;
        EXPECT_EQ(Take(ev[0], &option), "PIN?");
        EXPECT_EQ(option, 1);
        // Unlike a notification, a request gets no automatic reply; the dialogue waits for the
        // application.
        EXPECT_TRUE(Requests().empty());
        Forget();
        UINT8 answer[4] = {'1', '2', '3', '4'};
        // For a dialogue the network opened, the TI takes the place of the UTI. The same option 3
        // that registers a new dialogue elsewhere here sends a return result in a facility
        // message.
        ASSERT_EQ(CFW_SsSendUSSD(answer, 4, 3, 0x0F, 9, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_EQ(Requests().size(), 1u);
        const auto r = Requests()[0];
        EXPECT_EQ(r.ss_Operation, ss_UnstructuredSSRequest);
        EXPECT_EQ(r.ss_Params.ss_USSDParams.ss_USSDMessageType, ss_FacilityMessageType);
        EXPECT_EQ(r.ss_Params.ss_USSDParams.ss_USSDComponentType, ss_USSDReturnResult);
        EXPECT_EQ(r.ss_Params.ss_USSDParams.TI, 9);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDArgs.ss_USSDString), 4), "1234");
        // The network's release ends the dialogue but still delivers its string, and the
        // application sends no release of its own.
        Indicate(API_SS_ACTION_CNF, Report(9, ss_UnstructuredSSRequest, ss_ReleaseCompleteMessageType, ss_USSDReturnResult, "ok"));
        ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].id, EV_CFW_SS_SEND_USSD_RSP);
        EXPECT_EQ(Take(ev[0], &option), "ok");
        EXPECT_EQ(option, 2);
        EXPECT_EQ(CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0), 0);
    });
}

// Each case opens a dialogue, gives it TI 1 and ends it with one error report. Exactly one event
// has to follow, and no AO may remain.
TEST_F(UssdTest, ErrorReportsBySource)
{
    struct {
        const char* name;
        // The code goes into the error report only. The dialogue is opened in phase 2 every time,
        // also for the phase 1 case.
        UINT32 code, source;
        UINT8 a, b, c;   // the error's octets (local code, network code, tag and problem, cause)
        // For a reject, p2 packs both octets as a << 8 | b, so 0x81 and 7 give 0x8107. Local and
        // return errors give their code alone.
        UINT32 event, p2;
        UINT8 type;
    } const cases[] = {
        {"local", ss_USSD_V2, ss_LocalError, 21, 0, 0, EV_CFW_SS_SEND_USSD_RSP, 21, 0xFA},
        {"return error", ss_USSD_V2, ss_ReturnErrorComponent, 34, 0, 0, EV_CFW_SS_SEND_USSD_RSP, 34, 0xFB},
        {"reject, valid pair", ss_USSD_V2, ss_RejectComponent, 0x81, 7, 0, EV_CFW_SS_SEND_USSD_RSP, 0x8107, 0xFA},
        {"reject, invalid pair", ss_USSD_V2, ss_RejectComponent, 0x83, 5, 0, EV_CFW_SS_SEND_USSD_RSP, 0x8305, 0xFC},
        {"cause 31, phase 2", ss_USSD_V2, ss_CauseIE, 0, 0, 31, EV_CFW_SS_SEND_USSD_RSP, 0, 0xFA},
        {"cause 17, phase 2", ss_USSD_V2, ss_CauseIE, 0, 0, 17, EV_CFW_SS_USSD_IND, 256, 0},
        {"cause 17, phase 1", ss_USSD_V1, ss_CauseIE, 0, 0, 17, EV_CFW_SS_SEND_USSD_RSP, 17, 0xFD},
        {"unknown source", ss_USSD_V2, 7, 0, 0, 0, EV_CFW_SS_SEND_USSD_RSP, 0, 0},
    };
    Run([&] {
        PowerOn();
        UINT8 text[2] = {'*', '#'};
        for (const auto& c : cases) {
            Forget();
            ASSERT_EQ(CFW_SsSendUSSD(text, 2, 3, 0x0F, 0x21, CFW_SIM_0), ERR_SUCCESS);
            Indicate(API_SS_TI_IND, api_SsTIInd_t{1, ss_USSD_V2, ss_ProcessUnstructuredSSRequest});
            api_SsErrorInd_t e{};
            e.TI = 1;
            e.ss_Code = c.code;
            e.ss_Operation = ss_ProcessUnstructuredSSRequest;
            e.ss_ErrorSource = c.source;
            // Only the member that belongs to the source is filled; the unknown source 7 fills
            // none and leaves the errors zeroed.
            if (c.source == ss_LocalError) { e.ss_Errors.ss_LocalErrorCode = c.a; }
            if (c.source == ss_ReturnErrorComponent) { e.ss_Errors.ss_NetworkErrorCode = c.a; }
            if (c.source == ss_RejectComponent) { e.ss_Errors.ss_ProblemCodeTagandCode = {c.a, c.b}; }
            if (c.source == ss_CauseIE) { e.ss_Errors.ss_CauseIEInfo.ss_CauseValue = c.c; }
            Indicate(API_SS_ERROR_IND, e);
            const auto ev = Events();
            ASSERT_EQ(ev.size(), 1u) << c.name;
            EXPECT_EQ(ev[0].id, c.event) << c.name;
            EXPECT_EQ(ev[0].p2, c.p2) << c.name;
            EXPECT_EQ(ev[0].type, c.type) << c.name;
            // Cause 17 in phase 2 arrives as an indication with an empty string. Its block still
            // exists and has to be freed through Take.
            if (c.event == EV_CFW_SS_USSD_IND) {
                UINT8 option = 0;
                EXPECT_EQ(Take(ev[0], &option), "") << c.name;
                EXPECT_EQ(option, 6) << c.name;
            } else {
                // Here p1 is no pointer but the operation with the SS code in the upper half, so
                // there is nothing to free.
                EXPECT_EQ(ev[0].p1, ss_ProcessUnstructuredSSRequest | c.code << 16) << c.name;
            }
            EXPECT_EQ(CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0), 0) << c.name;
        }
    });
}

TEST_F(UssdTest, NetworkStringsLongerThanTheirFieldsAreCutAtTheField)
{
    Run([] {
        PowerOn();
        auto v2 = Report(9, ss_UnstructuredSSRequest, ss_RegisterMessageType, ss_USSDInvoke, std::string(160, 'x'));
        // Claims 255 bytes although the field holds 160; the event has to carry the 160 and
        // nothing from behind them.
        v2.ss_ReturnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDRes.ss_USSDStringLength = 255;
        Indicate(API_SS_ACTION_IND, v2);
        auto ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(Take(ev[0]), std::string(160, 'x'));
        // The request is left unanswered, so its dialogue is still open for the phase 1 report
        // that follows under the same TI 9.
        Forget();
        api_SsActionCnf_t v1 = Report(9, ss_UnstructuredSSRequest, ss_FacilityMessageType, ss_USSDInvoke, "");
        v1.ss_Code = ss_USSD_V1;
        v1.ss_ReturnResult.ss_RetRsltInfoPresence = ss_USSDV1ResultsPresent;
        auto& data = v1.ss_ReturnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkResult.ss_USSDUserData;
        std::memset(data.ss_IA5String, 'y', sizeof data.ss_IA5String);
        // Same check for the phase 1 field: 250 claimed, 200 expected.
        data.ss_IA5StringLength = 250;
        Indicate(API_SS_ACTION_CNF, v1);
        ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(Take(ev[0]), std::string(200, 'y'));
    });
}

TEST_F(UssdTest, SsMessagesWithNonsenseNeitherStopNorLeak)
{
    const UINT32 ids[] = {API_SS_ACTION_CNF, API_SS_TI_IND, API_SS_ERROR_IND, API_SS_ACTION_IND};
    Run([&] {
        PowerOn();
        // Taken after power-on, so that the comparison at the end covers only blocks the rounds
        // allocated.
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        // The fixed seed makes each run play the same messages, so a failure can be repeated.
        std::mt19937 rng(125);
        UINT8 text[3] = {'*', '1', '#'};
        for (int round = 0; round < 300; ++round) {
            // Every fifth round, 60 in all, adds a request with an option of 0 to 3, so that
            // nonsense also meets open dialogues. A refusal is fine.
            if (round % 5 == 0) { (void)CFW_SsSendUSSD(text, 3, static_cast<UINT8>(rng() % 4), 0x0F, 0x21, CFW_SIM_0); }
            // 1 to 420 bytes; a body under 160 cannot even hold a full string.
            std::vector<UINT8> body(1 + rng() % 420);
            // Two bytes in three are drawn from 0 to 7, which makes small codes far more frequent
            // than even chance would.
            for (UINT8& b : body) { b = static_cast<UINT8>(rng() % 3 == 0 ? rng() : rng() % 8); }
            FromStack(ids[rng() % std::size(ids)], CFW_SIM_0, body);
            // Frees the strings before the log is cleared; otherwise their addresses would be lost
            // and the final count would be too high.
            for (const Ev& e : Events()) {
                // Strings come with 5012, and with 612 of type 0 naming the code (an error of
                // unknown source names none, a release carries no string).
                const bool string = e.id == EV_CFW_SS_USSD_IND ||
                                    (e.id == EV_CFW_SS_SEND_USSD_RSP && e.type == 0 && e.p1 != 0 && e.p2 != 0);
                if (string) {
                    (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(e.p1)));
                }
            }
            cfw_test::App().clear();
        }
        // Dialogues the rounds left open still hold an AO and perhaps a message, which would look
        // like a leak. Index 0 is read each time because the list shrinks with every AO removed.
        while (CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0) != 0) {
            const HAO h = CFW_GetAoHandle(0, CFW_AO_ANY_STATE, CFW_SS_SRV_ID, CFW_SIM_0);
            SS_SM_INFO* rec = cfw_ss::RecordOf(h);
            CFW_MemFreeMessageStructure(rec->pMsg);
            rec->pMsg = nullptr;
            // ASSERT also ends the loop: if an AO could not be removed, the count would never
            // reach 0.
            ASSERT_EQ(CFW_UnRegisterAO(CFW_SS_SRV_ID, h), ERR_SUCCESS);
        }
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks);
    });
}

}  // namespace
