// Calls set up in both directions over the scripted stack: the request checks, the SETUP, CALL
// CONFIRMED and CONNECT bodies, the call events, DTMF and the call list.
#include <algorithm>

#include <gtest/gtest.h>

#include "cc_internal.h"
#include "cc_script.h"
#include "cfw_cfg.h"
#include "cfw_nv.h"

namespace {

using namespace cc_test;
using cfw_cc::CallAt;
using cfw_cc::RecordOf;

// Drives the call service from both sides: the tests call the CFW_Cc functions as the application
// would and feed the stack's indications in with Indicate, then compare the requests sent down
// with the events reported up. Each body runs inside Run and starts with PowerOnWithSettings.
// Requests and events pile up in two records, so ForgetSent and ForgetEvents come before a step
// whose output is read by position or compared as a whole. Where an event's p1 carries a pointer
// to a number or an indication, the test owns that block and frees it with CSW_Free.
class CcSetupTest : public cfw_test::CfwTest {};

// The position counts from 0, whereas the index shown to the application counts from 1: the
// waiting call at position 1 has nIndex 2.
UINT8 StateOfCall(UINT8 i) { return RecordOf(CallAt(i, CFW_SIM_0))->nCallState; }

// Each refused dial breaks a rule while the argument checked before it is either valid or also
// wrong, so the error code returned shows which check comes first.
TEST_F(CcSetupTest, DialChecksComeInOrderAndTheSetupCarriesTheNumberBearerAndClir)
{
    Run([] {
        PowerOnWithSettings();
        // One octet more than the longest number accepted; the loop below dials the same digits
        // with a size of 40 and succeeds.
        std::vector<UINT8> digits(41, 0x21);
        CFW_DIALNUMBER n{digits.data(), 41, 0x91, 0};
        // Both the SIM and the length are wrong here, and the SIM's error is the one returned, so
        // the SIM is checked before the length.
        EXPECT_EQ(CFW_CcInitiateSpeechCall(&n, 0x21, 2), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_CcInitiateSpeechCall(&n, 0x21, CFW_SIM_0), ERR_CME_DIAL_STRING_TOO_LONG);
        EXPECT_EQ(CFW_CcInitiateSpeechCall(nullptr, 0x21, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        CFW_DIALNUMBER noDigits{nullptr, 3, 0x81, 0};
        // A size of 3 with no digits behind it must be refused before the digits are read.
        EXPECT_EQ(CFW_CcInitiateSpeechCall(&noDigits, 0x21, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        // None of the refused dials may have reached the stack.
        EXPECT_TRUE(Sent(API_CC_SETUP_REQ).empty());

        // CLIR 0, 1, 2 give suppression/invocation 0/0, 0/1, 1/0.
        const UINT8 clir[3][2] = {{0, 0}, {0, 1}, {1, 0}};
        for (UINT8 c = 0; c < 3; ++c) {
            // Without this, at(0) below would return the SETUP of the previous pass.
            ForgetSent();
            CFW_DIALNUMBER forty{digits.data(), 40, 0x91, c};
            ASSERT_EQ(CFW_CcInitiateSpeechCall(&forty, 0x21, CFW_SIM_0), ERR_SUCCESS);
            const auto setup = BodyOf<api_CcSetupReq_t>(Sent(API_CC_SETUP_REQ).at(0));
            EXPECT_EQ(setup.CallType, 1);
            // The type octet is counted with the number: 1 + 40 = 41, which puts the last digit
            // octet at index 40.
            EXPECT_EQ(setup.CPNLen, 41);
            EXPECT_EQ(setup.CalledPartyNb[0], 0x91);
            EXPECT_EQ(setup.CalledPartyNb[40], 0x21);
            EXPECT_EQ(setup.Bearer1Len, 4);
            EXPECT_EQ(std::vector<UINT8>(setup.Bearer1, setup.Bearer1 + 4), (std::vector<UINT8>{0x60, 0x02, 0x00, 0x81}));
            EXPECT_EQ(setup.Bearer2Len, 0);
            EXPECT_EQ(setup.CLIRSuppression, clir[c][0]);
            EXPECT_EQ(setup.CLIRInvocation, clir[c][1]);
            EXPECT_FALSE(setup.Facility.StructValid);
            // The status holds one bit per call state, and 0x10 is a dialling call; the tests
            // below add 0x01 for active, 0x02 for held, 0x04 for waiting and 0x08 for incoming.
            EXPECT_EQ(CFW_CcGetCallStatus(CFW_SIM_0), 0x10u);
            // A dialling call blocks a second one; the other SIM is refused while a call exists.
            EXPECT_EQ(CFW_CcInitiateSpeechCall(&forty, 0x22, CFW_SIM_0), ERR_CME_OPERATION_NOT_ALLOWED);
            EXPECT_EQ(CFW_CcInitiateSpeechCall(&forty, 0x22, CFW_SIM_1), ERR_CFW_OTHER_SIM_HAS_CALL);
            EXPECT_EQ(CFW_CcEmcDial(digits.data(), 2, CFW_SIM_1), ERR_CFW_OTHER_SIM_HAS_CALL);
            // Refused by the stack: the next case starts afresh.
            Indicate(API_CC_TI_IND, api_CcTIInd_t{5});
            // Carries the same TI, 5, that the indication just before gave the call, so the two
            // must stay in this order.
            Indicate(API_CC_ERROR_IND, Error(5, 0, 16));
            // Fatal on purpose: a call left over would make the next pass fail with the error for
            // a second dial.
            ASSERT_EQ(CFW_CcGetCallStatus(CFW_SIM_0), 0u);
        }
    });
}

// The held state is written straight into the call's record, so no hold request has to be
// scripted, and the dials that follow meet a held call and nothing else.
TEST_F(CcSetupTest, AHeldCallAloneDoesNotBlockANewOneAndSupplementaryServicesDo)
{
    Run([] {
        PowerOnWithSettings();
        Dial({0x21, 0x43});
        Indicate(API_CC_CONNECT_IND, api_CcConnectInd_t{});
        RecordOf(CallAt(0, CFW_SIM_0))->nCallState = CFW_CM_STATUS_HELD;   // as a hold would leave it
        UINT8 d[2] = {0x11, 0xF2};
        // An open supplementary service request on the same SIM is enough to refuse the dial; the
        // same two octets are accepted further down, once it is released.
        cfw_test::Proc& ss = cfw_test::Request(CFW_SS_SRV_ID, CFW_SIM_0, 0x30, "ussd");
        EXPECT_EQ(CFW_CcEmcDial(d, 2, CFW_SIM_0), ERR_CME_SS_BUSY);
        cfw_test::Release(ss);
        // The request is released by now, so this error comes from the length alone: three octets
        // are too many for an emergency number here, two are accepted.
        EXPECT_EQ(CFW_CcEmcDial(d, 3, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        ForgetSent();
        ASSERT_EQ(CFW_CcEmcDial(d, 2, CFW_SIM_0), ERR_SUCCESS);
        const auto setup = BodyOf<api_CcSetupReq_t>(Sent(API_CC_SETUP_REQ).at(0));
        // An emergency call goes out as type 2, where the ordinary dial above sent type 1.
        EXPECT_EQ(setup.CallType, 2);
        EXPECT_EQ(setup.CPNLen, 3);
        // The number follows its type octet, two digits to an octet with the low half first: 0x11,
        // 0xF2 reads 1, 1, 2 and a filler.
        EXPECT_EQ(std::vector<UINT8>(setup.CalledPartyNb, setup.CalledPartyNb + 3), (std::vector<UINT8>{0x81, 0x11, 0xF2}));
        // Two calls in one value: 0x10 for the new dialling call plus 0x02 for the held one.
        EXPECT_EQ(CFW_CcGetCallStatus(CFW_SIM_0), 0x12u);
    });
}

// The call is dialled with UTI 0x21 and TI 3. The indications carry that TI, and the events must
// carry that UTI.
TEST_F(CcSetupTest, AnOutgoingCallReportsEachStepConnectsAndSendsOneKeyPressPerDigit)
{
    Run([] {
        PowerOnWithSettings();
        Dial({0x21, 0x43}, 0x21, 3);
        api_CcCallProcInd_t proc{};
        proc.TI = 3;
        Indicate(API_CC_CALLPROC_IND, proc);
        api_CcAlertInd_t alert{};
        alert.TI = 3;
        Indicate(API_CC_ALERT_IND, alert);
        EXPECT_EQ(StateOfCall(0), CFW_CM_STATUS_ALERTING);
        // Lower-case letters are not DTMF characters, so this is refused for the character itself;
        // a valid '5' goes through once the call is connected.
        EXPECT_EQ(CFW_CcPlayTone('a', CFW_SIM_0), ERR_CME_INVALID_DTMF_CHAR);
        api_CcConnectInd_t connect{};
        connect.TI = 3;
        // A connected number is supplied so that its absence from the result below is due to the
        // COLP setting and not to an empty message.
        connect.CNLen = 2;
        connect.ConnectedNb[0] = 0x81;
        Indicate(API_CC_CONNECT_IND, connect);
        // Compared as a whole list, so an extra event or a changed order fails: three call info
        // events come first and the result of the dial comes last.
        const std::vector<Event> expected = {
            {EV_CFW_CC_CALL_INFO_IND, 1, 1, 0x21, 1, 0},
            {EV_CFW_CC_CALL_INFO_IND, 1, 1, 0x21, 0, 0},
            {EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x21, 0, 0},
            {EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0, 0, 0x21, 0, 0},   // COLP off: no number
        };
        EXPECT_EQ(Events(), expected);
        EXPECT_EQ(CFW_CcGetCallStatus(CFW_SIM_0), 0x01u);

        ForgetEvents();
        ForgetSent();
        ASSERT_EQ(CFW_CcPlayTone('5', CFW_SIM_0), ERR_SUCCESS);
        // One CFW_CcPlayTone produces both requests, START before STOP, and each body opens with
        // the call's TI.
        EXPECT_EQ(SentIds(), (std::vector<UINT32>{API_CC_STARTDTMF_REQ, API_CC_STOPDTMF_REQ}));
        EXPECT_EQ(Sent(API_CC_STARTDTMF_REQ).at(0).body.at(0), 3);
        EXPECT_EQ(Sent(API_CC_STARTDTMF_REQ).at(0).body.at(1), '5');
        EXPECT_EQ(Sent(API_CC_STOPDTMF_REQ).at(0).body.at(0), 3);
        // A key press that succeeds is not reported to the application by an event.
        EXPECT_TRUE(Events().empty());

        CFW_CC_CURRENT_CALL_INFO list[CFW_CC_MAX_CALLS];
        // Starts at a value the call cannot return here, so the 1 checked below must have been
        // written by CFW_CcGetCurrentCall.
        UINT8 count = 9;
        ASSERT_EQ(CFW_CcGetCurrentCall(list, &count, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(list[0].idx, 1);
        EXPECT_EQ(list[0].direction, 0);
        EXPECT_EQ(list[0].status, CFW_CM_STATUS_ACTIVE);
        // Only the two digit octets count towards the size; the type octet is kept apart in nType.
        EXPECT_EQ(list[0].dialNumber.nSize, 2);
        EXPECT_EQ(list[0].dialNumber.nType, 0x81);
        EXPECT_EQ(CFW_CcGetCurrentCall(list, &count, CFW_SIM_1), ERR_CFW_NO_CALL_IN_STATE);
        // The count is reset even when the function fails, so a caller does not keep the 1 from
        // the other SIM.
        EXPECT_EQ(count, 0);
        EXPECT_EQ(CFW_CcPlayTone('5', CFW_SIM_1), ERR_CME_ALREADY_IN_STATE);
    });
}

// The message claims far more octets than its field holds, which shows that the copy is bounded by
// the field and not by the received length.
TEST_F(CcSetupTest, WithColpOnTheConnectedNumberComesWithTheResultCutAtItsField)
{
    Run([] {
        PowerOnWithSettings();
        // Set before the dial, so the setting is in force when the connect indication arrives.
        g_CfwNv.cm_colp_sim[0] = 1;
        Dial({0x21, 0x43}, 0x21, 3);
        api_CcConnectInd_t connect{};
        connect.TI = 3;
        connect.CNLen = 200;   // past the 12 octets of the field
        // Gives every octet its own value, so a shifted copy shows: the last one, at i = 11, is
        // 0x11 * 12 = 0xCC.
        for (UINT8 i = 0; i < sizeof connect.ConnectedNb; ++i) { connect.ConnectedNb[i] = static_cast<UINT8>(0x11 * (i + 1)); }
        connect.ConnectedNb[0] = 0x01;
        Indicate(API_CC_CONNECT_IND, connect);
        const auto rsp = Events(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP);
        ASSERT_EQ(rsp.size(), 1u);
        // Type 1 marks a result whose p1 points to a number; with COLP off both type and p1 are 0.
        EXPECT_EQ(rsp[0].type, 1);
        auto* number = reinterpret_cast<CFW_TELNUMBER*>(static_cast<uintptr_t>(rsp[0].p1));
        EXPECT_EQ(number->nType, 0x81);
        // The number keeps octet 0, the type octet, at its start, while nType holds that value
        // with bit 8 set: 0x01 becomes 0x81.
        EXPECT_EQ(number->nTelNumber[0], 0x01);
        EXPECT_EQ(number->nTelNumber[11], 0xCC);
        // Index 11 is the last octet of the field, so the next one must be 0 and not something
        // read from beyond it.
        EXPECT_EQ(number->nTelNumber[12], 0);
        (void)CSW_Free(number);
    });
}

TEST_F(CcSetupTest, AnIncomingCallIsConfirmedAlertsIndicatesAndIsAnswered)
{
    Run([] {
        PowerOnWithSettings();
        Indicate(API_CC_SETUP_IND, SpeechSetup(8));
        // Both requests follow from the SETUP alone, before the application does anything, and the
        // confirmation must precede the alerting.
        EXPECT_EQ(SentIds(), (std::vector<UINT32>{API_CC_CALLCONF_REQ, API_CC_ALERT_REQ}));
        const auto conf = BodyOf<api_CcCallConfReq_t>(Sent(API_CC_CALLCONF_REQ).at(0));
        EXPECT_EQ(conf.TI, 8);
        EXPECT_EQ(conf.Bearer1Len, 4);
        EXPECT_EQ(conf.Bearer1[0], 0x60);
        EXPECT_EQ(conf.Bearer1[3], 0x81);
        // The only call is confirmed without a cause; a second, waiting call carries one.
        EXPECT_EQ(conf.CauseLen, 0);
        const auto ind = Events(EV_CFW_CC_SPEECH_CALL_IND);
        ASSERT_EQ(ind.size(), 1u);
        const auto* info = reinterpret_cast<CFW_SPEECH_CALL_IND*>(static_cast<uintptr_t>(ind[0].p1));
        EXPECT_EQ(ind[0].p2, 28u);
        EXPECT_EQ(info->nDisplayType, 1);
        EXPECT_EQ(info->nCode, 0xFF);
        EXPECT_EQ(info->nCLIValidity, 1);
        EXPECT_EQ(info->TelNumber.nType, 0xA1);
        EXPECT_EQ(info->TelNumber.nSize, 2);
        EXPECT_EQ(info->TelNumber.nTelNumber[1], 0x43);
        // Kept for the comparison after the answer: the accept result must carry the same UTI as
        // this indication.
        const UINT16 uti = ind[0].uti;
        (void)CSW_Free(const_cast<CFW_SPEECH_CALL_IND*>(info));

        CFW_CC_CURRENT_CALL_INFO list[CFW_CC_MAX_CALLS];
        UINT8 count = 0;
        ASSERT_EQ(CFW_CcGetCurrentCall(list, &count, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(list[0].status, CFW_CM_STATUS_INCOMING);
        EXPECT_EQ(list[0].direction, 1);
        EXPECT_EQ(list[0].dialNumber.nSize, 2);

        ForgetSent();
        ForgetEvents();
        ASSERT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_CME_OPERATION_NOT_ALLOWED);   // under way
        // Still one CONNECT after two accepts, so the refused second accept sent nothing to the
        // stack.
        ASSERT_EQ(Sent(API_CC_CONNECT_REQ).size(), 1u);
        EXPECT_EQ(BodyOf<api_CcConnectReq_t>(Sent(API_CC_CONNECT_REQ)[0]).TI, 8);
        // Only this acknowledgement completes the answer; the accept result is expected after it.
        Indicate(API_CC_CONNECTACK_IND, api_CcTIInd_t{8});
        const std::vector<Event> expected = {
            {EV_CFW_CC_CALL_INFO_IND, 1, 1, 0x101, 1, 0},
            {EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP, 0, 0, uti, 15, 0},
        };
        EXPECT_EQ(Events(), expected);
        // The call is active now, so the error differs from the one given while the answer was
        // under way: nothing is left to answer.
        EXPECT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_CFW_NO_CALL_IN_STATE);
    });
}

TEST_F(CcSetupTest, ADiallingCallGivesWayToAnIncomingOneAndADataCallIsRefusedSilently)
{
    Run([] {
        PowerOnWithSettings();
        Dial({0x21, 0x43}, 0x21, 1);
        ForgetSent();
        Indicate(API_CC_SETUP_IND, SpeechSetup(8));
        const auto ev = Events();
        // Guards the three indexed reads below and lets further events follow them.
        ASSERT_GE(ev.size(), 3u);
        EXPECT_EQ(ev[0], (Event{EV_CFW_CC_CALL_INFO_IND, 0, 1, 0x21, 1, 0}));
        // The application hears that its own dial has ended, under the UTI it dialled with, before
        // it hears of the incoming call. The type is 0xF0, where a connected call gives 0, and p2
        // is 0x10001.
        EXPECT_EQ(ev[1], (Event{EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0, 1u << 16 | 1, 0x21, 0xF0, 0}));
        EXPECT_EQ(ev[2].id, EV_CFW_CC_SPEECH_CALL_IND);
        (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ev[2].p1)));
        // Only the incoming bit is left; the dialling bit 0x10 has gone with the abandoned call.
        EXPECT_EQ(CFW_CcGetCallStatus(CFW_SIM_0), 0x08u);
        ASSERT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
        // Ends the first incoming call, so the data call arrives with no other call present and
        // its refusal cannot be put down to a busy line.
        Indicate(API_CC_RELEASE_IND, Release(8, 16));

        ForgetSent();
        ForgetEvents();
        auto data = SpeechSetup(9);
        data.Bearer1[0] = 0xA2;   // information transfer capability 2: 3.1 kHz audio
        Indicate(API_CC_SETUP_IND, data);
        // The whole list is compared, so neither a CALL CONFIRMED nor an ALERTING may go out
        // before the refusal.
        EXPECT_EQ(SentIds(), (std::vector<UINT32>{API_CC_RELEASECMPLT_REQ}));
        const auto rc = BodyOf<api_CcReleaseCmpltReq_t>(Sent(API_CC_RELEASECMPLT_REQ).at(0));
        EXPECT_EQ(rc.TI, 9);
        EXPECT_EQ(rc.CauseLen, 2);
        EXPECT_EQ(CauseOf(rc.Cause), 88);
        EXPECT_TRUE(Events().empty());
        // The refused call must leave nothing open in the call service on this SIM.
        EXPECT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), 0);
    });
}

// A call from another mobile: the switch passes on the caller's bearer capability, which lists
// the speech versions it supports after octet 3 (EFR, FR, then HR, whose octet 3c ends the list
// with its extension bit). That is a speech call, confirmed and indicated like any other; only the
// information transfer capability of octet 3 says whether a call is speech.
TEST_F(CcSetupTest, AnIncomingCallListingSpeechVersionsIsASpeechCall)
{
    Run([] {
        PowerOnWithSettings();
        auto setup = SpeechSetup(8);
        // The capability is the low five bits of the first octet: 0x60 gives 0, speech. Its bit 8
        // is clear, so more octets follow, up to 0x81, whose bit 8 is set.
        const UINT8 versions[] = {0x60, 0x02, 0x00, 0x81};
        setup.Bearer1Len = sizeof versions;
        std::copy(std::begin(versions), std::end(versions), setup.Bearer1);
        Indicate(API_CC_SETUP_IND, setup);
        EXPECT_EQ(SentIds(), (std::vector<UINT32>{API_CC_CALLCONF_REQ, API_CC_ALERT_REQ}));
        const auto ind = Events(EV_CFW_CC_SPEECH_CALL_IND);
        ASSERT_EQ(ind.size(), 1u);
        (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ind[0].p1)));

        // A data call listing its own octets after octet 3 is still refused.
        ASSERT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
        Indicate(API_CC_RELEASE_IND, Release(8, 16));
        ForgetSent();
        ForgetEvents();
        auto data = SpeechSetup(9);
        // The low five bits of 0x43 give 3, so this is refused although, like the speech list, it
        // continues after octet 3.
        const UINT8 fax[] = {0x43, 0x80};   // facsimile group 3, octet 3a ending the group
        data.Bearer1Len = sizeof fax;
        std::copy(std::begin(fax), std::end(fax), data.Bearer1);
        Indicate(API_CC_SETUP_IND, data);
        EXPECT_EQ(SentIds(), (std::vector<UINT32>{API_CC_RELEASECMPLT_REQ}));
        EXPECT_EQ(CauseOf(BodyOf<api_CcReleaseCmpltReq_t>(Sent(API_CC_RELEASECMPLT_REQ).at(0)).Cause), 88);
        EXPECT_TRUE(Events().empty());
    });
}

TEST_F(CcSetupTest, ASecondIncomingCallWaitsIsConfirmedBusyAndCannotBeAnswered)
{
    Run([] {
        PowerOnWithSettings();
        Indicate(API_CC_SETUP_IND, SpeechSetup(8));
        // Drops the first call's confirmation and indication, so the reads at position 0 below
        // belong to the call with TI 9.
        ForgetSent();
        ForgetEvents();
        Indicate(API_CC_SETUP_IND, SpeechSetup(9));
        (void)COS_Sleep(100);   // the waiting call's ring holds the framework task for three bursts
        const auto conf = BodyOf<api_CcCallConfReq_t>(Sent(API_CC_CALLCONF_REQ).at(0));
        EXPECT_EQ(conf.TI, 9);
        EXPECT_EQ(conf.CauseLen, 2);
        EXPECT_EQ(conf.Cause[0], 0xE0);
        // The waiting call is still confirmed and indicated, but with cause 17, so the network
        // learns that the user is busy.
        EXPECT_EQ(CauseOf(conf.Cause), 17);
        const auto ind = Events(EV_CFW_CC_SPEECH_CALL_IND);
        ASSERT_EQ(ind.size(), 1u);
        const auto* info = reinterpret_cast<CFW_SPEECH_CALL_IND*>(static_cast<uintptr_t>(ind[0].p1));
        EXPECT_EQ(info->nCode, 3);
        EXPECT_EQ(info->nDisplayType, 5);   // waiting on, CSSU on, no forwarding
        EXPECT_EQ(info->TelNumber.nSize, 2);
        (void)CSW_Free(const_cast<CFW_SPEECH_CALL_IND*>(info));
        EXPECT_EQ(StateOfCall(1), CFW_CM_STATUS_WAITING);
        EXPECT_TRUE(RecordOf(CallAt(1, CFW_SIM_0))->bPlayTone);
        EXPECT_EQ(RecordOf(CallAt(1, CFW_SIM_0))->nIndex, 2);
        // 0x08 for the first incoming call plus 0x04 for the waiting one.
        EXPECT_EQ(CFW_CcGetCallStatus(CFW_SIM_0), 0x0Cu);
        // The first call is answered; the waiting one is refused while the first exists.
        RecordOf(CallAt(0, CFW_SIM_0))->nCallState = CFW_CM_STATUS_WAITING;
        EXPECT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_CME_OPERATION_NOT_ALLOWED);
    });
}

// The call is still indicated with CLIP off and only the number is withheld; a forwarded call
// shows up in the display type and code.
TEST_F(CcSetupTest, WithClipOffTheIndicationCarriesNoNumber)
{
    Run([] {
        PowerOnWithSettings();
        ASSERT_EQ(CFW_CfgSetClip(0, CFW_SIM_0), ERR_SUCCESS);
        struct {
            bool forwarded;
            UINT8 display, code;
        } const cases[] = {{false, 0, 0xFF}, {true, 3, 0}};
        // Each pass uses its own TI, and the release that ends the pass must name the same one.
        UINT8 ti = 8;
        for (const auto& c : cases) {
            ForgetEvents();
            auto s = SpeechSetup(ti);
            s.Facility.StructValid = c.forwarded;
            // Set in both passes, so the first one also shows that the status is disregarded while
            // StructValid is false.
            s.Facility.Status = 1;
            Indicate(API_CC_SETUP_IND, s);
            const auto ind = Events(EV_CFW_CC_SPEECH_CALL_IND);
            ASSERT_EQ(ind.size(), 1u);
            const auto* info = reinterpret_cast<CFW_SPEECH_CALL_IND*>(static_cast<uintptr_t>(ind[0].p1));
            EXPECT_EQ(info->nDisplayType, c.display);
            EXPECT_EQ(info->nCode, c.code);
            // With CLIP left on, the same kind of SETUP gives a size of 2 in the tests above.
            EXPECT_EQ(info->TelNumber.nSize, 0);
            (void)CSW_Free(const_cast<CFW_SPEECH_CALL_IND*>(info));
            ASSERT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
            // Ends the call before the next pass; otherwise the next SETUP would arrive as a
            // waiting call and give other display values.
            Indicate(API_CC_RELEASE_IND, Release(ti, 16));
            ++ti;
        }
    });
}

}  // namespace
