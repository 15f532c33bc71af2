// Clearing of calls over the scripted stack: the application's release, the network's
// DISCONNECT, RELEASE and RELEASE COMPLETE, redial, the stack's error reports, the notifications
// of Facility elements, and call messages that carry nonsense.
#include <gtest/gtest.h>

#include <random>

#include "cc_internal.h"
#include "cc_script.h"
#include "cfw_cfg.h"

namespace {

using namespace cc_test;
using cfw_cc::CallAt;
using cfw_cc::RecordOf;

// Adds nothing to the common fixture; each test powers on inside Run and brings its calls up
// through CallAtStage or its own messages.
class CcClearingTest : public cfw_test::CfwTest {};

// Dialled calls use this TI, while incoming ones in this file use 8, so a message built with the
// wrong one does not match the call.
constexpr UINT8 kTi = 3;

// A dialled call (UTI 0x21, TI 3, index 1) brought to `stage`: 0 dialling, 1 alerting, 2 connected.
void CallAtStage(int stage)
{
    // Stages build on each other: stage 2 also passes through the alert. What was sent and
    // reported on the way is forgotten at the end, so a test sees only what follows.
    ForgetSent();
    Dial({0x21, 0x43}, 0x21, kTi);
    if (stage >= 1) {
        api_CcAlertInd_t a{};
        a.TI = kTi;
        Indicate(API_CC_ALERT_IND, a);
    }
    if (stage >= 2) {
        api_CcConnectInd_t c{};
        c.TI = kTi;
        Indicate(API_CC_CONNECT_IND, c);
    }
    ForgetSent();
    ForgetEvents();
}

// The DISCONNECT's cause depends on the state: 17 while alerting, 16 once connected. The event
// reports the cause of the network's RELEASE instead, so both rows expect 16 there.
TEST_F(CcClearingTest, TheApplicationReleasesAnAlertingOrAConnectedCall)
{
    struct {
        int stage;
        UINT8 cause;
    } const cases[] = {{1, 17}, {2, 16}};
    Run([&] {
        PowerOnWithSettings();
        for (const auto& c : cases) {
            CallAtStage(c.stage);
            ASSERT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
            ASSERT_EQ(Sent(API_CC_DISC_REQ).size(), 1u);
            const auto disc = BodyOf<api_CcDiscReq_t>(Sent(API_CC_DISC_REQ).at(0));
            EXPECT_EQ(disc.TI, kTi);
            EXPECT_EQ(disc.CauseLen, 2);
            EXPECT_EQ(disc.Cause[0], 0xE0);
            // CauseOf reads the cause value out of the two-byte element, whose first byte was
            // checked just above.
            EXPECT_EQ(CauseOf(disc.Cause), c.cause);
            EXPECT_FALSE(disc.Facility.StructValid);
            Indicate(API_CC_RELEASE_IND, Release(kTi, 16));
            // Events are written as id, nParam1, nParam2, UTI, type and SIM. The call information
            // must come before the response to the release.
            const std::vector<Event> expected = {
                {EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x21, 1, 0},
                {EV_CFW_CC_RELEASE_CALL_RSP, 1, 16, 0x21, 16, 0},
            };
            EXPECT_EQ(Events(), expected) << c.cause;
            EXPECT_EQ(CauseOf(BodyOf<api_CcReleaseCmpltReq_t>(Sent(API_CC_RELEASECMPLT_REQ).at(0)).Cause), 16);
            EXPECT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), 0);
            // The release runs as an object of its own under the application service, which has to
            // go along with the call.
            EXPECT_EQ(CFW_GetAoCount(CFW_APP_SRV_ID, CFW_SIM_0), 0);
        }
        // With the last call cleared, the same request is refused instead of starting a release
        // that has nothing to do.
        EXPECT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_CFW_NO_CALL_IN_STATE);
    });
}

// After audio on, a DISCONNECT whose third argument is 8 must not be answered at once, or the
// caller would lose the announcement. The call is kept until the application's own release.
TEST_F(CcClearingTest, AnAnnouncementAfterAudioOnIsHeardUntilTheApplicationReleases)
{
    Run([] {
        PowerOnWithSettings();
        CallAtStage(1);
        Indicate(API_CC_AUDIOON_IND, api_CcTIInd_t{kTi});
        Indicate(API_CC_DISC_IND, Disconnect(kTi, 17, 8));
        EXPECT_TRUE(Sent(API_CC_RELEASE_REQ).empty());
        // The type field is 0 here; the final call information below has 1.
        EXPECT_EQ(Events(), (std::vector<Event>{{EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x21, 0, 0}}));
        ASSERT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
        // The network has already disconnected, so the application's request sends RELEASE and not
        // another DISCONNECT.
        ASSERT_EQ(Sent(API_CC_RELEASE_REQ).size(), 1u);
        EXPECT_EQ(CauseOf(BodyOf<api_CcReleaseReq_t>(Sent(API_CC_RELEASE_REQ)[0]).Cause1), 16);
        ForgetEvents();
        Indicate(API_CC_RELEASECMPLT_IND, ReleaseComplete(kTi, 16));
        // The end is reported as an indication, not as a release response, although the
        // application asked for it.
        EXPECT_EQ(Events(), (std::vector<Event>{{EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x21, 1, 0},
                                                {EV_CFW_CC_RELEASE_CALL_IND, 1, 16, 0x21, 0, 0}}));
        EXPECT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), 0);
    });
}

// Plays the network refusing each attempt. Cause 34 gives three attempts in all, the first SETUP
// and two more, before the application hears of it.
TEST_F(CcClearingTest, SomeCausesAreRedialledTwiceAndNeverAfterAudioOn)
{
    struct {
        const char* name;
        UINT8 cause;
        bool audioOn;
        size_t setups;   // SETUPs sent after the first
    } const cases[] = {
        {"no circuit: twice, then reported", 34, false, 2},
        {"unassigned number: reported at once", 1, false, 0},
        {"audio on: reported at once", 34, true, 0},
    };
    Run([&] {
        PowerOnWithSettings();
        for (const auto& c : cases) {
            CallAtStage(0);
            if (c.audioOn) { Indicate(API_CC_AUDIOON_IND, api_CcTIInd_t{kTi}); }
            // Runs setups + 1 times: with setups at 2, three DISCONNECTs arrive and three RELEASEs
            // are expected.
            for (size_t attempt = 0; attempt <= c.setups; ++attempt) {
                Indicate(API_CC_DISC_IND, Disconnect(kTi, c.cause));
                Indicate(API_CC_RELEASECMPLT_IND, ReleaseComplete(kTi, 16));
                // A redialled SETUP needs a TI from the stack before the next DISCONNECT can match
                // it. After the last refusal no SETUP follows, so no TI is given.
                if (attempt < c.setups) { Indicate(API_CC_TI_IND, api_CcTIInd_t{kTi}); }
            }
            // CallAtStage forgot the first SETUP, so only the repeated ones are counted.
            EXPECT_EQ(Sent(API_CC_SETUP_REQ).size(), c.setups) << c.name;
            EXPECT_EQ(Sent(API_CC_RELEASE_REQ).size(), c.setups + 1) << c.name;
            const auto ended = Events(EV_CFW_CC_RELEASE_CALL_IND);
            ASSERT_EQ(ended.size(), 1u) << c.name;
            // The reported cause is the DISCONNECT's, not the 16 that RELEASE COMPLETE carried.
            EXPECT_EQ(ended[0], (Event{EV_CFW_CC_RELEASE_CALL_IND, 1, c.cause, 0x21, 0, 0})) << c.name;
            // The failure must be reported once, by the release indication alone, and not also as
            // a failed dial.
            EXPECT_TRUE(Events(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP).empty()) << c.name;
            EXPECT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), 0) << c.name;
        }
        // A redialled SETUP is the first one again.
    });
}

// Dials by hand, without CallAtStage, so that the first SETUP is still recorded and can be
// compared with the second.
TEST_F(CcClearingTest, ARedialSendsTheSameSetup)
{
    Run([] {
        PowerOnWithSettings();
        CFW_DIALNUMBER n{nullptr, 0, 0x81, 1};
        UINT8 d[3] = {0x21, 0x43, 0x65};
        n.pDialNumber = d;
        n.nDialNumberSize = 3;
        ASSERT_EQ(CFW_CcInitiateSpeechCall(&n, 0x21, CFW_SIM_0), ERR_SUCCESS);
        Indicate(API_CC_TI_IND, api_CcTIInd_t{kTi});
        // Cause 41 is another of the causes that are redialled.
        Indicate(API_CC_DISC_IND, Disconnect(kTi, 41));
        Indicate(API_CC_RELEASECMPLT_IND, ReleaseComplete(kTi, 16));
        const auto setups = Sent(API_CC_SETUP_REQ);
        ASSERT_EQ(setups.size(), 2u);
        // Compares the whole bodies, so a field lost or changed between the attempts fails the
        // test.
        EXPECT_EQ(setups[0].body, setups[1].body);
    });
}

// Three events come from one RELEASE, and their order matters: the notification first, then the
// call information, then the end with the RELEASE's cause 31.
TEST_F(CcClearingTest, AReleaseWithAForwardingNotificationReportsItFirst)
{
    Run([] {
        PowerOnWithSettings();
        CallAtStage(2);
        auto r = Release(kTi, 31);
        r.Facility.StructValid = true;
        // Status 4 is reported as 2 in the first parameter; 0xFF fills the second, which has
        // nothing to report.
        r.Facility.Status = 4;
        Indicate(API_CC_RELEASE_IND, r);
        const std::vector<Event> expected = {
            {EV_CFW_CC_CRSSINFO_IND, 2, 0xFF, 0x21, 17, 0},
            {EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x21, 1, 0},
            {EV_CFW_CC_RELEASE_CALL_IND, 1, 31, 0x21, 0, 0},
        };
        EXPECT_EQ(Events(), expected);
    });
}

// Each row brings one call to a state, sends one error report and checks both the events and
// whether the call survives. The same type can differ by state: type 8 leaves a connected call up
// but ends a disconnecting one.
TEST_F(CcClearingTest, ErrorReportsByCallStateAndErrorType)
{
    constexpr UINT8 kCause = 31;
    // Set in nParam2 of the failure events, with the error type in the low bits: type 5 gives
    // 0x10005.
    constexpr UINT32 kFailure = 1u << 16;
    struct Row {
        const char* name;
        int stage;          // 0 dialling, 1 alerting, 2 connected, 3 incoming, 4 incoming answered,
                            // 5 disconnecting (released by the application)
        UINT8 type;
        // Rows that expect 0x101 name it outright, because that event does not carry the call's
        // own UTI.
        std::vector<Event> events;   // UTI 0 stands for the call's own
        bool stays;
    };
    const std::vector<Row> table = {
        {"dialling, type 0", 0, 0,
         {{EV_CFW_CC_CALL_INFO_IND, 0, 1, 0, 1, 0}, {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, kCause, kFailure, 0, 0xF0, 0}},
         false},
        {"dialling, type 3", 0, 3, {}, true},
        {"connected, type 1", 2, 1,
         {{EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x101, 1, 0}, {EV_CFW_CC_ERROR_IND, kCause, kFailure | 1, 0, 0xF0, 0}},
         false},
        {"connected, type 5", 2, 5, {{EV_CFW_CC_CALL_HOLD_MULTIPARTY_RSP, kCause, kFailure | 5, 0, 0xF0, 0}}, true},
        {"connected, type 8", 2, 8, {{EV_CFW_CC_ERROR_IND, 1, 2, 0, 16, 0}}, true},
        {"disconnecting, type 8", 5, 8,
         {{EV_CFW_CC_CALL_INFO_IND, 0, 1, 0, 1, 0}, {EV_CFW_CC_RELEASE_CALL_RSP, kCause, kFailure | 8, 0, 0xF0, 0}},
         false},
        {"disconnecting, type 2", 5, 2, {}, true},
        {"incoming, type 0", 3, 0,
         {{EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x101, 1, 0}, {EV_CFW_CC_RELEASE_CALL_IND, 1, kCause, 0x101, 0, 0}}, false},
        {"incoming answered, type 1", 4, 1,
         {{EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x101, 1, 0}, {EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP, kCause, kFailure | 1, 0, 0xF0, 0}},
         false},
        {"incoming, type 4", 3, 4, {}, true},
    };
    Run([&] {
        PowerOnWithSettings();
        for (const Row& row : table) {
            UINT8 ti = kTi;
            if (row.stage <= 2 || row.stage == 5) {
                // Stage 5 is a connected call that the application then releases, so its
                // DISCONNECT is already out when the error arrives.
                CallAtStage(row.stage == 5 ? 2 : row.stage);
                if (row.stage == 5) {
                    ASSERT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
                    ForgetEvents();
                }
            } else {
                ti = 8;
                Indicate(API_CC_SETUP_IND, SpeechSetup(ti));
                if (row.stage == 4) { ASSERT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_SUCCESS); }
                // Each incoming-call event carries in p1 a block that the receiver must free. This
                // has to happen before ForgetEvents drops the only pointer to it.
                for (const Event& e : Events(EV_CFW_CC_SPEECH_CALL_IND)) {
                    (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(e.p1)));
                }
                ForgetEvents();
            }
            UINT32 word = 0;
            // Read before the error is sent, since in many rows the call object is gone
            // afterwards.
            ASSERT_EQ(CFW_GetUTI(CallAt(0, CFW_SIM_0), &word), ERR_SUCCESS);
            const UINT16 own = CFW_TRANS_UTI(word);
            Indicate(API_CC_ERROR_IND, Error(ti, row.type, kCause));
            std::vector<Event> expected = row.events;
            for (Event& e : expected) {
                // Replaces the table's 0 by the call's own UTI, for example 0x21 for a dialled
                // call.
                if (e.uti == 0) { e.uti = own; }
            }
            EXPECT_EQ(Events(), expected) << row.name;
            EXPECT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), row.stays ? 1 : 0) << row.name;
            if (row.stays) {
                // Cleared by the network to start the next row afresh.
                Indicate(API_CC_RELEASE_IND, Release(ti, 16));
                // The next row looks its call up at index 0, so no earlier call may remain there.
                ASSERT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), 0) << row.name;
            }
            ForgetEvents();
        }
    });
}

// Each case switches the two settings, sends one Facility element and compares the parameters
// posted. With cssi on, ss_CFU gives 0 for status 9 but 2 for status 4; ss_CW with status 7 gives
// 3 under cssi and nothing under cssu alone.
TEST_F(CcClearingTest, NotificationsOfFacilityElementsFollowTheSettings)
{
    struct {
        UINT32 code;
        UINT8 status, cssi, cssu;
        std::vector<std::pair<UINT32, UINT32>> posted;   // (nParam1, nParam2) with CSSI/CSSU as given
    } const cases[] = {
        {ss_CLIR, 8, 1, 0, {{7, 0xFF}}},   {ss_CFB, 4, 1, 0, {{2, 0xFF}}}, {ss_CFNRC, 9, 1, 0, {{1, 0xFF}}},
        {ss_CFU, 9, 1, 0, {{0, 0xFF}}},    {ss_CFU, 4, 1, 0, {{2, 0xFF}}}, {ss_CW, 7, 1, 0, {{3, 0xFF}}},
        {66, 5, 0, 1, {{0xFF, 2}}},        {66, 6, 0, 1, {{0xFF, 3}}},     {81, 10, 0, 1, {{0xFF, 4}}},
        {ss_CW, 7, 0, 1, {}},              {66, 5, 1, 0, {}},              {ss_CFU, 5, 1, 1, {}},
    };
    Run([&] {
        PowerOnWithSettings();
        // One connected call serves all the cases, as a Facility message does not end it.
        CallAtStage(2);
        for (const auto& c : cases) {
            ASSERT_EQ(CFW_CfgSetSSN(c.cssi, c.cssu, CFW_SIM_0), ERR_SUCCESS);
            api_CcFacilityInd_t m{};
            m.TI = kTi;
            // The second element is filled and the first stays invalid, so the service has to look
            // beyond the first one.
            api_CrssFacilityIndIE_t& f = m.Facility[1];
            f.StructValid = true;
            f.ss_Operation = static_cast<api_SsOperation_t>(16);
            f.ss_Code = static_cast<api_SsCode_t>(c.code);
            f.Status = c.status;
            // Forgotten after the settings change and just before the message, so that only this
            // message's events are compared.
            ForgetEvents();
            Indicate(API_CC_FACILITY_IND, m);
            std::vector<std::pair<UINT32, UINT32>> got;
            for (const Event& e : Events(EV_CFW_CC_CRSSINFO_IND)) {
                // These events carry UTI 0x101, not the call's 0x21, unlike the notification that
                // arrives with a RELEASE.
                EXPECT_EQ(e.uti, 0x101);
                EXPECT_EQ(e.type, 17);
                got.emplace_back(e.p1, e.p2);
            }
            // Comparing the full list also proves the empty cases, where nothing may be posted.
            EXPECT_EQ(got, c.posted) << c.code << "/" << int(c.status);
        }
    });
}

// Registers the release procedure directly on SIM 1, which has no call, because CFW_CcReleaseCall
// refuses to start one without a call.
TEST_F(CcClearingTest, AReleaseThatFindsNoCallLeftReportsItAndGoes)
{
    Run([] {
        PowerOnWithSettings();
        // The calls ended between the request and the procedure's start.
        const HAO h = CFW_RegisterAo(CFW_APP_SRV_ID, CSW_Malloc(4), CFW_CcReleaseProc, CFW_SIM_1);
        ASSERT_NE(h, 0u);
        ASSERT_EQ(CFW_SetAoProcCode(h, CFW_AO_PROC_CODE_CONTINUE), ERR_SUCCESS);
        // The application still gets its response, with both parameters 0 and type 32, so it is
        // not left waiting.
        EXPECT_EQ(Events(), (std::vector<Event>{{EV_CFW_CC_RELEASE_CALL_RSP, 0, 0, 0x101, 32, 1}}));
        // Nothing of the release stays behind to block the general service.
        EXPECT_EQ(CFW_GetAoCount(CFW_APP_SRV_ID, CFW_SIM_1), 0);
    });
}

// Sends 300 random messages to whatever call exists and compares the framework's block count
// before and after. The events' blocks are freed along the way, so a difference points to the
// service.
TEST_F(CcClearingTest, CallMessagesWithNonsenseNeitherStopNorLeak)
{
    const UINT32 ids[] = {API_CC_TI_IND,      API_CC_SETUP_IND,      API_CC_CALLPROC_IND,     API_CC_PROGRESS_IND,
                          API_CC_ALERT_IND,   API_CC_CONNECT_IND,    API_CC_CONNECTACK_IND,   API_CC_DISC_IND,
                          API_CC_RELEASE_IND, API_CC_RELEASECMPLT_IND, API_CC_ERROR_IND,      API_CC_AUDIOON_IND,
                          API_CC_FACILITY_IND};
    Run([&] {
        PowerOnWithSettings();
        // Taken after power-on, so the blocks that the running services keep are part of the
        // baseline.
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
        std::mt19937 rng(53);
        for (int round = 0; round < 300; ++round) {
            // Starts a new call only when none is left, and only in every third round, so some
            // messages also arrive with no call at all.
            if (CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0) == 0 && round % 3 == 0) {
                UINT8 d[2] = {0x21, 0x43};
                CFW_DIALNUMBER n{d, 2, 0x81, 0};
                (void)CFW_CcInitiateSpeechCall(&n, 0x21, CFW_SIM_0);
            }
            // Sizes run from 1 to 520 bytes, never 0, because the first byte is written below.
            std::vector<UINT8> body(1 + rng() % 520);
            for (UINT8& b : body) { b = static_cast<UINT8>(rng()); }
            // A quarter of the messages get a random first byte and the rest name the dialled
            // call's TI; purely random ones would seldom reach it.
            body[0] = static_cast<UINT8>(rng() % 4 == 0 ? rng() : kTi);   // mostly the call's TI
            cfw_test::FromStack(ids[rng() % std::size(ids)], CFW_SIM_0, body);
            // Now and then adds a digit request, whose heap block must also be released if the
            // call ends first. Refusals are expected and ignored.
            if (round % 10 == 0) { (void)CFW_CcPlayTone('1', CFW_SIM_0); }
            for (const Event& e : Events()) {
                // Only these events own a block in p1. The dial response does so with type 1; with
                // type 0xF0 its p1 is a cause number, which must not be freed.
                if (e.id == EV_CFW_CC_SPEECH_CALL_IND || (e.id == EV_CFW_CC_INITIATE_SPEECH_CALL_RSP && e.type == 1)) {
                    (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(e.p1)));
                }
            }
            ForgetEvents();
        }
        // Whatever is left is cleared by the application and the network.
        while (CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0) != 0) {
            // Each unregistering lowers the count, so taking index 0 again and again empties the
            // list.
            const HAO h = CallAt(0, CFW_SIM_0);
            ASSERT_EQ(CFW_CMUnRegisterAO(CFW_CC_SRV_ID, h), ERR_SUCCESS);
        }
        ForgetEvents();
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks);
        // Nonsense must not leave the service stuck either: an ordinary call still has to reach
        // the connected status 0x01.
        CallAtStage(2);
        EXPECT_EQ(CFW_CcGetCallStatus(CFW_SIM_0), 0x01u);
    });
}

}  // namespace
