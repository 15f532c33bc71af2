// The network service over the scripted stack interface task: the stack's start, registration
// and its reports, deregistration, band changes, operator lists, packet attach, the CS report
// hold-back and the getters.
#include <cstring>

#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_nw.h"
#include "cfw_sim_core.h"
#include "nw_script.h"

namespace {

using namespace cfw_test;
using namespace nw_test;
using NwServiceTest = NwTest;

// Packed as in the stack's messages, two digits a byte with the low half first: 0x00 holds 0 and
// 0, 0xF1 the 1 that ends 001 and a filler F where a third MNC digit would be, 0x10 the MNC digits
// 0 and 1.
constexpr UINT8 kPlmn00101[3] = {0x00, 0xF1, 0x10};
// The same network with one digit a byte; 0x0F in the sixth place says the MNC has two digits.
constexpr UINT8 kOp00101[6] = {0, 0, 1, 0, 1, 0x0F};

// An event carries the operator as an address in p1. The six bytes are copied out, so the result
// stays usable after the event's buffer is freed; p1 must still be a live buffer when this is
// called.
std::vector<UINT8> Operator(UINT32 p1) { return {reinterpret_cast<UINT8*>(p1), reinterpret_cast<UINT8*>(p1) + 6}; }

TEST(NwPlmn, OperatorDigitsAndTheStacksPackingConvertBothWays)
{
    // In the third row the upper half of 0x04 is the third MNC digit, while 0x50 gives the first
    // two, 0 and then 5. The digit order therefore differs from the byte order, which a two-digit
    // MNC alone would not show.
    const struct { UINT8 plmn[3]; UINT8 id[6]; } kCases[] = {
        {{0x00, 0xF1, 0x10}, {0, 0, 1, 0, 1, 0x0F}},     // 001-01
        {{0x64, 0xF0, 0x00}, {4, 6, 0, 0, 0, 0x0F}},     // 460-00
        {{0x33, 0x04, 0x50}, {3, 3, 4, 0, 5, 0}},        // 334-050: a three-digit MNC
    };
    for (const auto& c : kCases) {
        UINT8 id[6] = {}, plmn[3] = {};
        // The fatal assertion comes first because the bytes compared next mean something only
        // after a successful conversion.
        ASSERT_EQ(PlmnApi2Array(c.plmn, id), ERR_SUCCESS);
        EXPECT_EQ(0, std::memcmp(id, c.id, 6)) << int{c.plmn[0]};
        ASSERT_EQ(plmnArray2Api(c.id, plmn), ERR_SUCCESS);
        EXPECT_EQ(0, std::memcmp(plmn, c.plmn, 3)) << int{c.plmn[0]};
    }
    EXPECT_EQ(PlmnApi2Array(nullptr, nullptr), ERR_CFW_INVALID_PARAMETER);
}

TEST(NwQuality, TheStacksLevelBecomesTheZeroTo31Scale)
{
    // The input is the level without its minus sign, so a larger number is a weaker signal. The
    // expected values fit half the distance from 113, rounded up and held within 0 to 31: 71 gives
    // 42 / 2 = 21, 52 gives 30.5 and so 31, 50 would give 32 and stays 31, and 200 stays 0.
    const struct { UINT8 rssi, level; } kCases[] = {{113, 0}, {114, 0}, {200, 0}, {52, 31}, {51, 31}, {50, 31}, {71, 21}};
    for (const auto& c : kCases) { EXPECT_EQ(nw::LevelOfRssi(c.rssi), c.level) << int{c.rssi}; }
}

TEST_F(NwServiceTest, PowerOnStartsSim0sStackAndTheFirstRegistrationIsReported)
{
    Run([] {
        StartNetwork();
        UINT8 level = 0, ber = 0;
        EXPECT_EQ(CFW_NwGetSignalQuality(&level, &ber, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_EQ(Sent(API_START_REQ).size(), 1u) << "SIM 1 stays off on a one-slot board";
        EXPECT_EQ(Sent(API_START_REQ)[0].sim, CFW_SIM_0);
        // The first byte is the band set, the same byte the band change test reads from its second
        // start request.
        EXPECT_EQ(Sent(API_START_REQ)[0].body, (std::vector<UINT8>{0xEC, 0xFF, 0xFF, 0xFF, 0}));
        EXPECT_EQ(Sent(API_QUAL_REPORT_REQ).size(), 1u);
        // The start request alone leads to searching; it takes a registration report from the
        // stack to move the state on.
        EXPECT_EQ(nw::StaticState(CFW_SIM_0), CFW_NW_STATE_SEARCHING);

        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1, 0x1234));
        EXPECT_EQ(nw::StaticState(CFW_SIM_0), CFW_NW_STATE_REGISTERED);
        CFW_NW_STATUS_INFO s{};
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 1);
        EXPECT_EQ(s.nCurrRat, 2);
        // The area code field starts with the three packed PLMN bytes, so the upper byte of area
        // 0x1234 is at index 3.
        EXPECT_EQ(s.nAreaCode[3], 0x12);
        // The mode starts at 9, a value the getter is not expected to give, so the 0 checked below
        // must have been written by the call.
        UINT8 op[6] = {}, mode = 9;
        ASSERT_EQ(CFW_NwGetCurrentOperator(op, &mode, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(0, std::memcmp(op, kOp00101, 6));
        EXPECT_EQ(mode, 0);
    });
    const auto reg = AppEvents(EV_CFW_NW_REG_STATUS_IND);
    ASSERT_EQ(reg.size(), 2u);
    // One report from the stack becomes two events for the application, first type 0 and then type
    // 2, both with status 1. The shell gets a single one.
    EXPECT_EQ((std::vector<UINT32>{reg[0].p1, reg[0].type, reg[1].p1, reg[1].type}), (std::vector<UINT32>{1, 0, 1, 2}));
    ASSERT_EQ(ShellEvents(EV_CFW_NW_REG_STATUS_IND).size(), 1u);
    EXPECT_EQ(ShellEvents(EV_CFW_NW_REG_STATUS_IND)[0].p1, 1u);
}

// The stack camps on limited service as soon as it finds a cell, before the framework handed it
// the card: that first report is no refusal. Once the stack holds the card, limited service is
// the network's refusal (a location update rejected for an unknown IMSI) and stays "denied".
// The shell keeps hearing limited service as such, for its emergency calls.
TEST_F(NwServiceTest, LimitedServiceIsReportedDeniedOnlyOnceTheStackHoldsTheCard)
{
    std::vector<UINT8> getter;
    Run([&] {
        StartNetwork();
        CFW_NW_STATUS_INFO s{};
        for (const UINT8 stack : {2, 2, 1}) {
            // One entry in the list means the first report has been handled, so the card is opened
            // between the two limited service reports. Both reports carry the same stack status 2,
            // which leaves the card as the only reason for the answers 2 and then 3.
            if (getter.size() == 1) { ASSERT_EQ(SimOpenInd(CFW_SIM_0), ERR_SUCCESS); }
            FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(stack));
            ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
            getter.push_back(s.nStatus);
        }
        EXPECT_EQ(Sent(API_SIM_OPEN_IND).size(), 1u);
    });
    EXPECT_EQ(getter, (std::vector<UINT8>{2, 3, 1})) << "searching, denied, registered";
    std::vector<UINT32> app, shell;
    for (const Ev& e : AppEvents(EV_CFW_NW_REG_STATUS_IND)) {
        // The type 0 event that comes with the first registration is left out, so that the list
        // holds one status for each outcome.
        if (e.type == 2) { app.push_back(e.p1); }
    }
    for (const Ev& e : ShellEvents(EV_CFW_NW_REG_STATUS_IND)) { shell.push_back(e.p1); }
    EXPECT_EQ(app, (std::vector<UINT32>{2, 3, 1}));
    EXPECT_EQ(shell, (std::vector<UINT32>{3, 3, 1})) << "the shell hears limited service: emergency calls possible";
}

// A refused location update stands while the stack searches again and again (cause #11: the
// PLMN is forbidden and no other is found) or camps for emergency calls (#2, IMSI unknown): the
// application hears "denied" with the cause, once per outcome, not once per search cycle.
TEST_F(NwServiceTest, ARefusalIsReportedDeniedWithItsCauseAndEachOutcomeOnce)
{
    struct Report { UINT8 stack, cause, status; };
    // Each row is one report from the stack: its status, its cause, and the status the getter must
    // give right after it. The table both drives the reports and checks the answers.
    constexpr Report kReports[] = {
        {2, 2, 3}, {2, 2, 3},               // IMSI unknown in the HLR, reported twice by the stack
        {0, 11, 3}, {0, 11, 3}, {2, 11, 3}, // PLMN not allowed: no service and limited, cycle after cycle
        {1, 0, 1}, {1, 0, 1},               // registered
        {0, 0, 2}, {0, 0, 2},               // lost coverage: searching
    };
    std::vector<std::vector<UINT8>> getter;
    Run([&] {
        StartNetwork();
        // The card is handed over before the first report, because limited service counts as a
        // refusal only from then on.
        ASSERT_EQ(SimOpenInd(CFW_SIM_0), ERR_SUCCESS);
        for (const Report& r : kReports) {
            FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(r.stack, 1, 0, kPlmn00101, r.cause));
            CFW_NW_STATUS_INFO s{};
            ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
            getter.push_back({s.nStatus, s.nCause});
        }
    });
    for (size_t i = 0; i < std::size(kReports); ++i) {
        // The getter is compared after each of the nine reports, including those that post no
        // event, so the stored state has to follow even when the application is told nothing.
        EXPECT_EQ(getter[i], (std::vector<UINT8>{kReports[i].status, kReports[i].cause})) << "report " << i;
    }
    std::vector<std::vector<UINT32>> app;
    for (const Ev& e : AppEvents(EV_CFW_NW_REG_STATUS_IND)) {
        if (e.type == 2) { app.push_back({e.p1, e.p2}); }
    }
    // Nine reports make four events. A new cause under the same status is a new outcome, so {3, 2}
    // is followed by {3, 11}; a stack status going from 0 to 2 with cause 11 unchanged is not,
    // since the application's status stays 3.
    EXPECT_EQ(app, (std::vector<std::vector<UINT32>>{{3, 2}, {3, 11}, {1, 0}, {2, 0}}));
}

TEST_F(NwServiceTest, GettersRefuseASimIndexThatNamesNoRecord)
{
    Run([] {
        CFW_NW_STATUS_INFO s{};
        UINT8 level = 0, ber = 0;
        // The service is started first, so the refusals below come from the arguments and not from
        // a service that is not running.
        StartNetwork();
        // 2 is the first index past the two SIMs.
        for (CFW_SIM_ID sim : {2, 255}) {
            EXPECT_EQ(CFW_NwGetStatus(&s, sim), ERR_CFW_INVALID_PARAMETER);
            EXPECT_EQ(CFW_NwGetSignalQuality(&level, &ber, sim), ERR_CFW_INVALID_PARAMETER);
            EXPECT_EQ(CFW_GprsGetstatus(&s, sim), ERR_CFW_INVALID_PARAMETER);
        }
        EXPECT_EQ(CFW_NwGetStatus(nullptr, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_NwGetSignalQuality(&level, nullptr, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
    });
}

TEST_F(NwServiceTest, DeregistrationEndsAt505AndARegistrationWhileStoppedRestartsAndAnswersAtTheSecondReport)
{
    Run([] {
        Register();
        // The answer is scripted before the request is made, because the checks right after the
        // call expect the stop to be confirmed already.
        Api().On(API_STOP_REQ, {{API_STOP_CNF}});
        ASSERT_EQ(CFW_NwDeRegister(40, FALSE, CFW_SIM_0), ERR_SUCCESS);
        // 0 marks an ordinary stop, from the FALSE passed above; the power-off detach sends 1
        // here.
        EXPECT_EQ(Sent(API_STOP_REQ).at(0).body, std::vector<UINT8>{0});
        EXPECT_EQ(nw::StaticState(CFW_SIM_0), CFW_NW_STATE_STOPPED);
        CFW_NW_STATUS_INFO s{};
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 0);
        ASSERT_EQ(AppEvents(EV_CFW_NW_DEREGISTER_RSP).size(), 1u);
        EXPECT_EQ(AppEvents(EV_CFW_NW_DEREGISTER_RSP)[0].uti, 40);
        EXPECT_EQ(ShellEvents(EV_CFW_NW_DEREGISTER_RSP).size(), 1u);

        // With the stack stopped this request has to start it again, which is why a second start
        // request is expected before any report arrives.
        ASSERT_EQ(CFW_NwSetRegistration(nullptr, 0, 41, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Sent(API_START_REQ).size(), 2u);
        EXPECT_EQ(Sent(API_QUAL_REPORT_REQ).size(), 1u) << "a restart asks no new quality reports";
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));
        EXPECT_TRUE(AppEvents(EV_CFW_NW_SET_REGISTRATION_RSP).empty()) << "the first report is skipped";
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));
        const auto rsp = AppEvents(EV_CFW_NW_SET_REGISTRATION_RSP);
        ASSERT_EQ(rsp.size(), 1u);
        EXPECT_EQ(rsp[0].uti, 41);
        EXPECT_EQ(rsp[0].type, 0);
        // The operator is read before the buffer is released below; the receiver of this event
        // owns the buffer and frees it with CSW_Free.
        EXPECT_EQ(Operator(rsp[0].p1), std::vector<UINT8>(kOp00101, kOp00101 + 6));
        (void)CSW_Free(reinterpret_cast<void*>(rsp[0].p1));
    });
}

TEST_F(NwServiceTest, ABandChangeRestartsTheStackWithTheBandAndTheNextReportAnswersIt)
{
    Run([] {
        Register();
        // These values must be turned down before anything is sent: the check after the loop finds
        // no stop request, so a bad band set does not cost the registration.
        for (UINT8 refused : {0x00, 0x01, 0x02, 0x10, 0x1C}) {
            EXPECT_EQ(CFW_NwSetFrequencyBand(refused, 42, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER) << int{refused};
        }
        EXPECT_EQ(Sent(API_STOP_REQ).size(), 0u);
        Api().On(API_STOP_REQ, {{API_STOP_CNF}});
        // This one call runs the whole chain of stop, confirmation, storing the band and starting
        // again. Only the answer to the application waits for the next registration report.
        ASSERT_EQ(CFW_NwSetFrequencyBand(0x04, 42, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_EQ(Sent(API_START_REQ).size(), 2u);
        EXPECT_EQ(Sent(API_START_REQ)[1].body.at(0), 0x04);
        UINT8 stored = 0;
        ASSERT_EQ(CFW_CfgNwGetFrequencyBand(&stored, CFW_SIM_0), ERR_SUCCESS);
        // The band is in NV before the outcome of the registration is known, so a change that is
        // answered with an error, as here, has still been stored.
        EXPECT_EQ(stored, 0x04);
        // The stop is a step of the band change, so its end is not reported as a deregistration
        // the application asked for.
        EXPECT_TRUE(AppEvents(EV_CFW_NW_DEREGISTER_RSP).empty());
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(2));
    });
    const auto rsp = AppEvents(EV_CFW_NW_SET_BAND_RSP);
    ASSERT_EQ(rsp.size(), 1u);
    // Limited service after the restart makes the answer a failure: type 0xF0 with the error in
    // p1, where a success carries the bands.
    EXPECT_EQ((std::vector<UINT32>{rsp[0].p1, rsp[0].uti, rsp[0].type}),
              (std::vector<UINT32>{ERR_CME_REGISTRATION_DENIED, 42, 0xF0}));
}

// A list result: the registered operator, a forbidden one, one the stack says nothing sure of,
// and a count above the list's room.
TEST_F(NwServiceTest, TheOperatorListMarksTheCurrentAndForbiddenOnesAndIsCutAtTwenty)
{
    api_NwListInd_t list{};
    // The count claims more entries than the arrays hold; the service must go by the room and not
    // by the count, or it would read past the list.
    list.PlmnNb = 25;
    for (int i = 0; i < 20; ++i) {
        list.PlmnL[3 * i] = 0x62;   // 262-0i
        list.PlmnL[3 * i + 1] = 0xF2;
        // The upper half of the third byte is the second MNC digit: i = 19 gives 9 << 4 = 0x90, so
        // the last entry is 262-09.
        list.PlmnL[3 * i + 2] = static_cast<UINT8>((i % 10) << 4);
        list.Restr[i] = 0x40;
    }
    // The first entry becomes the network that Register() registered on, which is what makes it
    // the current one.
    std::memcpy(list.PlmnL, kPlmn00101, 3);
    list.Restr[0] = 0x80;
    list.Restr[1] = 0x41;
    list.Restr[2] = 0x23;
    Run([&] {
        Register();
        Api().On(API_NW_LIST_REQ, {{API_NW_LIST_IND, BodyOf(list)}});
        ASSERT_EQ(CFW_NwGetAvailableOperators(43, CFW_SIM_0), ERR_SUCCESS);
    });
    const auto rsp = AppEvents(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP);
    ASSERT_EQ(rsp.size(), 1u);
    ASSERT_EQ(rsp[0].p2, 20u);
    const auto* ops = reinterpret_cast<const CFW_NW_OPERATOR_INFO*>(rsp[0].p1);
    EXPECT_EQ(0, std::memcmp(ops[0].nOperatorId, kOp00101, 6));
    // Each row is an index, the expected status and the packet flag. 0x80 on the registered
    // network gives status 2 with packet service, 0x41 gives 3 (forbidden), 0x23 gives 0 (unknown)
    // and 0x40 gives 1 (available).
    const struct { int at; UINT8 status, ps; } kRows[] = {{0, 2, 1}, {1, 3, 0}, {2, 0, 0}, {3, 1, 0}, {19, 1, 0}};
    for (const auto& r : kRows) {
        EXPECT_EQ(ops[r.at].nStatus, r.status) << r.at;
        EXPECT_EQ(ops[r.at].nHasPSFlag, r.ps) << r.at;
    }
    EXPECT_EQ(ops[19].nOperatorId[4], 9) << "the twentieth entry's second MNC digit";
}

TEST_F(NwServiceTest, AListBeforeRegistrationIsRefusedAndAnAbortAnswersByItsCause)
{
    Run([] {
        StartNetwork();
        // The call itself succeeds and the refusal comes as an event, so a caller has to wait for
        // the response even when no request went to the stack.
        ASSERT_EQ(CFW_NwGetAvailableOperators(44, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_TRUE(Sent(API_NW_LIST_REQ).empty());
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));
        for (UINT8 cause : {0, 1, 7}) {
            // Each pass scripts one answer for its own request, so the three causes cannot mix.
            // The request numbers become 45, 46 and 52 and tell the answers apart below.
            Api().Once(API_NW_LIST_REQ, {{API_NW_LISTABORT_IND, {cause}}});
            ASSERT_EQ(CFW_NwGetAvailableOperators(static_cast<UINT16>(45 + cause), CFW_SIM_0), ERR_SUCCESS);
        }
    });
    const auto list = AppEvents(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP);
    const auto abort = AppEvents(EV_CFW_NW_ABORT_LIST_OPERATORS_RSP);
    ASSERT_EQ(list.size(), 2u);
    // The first answer is the refusal before registration. The second belongs to request 46, whose
    // cause 1 comes back as a failed list with p1 = 0.
    EXPECT_EQ((std::vector<UINT32>{list[0].p1, list[0].type, list[1].p1, list[1].uti, list[1].type}),
              (std::vector<UINT32>{ERR_CME_OPERATION_NOT_ALLOWED, 0xF0, 0, 46, 0xF0}));
    ASSERT_EQ(abort.size(), 2u);
    // Causes 0 and 7 end as abort events instead: request 45 with type 0, request 52 with type
    // 0xF0.
    EXPECT_EQ((std::vector<UINT32>{abort[0].uti, abort[0].type, abort[1].uti, abort[1].type}),
              (std::vector<UINT32>{45, 0, 52, 0xF0}));
}

TEST_F(NwServiceTest, PacketAttachAndDetachAnswerFromThePacketReports)
{
    Run([] {
        Register();
        ASSERT_EQ(CFW_GprsAtt(1, 50, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Sent(API_NW_PSATTACH_REQ).at(0).body, std::vector<UINT8>{1});
        EXPECT_EQ(CFW_GprsAtt(1, 51, CFW_SIM_0), ERR_CME_ALREADY_IN_STATE) << "attach sent counts as attached";
        EXPECT_EQ(CFW_GprsAtt(2, 51, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        FromStack(API_NW_PSREGSTATUS_IND, CFW_SIM_0, Ps(1, 0, 0x0102, 0x0304));
        CFW_NW_STATUS_INFO s{};
        ASSERT_EQ(CFW_GprsGetstatus(&s, CFW_SIM_0), ERR_SUCCESS);
        // The packet status keeps the area code at the start of its field, with no PLMN before it
        // as in the circuit-switched status: 0x0102 is at indexes 0 and 1, and the lower byte of
        // cell 0x0304 at index 1.
        EXPECT_EQ((std::vector<UINT8>{s.nStatus, s.nAreaCode[0], s.nAreaCode[1], s.nCellId[1]}),
                  (std::vector<UINT8>{1, 0x01, 0x02, 0x04}));
        FromStack(API_NW_PSREGSTATUS_IND, CFW_SIM_0, Ps(4, 0, 0x0102, 0x0304));   // no request: a status report
        ASSERT_EQ(CFW_GprsAtt(0, 52, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Sent(API_NW_PSDETACH_REQ).size(), 1u);
        // With the detach pending, this report of status 0 is its answer and not a status event,
        // so only one status event is expected at the end.
        FromStack(API_NW_PSREGSTATUS_IND, CFW_SIM_0, Ps(0, 19));
        UINT8 state = 9;
        ASSERT_EQ(CFW_GetGprsAttState(&state, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(state, 0);
    });
    const auto att = AppEvents(EV_CFW_GPRS_ATT_RSP);
    ASSERT_EQ(att.size(), 2u);
    // The detach's result goes where the attach's went: the packet-data glue follows one requester.
    EXPECT_EQ((std::vector<UINT32>{att[0].uti, att[0].type, att[1].uti, att[1].type}), (std::vector<UINT32>{50, 1, 50, 0}));
    const auto status = AppEvents(EV_CFW_GPRS_STATUS_IND);
    ASSERT_EQ(status.size(), 1u);
    // p2 joins area and cell, 0x0102 << 16 | 0x0304 = 0x01020304, and the stack's status 4 reaches
    // the application as 2.
    EXPECT_EQ((std::vector<UINT32>{status[0].p1, status[0].p2, status[0].type}), (std::vector<UINT32>{2, 0x01020304, 2}));
}

TEST_F(NwServiceTest, WithReportModeZeroNoRegistrationOrPacketStatusIsPosted)
{
    Run([] {
        StartNetwork();
        ASSERT_EQ(CFW_CfgSetNwStatus(0, CFW_SIM_0), ERR_SUCCESS);
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));
        FromStack(API_NW_PSREGSTATUS_IND, CFW_SIM_0, Ps(1));
        CFW_NW_STATUS_INFO s{};
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 1) << "the state still follows";
    });
    EXPECT_TRUE(AppEvents(EV_CFW_NW_REG_STATUS_IND).empty());
    EXPECT_TRUE(AppEvents(EV_CFW_GPRS_STATUS_IND).empty());
}

TEST_F(NwServiceTest, ANoServiceReportIsHeldWhilePacketDataRunsAndARegisteredOneDiscardsIt)
{
    Run([] {
        Register();
        ASSERT_EQ(CFW_SetCID(1, CFW_SIM_1), ERR_SUCCESS);   // the other SIM's packet data runs
        // Register() has already caused reports, so the check compares counts instead of expecting
        // none.
        const size_t before = AppEvents(EV_CFW_NW_REG_STATUS_IND).size();
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(0));
        EXPECT_EQ(AppEvents(EV_CFW_NW_REG_STATUS_IND).size(), before) << "held";
        // Half the delay passes, so the registered report arrives while the other is still held.
        // The full delay waited after it takes the total to one and a half, past the moment the
        // held report would have come back.
        Wait(CFW_NW_CS_DELAY_TICKS / 2);
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));
        Wait(CFW_NW_CS_DELAY_TICKS);
        CFW_NW_STATUS_INFO s{};
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 1) << "the held report never came back";

        // Held again, and this time the delay runs out: the report comes back and counts.
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(0));
        // While the report is held, the getter keeps the old status too, not just the events.
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 1);
        Wait(CFW_NW_CS_DELAY_TICKS + 100);
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 2);
    });
}

TEST_F(NwServiceTest, QualityIsPostedWhenItChangesAndNetworkInformationOfZeroTimeIsDropped)
{
    CFW_NW_NETWORK_INFO info{};
    info.nUniversalTimeZoneLen = 7;
    // The information carries a name length besides the time, so the first message below is
    // dropped for its zero time although it is not otherwise empty.
    info.nNwkFullNameLen = 3;
    Run([&] {
        Register();
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));   // nothing changed: quality reports only on change
        // The first value sets level 21, 72 gives 21 again and posts nothing, and 75 gives 19, so
        // three reports make two events.
        for (UINT8 rssi : {71, 72, 75}) { FromStack(API_QUAL_REPORT_CNF, CFW_SIM_0, Qual(rssi)); }
        UINT8 level = 0, ber = 0;
        ASSERT_EQ(CFW_NwGetSignalQuality(&level, &ber, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(level, 19);
        EXPECT_EQ(ber, 99) << "no call: no error rate";
        CFW_IND_EVENT_INFO ind{};
        ASSERT_EQ(CFW_CfgGetIndicatorEventInfo(&ind, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(ind.sq, 3u);
        FromStack(API_NWKINFO_IND, CFW_SIM_0, BodyOf(info));
        // The air sends the lower digit first, so 0x42 is the year 24 and arrives with its halves
        // swapped as 0x24. The zone byte is left alone; swapped, 0x40 would become 0x04.
        info.nUniversalTimeZone[0] = 0x42;   // 2024 as the air sends it
        info.nUniversalTimeZone[6] = 0x40;
        FromStack(API_NWKINFO_IND, CFW_SIM_0, BodyOf(info));
    });
    const auto q = AppEvents(EV_CFW_NW_SIGNAL_QUALITY_IND);
    ASSERT_EQ(q.size(), 2u) << "71 and 72 both give level 21";
    EXPECT_EQ((std::vector<UINT32>{q[0].p1, q[0].p2, q[1].p1}), (std::vector<UINT32>{21, 99, 19}));
    const auto ni = AppEvents(EV_CFW_NW_NETWORKINFO_IND);
    ASSERT_EQ(ni.size(), 1u);
    const auto* got = reinterpret_cast<const CFW_NW_NETWORK_INFO*>(ni[0].p1);
    EXPECT_EQ(got->nUniversalTimeZone[0], 0x24);
    EXPECT_EQ(got->nUniversalTimeZone[6], 0x40) << "the zone keeps its order";
}

TEST_F(NwServiceTest, RoamingOnANetworkOfTheHomeOperatorsNameIsReportedAsHome)
{
    Run([] {
        StartNetwork();
        // The first byte is the length. The digits start in the upper half of 0x49 and go on with
        // the low half first: 4, then 6 and 0, then 0 and 0.
        UINT8 imsi[10] = {8, 0x49, 0x06, 0x00, 0x10, 0x32, 0x54, 0x76, 0x98, 0};   // 460 00 ...
        ASSERT_EQ(CFW_CfgSetIMSI(imsi, CFW_SIM_0), ERR_SUCCESS);
        // The third argument marks the report as roaming. It is the same in both reports, so the
        // different answers, 1 here and 5 below, come from the network's identity alone.
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1, 1, 1, {0x64, 0xF0, 0x20}));   // 460 02, also ChinaMobile
        CFW_NW_STATUS_INFO s{};
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 1);
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1, 1, 1, {0x62, 0xF2, 0x20}));   // 262 02, Vodafone D2
        ASSERT_EQ(CFW_NwGetStatus(&s, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(s.nStatus, 5);
    });
}

}  // namespace
