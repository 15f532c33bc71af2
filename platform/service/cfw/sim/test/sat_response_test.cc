// The toolkit's side towards the card over the scripted stack interface: activation with the
// terminal profile, terminal responses and envelopes as TS 102 223 codes them (the answers a
// peer reads back), the card's answers and the fetch that follows 91 xx.
#include <cstring>
#include <string>
#include <vector>

#include "cfw_events.h"
#include "cfw_sat.h"
#include "cfw_sim_core.h"
#include "sat_test_support.h"
#include "sim_script.h"

namespace {

using namespace sim_test;

// The requester's tag for its requests. It comes back in the upper half of an event's nParam3,
// where the indication test reads it with >> 16.
constexpr UINT16 kUti = 0x21;

using sat_test::Fetch;

// Plays the card's confirmation. Both kinds start with the two status octets. The envelope's also
// has a count and the card's data, and is then filled up with zeros to the full structure.
void Answer(UINT32 id, UINT8 sw1, UINT8 sw2, const Bytes& data = {})
{
    Bytes body{sw1, sw2};
    if (id == API_SIM_TERMINALENVELOPE_CNF) {
        body.push_back(static_cast<UINT8>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        body.resize(sizeof(api_SimTerminalEnvelopeCnf_t));
    }
    cfw_test::FromStack(id, CFW_SIM_0, body);
}

// The octets of the last terminal response or envelope sent.
Bytes LastSent(UINT32 id)
{
    for (auto m = cfw_test::Stack().rbegin(); m != cfw_test::Stack().rend(); ++m) {
        if (m->id != id) { continue; }
        const UINT8 n = m->body[1];
        return Bytes(m->body.begin() + 2, m->body.begin() + 2 + n);
    }
    return {};
}
size_t SentCount(UINT32 id)
{
    size_t n = 0;
    for (const auto& m : cfw_test::Stack()) { n += m.id == id; }
    return n;
}

// EV_CFW_SAT_RESPONSE_RSP or ACTIVATION_RSP as the application got them: {p1, p2, type}.
struct Result {
    UINT32 p1, p2;
    UINT8 type;
    bool operator==(const Result&) const = default;
};
// Found by GoogleTest through the argument's type, so a failed comparison shows the three numbers
// instead of raw bytes.
void PrintTo(const Result& r, std::ostream* os) { *os << "(" << r.p1 << "," << r.p2 << "," << int{r.type} << ")"; }
std::vector<Result> Results(UINT32 id)
{
    std::vector<Result> out;
    for (const COS_EVENT& ev : AppEvents(id)) {
        // The type is the second octet of nParam3, hence the shift by 8 and the cut to one octet;
        // the requester's tag above it is dropped.
        out.push_back({ev.nParam1, ev.nParam2, static_cast<UINT8>(ev.nParam3 >> 8)});
    }
    return out;
}

class SatResponseTest : public cfw_test::CfwTest {
protected:
    // Brings the simulated phone to the point where the card has started, then runs the test's
    // body in the same Run. The stack log is cleared last, so SentCount, LastSent and the log's
    // size tell only of what the body caused.
    void Toolkit(const std::function<void()>& body)
    {
        Run([&] {
            cfw_test::PowerOn();
            ListenAsShell();
            ScriptedCard card = GsmCard();   // the card's start ends before the toolkit speaks
            card.Drive();
            cfw_test::Stack().clear();
            body();
        });
    }
};

// GET INKEY (number 3, qualifier 0x01: digits only).
const Bytes kGetInkey{0xD0, 0x15, 0x81, 0x03, 0x03, 0x22, 0x01, 0x82, 0x02, 0x81, 0x82, 0x8D, 0x0A, 0x04, 'E', 'n', 't',
                      'e', 'r', ' ', '"', '+', '"'};

// The expected response has four parts: the command details as fetched, the device identities from
// terminal to card, result 0x00, and the text string with the scheme 0x04 and 'Y'. The requester
// then gets the command type in p1 and SW1 in p2.
TEST_F(SatResponseTest, GetInkeyAnswerCarriesTheKeyAndTheCardsAnswerReachesTheRequester) {
    Toolkit([] {
        Fetch(kGetInkey);
        const UINT8 key[] = {0x04, 'Y'};
        ASSERT_EQ(CFW_SatResponse(CFW_SAT_GET_INKEY, 0, 0, const_cast<UINT8*>(key), 2, kUti, CFW_SIM_0), 0u);
        EXPECT_EQ(LastSent(API_SIM_TERMINALRESPONSE_REQ),
                  (Bytes{0x81, 0x03, 0x03, 0x22, 0x01, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, 0x00, 0x0D, 0x02, 0x04, 0x59}));
        Answer(API_SIM_TERMINALRESPONSE_CNF, 0x90, 0x00);
        EXPECT_EQ(Results(EV_CFW_SAT_RESPONSE_RSP), (std::vector<Result>{{CFW_SAT_GET_INKEY, 0x90, 0}}));
    });
}

// One session answers all the commands in turn, so each row also shows that the one before left
// nothing behind. The optional part of a response depends on the status: item 2 is passed in both
// SELECT ITEM rows but is sent only with status 0x00, and the USSD text is likewise dropped with
// 0x20.
TEST_F(SatResponseTest, TerminalResponsesByCommand) {
    struct Case {
        const char* what;
        Bytes fetched;
        UINT8 type, status, item;
        Bytes input;
        Bytes sent;
    };
    const Bytes selectItem{0xD0, 0x11, 0x81, 0x03, 0x05, 0x24, 0x00, 0x82, 0x02, 0x81, 0x82, 0x8F, 0x02, 0x01, 'A',
                           0x8F, 0x02, 0x02, 'B'};
    const Bytes imei{0xD0, 0x09, 0x81, 0x03, 0x06, 0x26, 0x01, 0x82, 0x02, 0x81, 0x82};
    const Bytes ussd{0xD0, 0x0E, 0x81, 0x03, 0x07, 0x12, 0x00, 0x82, 0x02, 0x81, 0x83, 0x8A, 0x03, 0x0F, 0xAA, 0x18};
    const Bytes moreTime{0xD0, 0x09, 0x81, 0x03, 0x08, 0x02, 0x00, 0x82, 0x02, 0x81, 0x82};
    // The IMEI is packed with the first digit of each pair in the low half. The first octet 0x4A
    // holds the digit 4 above the type bits, then 0x09 is "90" and 0x51 is "15". The last octet
    // 0x01 holds the 14th digit and a 0 in place of the check digit 8. The USSD input's scheme
    // 0x0F goes out as 0x00.
    const Case cases[] = {
        {"SELECT ITEM, item 2 chosen", selectItem, CFW_SAT_SELECT_ITEM, 0x00, 2, {},
         {0x81, 0x03, 0x05, 0x24, 0x00, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, 0x00, 0x90, 0x01, 0x02}},
        {"SELECT ITEM ended by the user: no item", selectItem, CFW_SAT_SELECT_ITEM, 0x10, 2, {},
         {0x81, 0x03, 0x05, 0x24, 0x00, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, 0x10}},
        {"PROVIDE LOCAL INFORMATION, IMEI 490154203237518", imei, CFW_SAT_PROVIDE_LOCAL_INFO, 0x00, 0,
         {'4', '9', '0', '1', '5', '4', '2', '0', '3', '2', '3', '7', '5', '1', '8'},
         {0x81, 0x03, 0x06, 0x26, 0x01, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, 0x00, 0x14, 0x08, 0x4A, 0x09, 0x51, 0x24,
          0x30, 0x32, 0x57, 0x01}},
        {"SEND USSD answered with text", ussd, CFW_SAT_SEND_USSD, 0x00, 0, {0x0F, 'o', 'k'},
         {0x81, 0x03, 0x07, 0x12, 0x00, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, 0x00, 0x0D, 0x03, 0x00, 'o', 'k'}},
        {"SEND USSD with result 0x20: no text", ussd, CFW_SAT_SEND_USSD, 0x20, 0, {0x0F, 'o', 'k'},
         {0x81, 0x03, 0x07, 0x12, 0x00, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, 0x20}},
        {"MORE TIME: the command details echoed", moreTime, CFW_SAT_MORE_TIME, 0x00, 0, {},
         {0x81, 0x03, 0x08, 0x02, 0x00, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, 0x00}},
    };
    Toolkit([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fetch(c.fetched);
            ASSERT_EQ(Shell().back().nEventId, EV_CFW_SAT_CMDTYPE_IND);   // the command was taken
            ASSERT_EQ(CFW_SatResponse(c.type, c.status, c.item, c.input.empty() ? nullptr : const_cast<UINT8*>(c.input.data()),
                                      static_cast<UINT8>(c.input.size()), kUti, CFW_SIM_0), 0u);
            EXPECT_EQ(LastSent(API_SIM_TERMINALRESPONSE_REQ), c.sent);
            // Ends the procedure before the next row fetches its command.
            Answer(API_SIM_TERMINALRESPONSE_CNF, 0x90, 0x00);
        }
    });
}

// These requests start with the terminal and need no fetched command. The first octet sent names
// the kind of envelope, the second counts the rest: for menu selection 4 octets of device
// identities and 3 of item identifier make 7, and the help request adds 2.
TEST_F(SatResponseTest, EnvelopesByKind) {
    struct Case {
        const char* what;
        UINT8 type, item;
        Bytes input;
        Bytes sent;
    };
    // The SMS-PP input has fixed places: the address length at 0, the address from 1 in a field of
    // 11 octets, the TPDU length at 12 and the TPDU from 13. Three octets of TPDU therefore make
    // 16 in all. Only the two address octets in use are sent, not the whole field.
    Bytes smsInput(13 + 3, 0);
    smsInput[0] = 2;       // address 91 21
    smsInput[1] = 0x91;
    smsInput[2] = 0x21;
    smsInput[12] = 3;      // TPDU
    smsInput[13] = 0x04;
    smsInput[14] = 0x05;
    smsInput[15] = 0x06;
    const Case cases[] = {
        {"menu selection of item 2", CFW_SAT_MENU_SELECTION, 2, {}, {0xD3, 0x07, 0x82, 0x02, 0x01, 0x81, 0x90, 0x01, 0x02}},
        {"menu selection with help", CFW_SAT_MENU_SELECTION, 2, {1},
         {0xD3, 0x09, 0x82, 0x02, 0x01, 0x81, 0x90, 0x01, 0x02, 0x15, 0x00}},
        {"SMS-PP download", CFW_SAT_SMSPP_DOWNLOAD, 0, smsInput,
         {0xD1, 0x0D, 0x82, 0x02, 0x83, 0x81, 0x06, 0x02, 0x91, 0x21, 0x0B, 0x03, 0x04, 0x05, 0x06}},
        {"event download, user activity", CFW_SAT_EVENT_DOWNLOAD, 0, {}, {0xD6, 0x07, 0x19, 0x01, 0x04, 0x82, 0x02, 0x82, 0x81}},
        {"timer 16 expired: no value row, no read past it", CFW_SAT_TIMER_EXPIRATION, 0, {16},
         {0xD7, 0x0C, 0x82, 0x02, 0x82, 0x81, 0xA4, 0x01, 0x10, 0xA5, 0x03, 0x00, 0x00, 0x00}},
    };
    Toolkit([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(CFW_SatResponse(c.type, 0, c.item, c.input.empty() ? nullptr : const_cast<UINT8*>(c.input.data()),
                                      static_cast<UINT8>(c.input.size()), kUti, CFW_SIM_0), 0u);
            EXPECT_EQ(LastSent(API_SIM_TERMINALENVELOPE_REQ), c.sent);
            Answer(API_SIM_TERMINALENVELOPE_CNF, 0x90, 0x00);
        }
        // One result for each envelope, no more and no fewer. Counted here, before the timer below
        // adds its own envelope.
        EXPECT_EQ(Results(EV_CFW_SAT_RESPONSE_RSP).size(), std::size(cases));
        // A timer with a value: hour, minute, second of its row.
        gSATTimerValue[1][CFW_SIM_0] = 0x00013005;
        // Leads to the envelope for timer 2, whose value stands in row 1: the row is the timer's
        // number less one. The value 0x00013005 is sent octet by octet as 01 30 05, hour, minute
        // and second.
        ASSERT_EQ(_SATTimerProc(41), 0u);
        EXPECT_EQ(LastSent(API_SIM_TERMINALENVELOPE_REQ),
                  (Bytes{0xD7, 0x0C, 0x82, 0x02, 0x82, 0x81, 0xA4, 0x01, 0x02, 0xA5, 0x03, 0x01, 0x30, 0x05}));
        Answer(API_SIM_TERMINALENVELOPE_CNF, 0x90, 0x00);
        // The table is global, so the row is put back to zero for whatever runs after this.
        gSATTimerValue[1][CFW_SIM_0] = 0;
    });
}

// The caller's objects go out unchanged behind the device identities. Unlike the other envelopes,
// the answer matters beyond its status words, so the event's p2 is not SW1 but a pointer to the
// card's confirmation.
TEST_F(SatResponseTest, CallControlHandsTheCardsDataBack) {
    Toolkit([] {
        const UINT8 objects[] = {0x86, 0x03, 0x91, 0x21, 0x43};
        ASSERT_EQ(CFW_SatResponse(CFW_SAT_CALL_CONTROL, 0, 0, const_cast<UINT8*>(objects), sizeof objects, kUti, CFW_SIM_0), 0u);
        EXPECT_EQ(LastSent(API_SIM_TERMINALENVELOPE_REQ),
                  (Bytes{0xD4, 0x09, 0x82, 0x02, 0x82, 0x81, 0x86, 0x03, 0x91, 0x21, 0x43}));
        Answer(API_SIM_TERMINALENVELOPE_CNF, 0x90, 0x00, {0x00, 0x00});   // allowed, no modification
        const std::vector<COS_EVENT> ev = AppEvents(EV_CFW_SAT_RESPONSE_RSP);
        ASSERT_EQ(ev.size(), 1u);
        auto* cnf = reinterpret_cast<CFW_SAT_TERMINAL_ENVELOPE_CNF*>(static_cast<uintptr_t>(ev[0].nParam2));
        EXPECT_EQ(cnf->Sw1, 0x90);
        EXPECT_EQ(cnf->NbByte, 2);
        // The receiver of the event owns the confirmation and has to free it.
        CSW_Free(cnf);
    });
}

// Status 91 0A says that the response was taken and that another command of 10 octets waits. The
// requester first gets the result with p2 = 0x91, then the indication for the next command, under
// the same tag and without asking again.
TEST_F(SatResponseTest, NextCommandAfterAResponseIsFetchedByTheSameProcedure) {
    Toolkit([] {
        Fetch(kGetInkey);
        const UINT8 key[] = {0x04, 'Y'};
        ASSERT_EQ(CFW_SatResponse(CFW_SAT_GET_INKEY, 0, 0, const_cast<UINT8*>(key), 2, kUti, CFW_SIM_0), 0u);
        // Drops the indication of GET INKEY, so that the single event counted below can only come
        // from the card's answer.
        Shell().clear();
        Answer(API_SIM_TERMINALRESPONSE_CNF, 0x91, 0x0A);
        EXPECT_EQ(Results(EV_CFW_SAT_RESPONSE_RSP), (std::vector<Result>{{CFW_SAT_GET_INKEY, 0x91, 0}}));
        ASSERT_EQ(Shell().size(), 1u);   // the shell heard it too
        EXPECT_EQ(Shell()[0].nEventId, EV_CFW_SAT_RESPONSE_RSP);
        // DISPLAY TEXT, fetched after the 91 0A: indicated to the requester.
        Fetch({0xD0, 0x0F, 0x81, 0x03, 0x04, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02, 0x8D, 0x04, 0x04, 'H', 'i', '!'});
        const std::vector<COS_EVENT> ind = AppEvents(EV_CFW_SAT_CMDTYPE_IND);
        ASSERT_EQ(ind.size(), 1u);
        EXPECT_EQ(ind[0].nParam1, CFW_SAT_DISPLAY_TEXT);
        EXPECT_EQ(ind[0].nParam3 >> 16, kUti);
        EXPECT_EQ(CFW_GetAoCount(CFW_SIM_SRV_ID, CFW_SIM_0), 0);   // the procedure ended
    });
}

// Refusals must come from the call itself, before the stack hears of anything. The size limits are
// tested in pairs, the longest input that passes and one octet more, so moving a limit by one in
// either direction fails a row.
TEST_F(SatResponseTest, RequestsThatCannotBeSentAreRefusedAtOnce) {
    struct Case { const char* what; UINT8 type; Bytes input; UINT32 rc; };
    Bytes sms(13 + 3, 0);
    sms[12] = 3;
    Bytes smsLongAddress = sms;
    smsLongAddress[0] = 12;
    Bytes smsTpduPast = sms;
    // With 13 octets ahead of it, a TPDU of 4 would need 17, and the input has 16.
    smsTpduPast[12] = 4;
    const Case cases[] = {
        {"type 7 answers nothing", 7, {}, ERR_CFW_INVALID_PARAMETER},
        {"type 0", 0, {}, ERR_CFW_INVALID_PARAMETER},
        {"type 240", 240, {}, ERR_CFW_INVALID_PARAMETER},
        {"type 70 is taken", 70, {}, 0},
        {"event download is taken", CFW_SAT_EVENT_DOWNLOAD, {}, 0},
        {"GET INPUT text just fitting", CFW_SAT_GET_INPUT, Bytes(241, 'a'), 0},
        {"GET INPUT text one too many", CFW_SAT_GET_INPUT, Bytes(242, 'a'), ERR_CFW_INVALID_PARAMETER},
        {"SEND USSD text one too many", CFW_SAT_SEND_USSD, Bytes(242, 'a'), ERR_CFW_INVALID_PARAMETER},
        {"call control just fitting", CFW_SAT_CALL_CONTROL, Bytes(249, 0x86), 0},
        {"call control one too many", CFW_SAT_CALL_CONTROL, Bytes(250, 0x86), ERR_CFW_INVALID_PARAMETER},
        {"SMS-PP address over 11 octets", CFW_SAT_SMSPP_DOWNLOAD, smsLongAddress, ERR_CFW_INVALID_PARAMETER},
        {"SMS-PP TPDU past the input", CFW_SAT_SMSPP_DOWNLOAD, smsTpduPast, ERR_CFW_INVALID_PARAMETER},
        {"SMS-PP input without a TPDU length", CFW_SAT_SMSPP_DOWNLOAD, Bytes(12, 0), ERR_CFW_INVALID_PARAMETER},
    };
    Toolkit([&] {
        // The stored GET INPUT the answers refer to.
        Fetch({0xD0, 0x11, 0x81, 0x03, 0x01, 0x23, 0x00, 0x82, 0x02, 0x81, 0x82, 0x8D, 0x02, 0x04, 'T', 0x91, 0x02, 0x00, 0xFF});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Taken anew for each row, because the accepted ones make the log grow.
            const size_t before = cfw_test::Stack().size();
            const UINT32 rc = CFW_SatResponse(c.type, 0, 1, c.input.empty() ? nullptr : const_cast<UINT8*>(c.input.data()),
                                              static_cast<UINT8>(c.input.size()), kUti, CFW_SIM_0);
            EXPECT_EQ(rc, c.rc);
            if (rc != 0) {
                EXPECT_EQ(cfw_test::Stack().size(), before);   // nothing sent
                continue;
            }
            EXPECT_LE(cfw_test::Stack().back().body[1] + 0u, 256u);
            // The confirmation has to match the request: type 70 and GET INPUT went out as
            // terminal responses, the other accepted rows as envelopes.
            Answer(c.type == 70 ? API_SIM_TERMINALRESPONSE_CNF
                   : c.type == CFW_SAT_GET_INPUT ? API_SIM_TERMINALRESPONSE_CNF : API_SIM_TERMINALENVELOPE_CNF, 0x90, 0x00);
        }
        // The last argument is the SIM; 2 names none that the toolkit serves. The other arguments
        // are those of a plain answer, so only the SIM can be the reason for the refusal.
        EXPECT_EQ(CFW_SatResponse(CFW_SAT_MORE_TIME, 0, 0, nullptr, 0, kUti, 2), ERR_CFW_INVALID_PARAMETER);
    });
}

// Mode 0 activates the toolkit in the stack and sends the terminal profile, and the card's status
// decides what follows. With 91 1D a first command is fetched and indicated to the requester. With
// 90 00 nothing is waiting, and the activation ends with an event of type 0xF0.
TEST_F(SatResponseTest, ActivationSendsTheProfileAndTakesTheFirstCommand) {
    Toolkit([] {
        ASSERT_EQ(CFW_SatActivation(0, kUti, CFW_SIM_0), 0u);
        EXPECT_EQ(SentCount(API_SIM_STKACTIVATE_REQ), 1u);
        EXPECT_EQ(LastSent(API_SIM_TERMINALPROFILE_REQ),
                  (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x23, 0x09, 0x09, 0x06,
                         0x03, 0x00, 0x0F}));
        Answer(API_SIM_TERMINALPROFILE_CNF, 0x91, 0x1D);
        EXPECT_EQ(Results(EV_CFW_SAT_ACTIVATION_RSP), (std::vector<Result>{{0, 0x91, 0}}));
        Fetch({0xD0, 0x1D, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82, 0x85, 0x04, 'M', 'e', 'n', 'u', 0x8F,
               0x07, 0x01, 'I', 't', 'e', 'm', ' ', '1', 0x8F, 0x03, 0x02, 'I', '2'});
        ASSERT_EQ(AppEvents(EV_CFW_SAT_CMDTYPE_IND).size(), 1u);
        // A card with nothing to do, and a mode that does not exist.
        ASSERT_EQ(CFW_SatActivation(0, kUti, CFW_SIM_0), 0u);
        Answer(API_SIM_TERMINALPROFILE_CNF, 0x90, 0x00);
        // The first activation's event is still in the list, so back() picks the second one's.
        EXPECT_EQ(Results(EV_CFW_SAT_ACTIVATION_RSP).back(), (Result{51, 0x90, 0xF0}));
        EXPECT_EQ(CFW_GetAoCount(CFW_SIM_SRV_ID, CFW_SIM_0), 0);
        EXPECT_EQ(CFW_SatActivation(3, kUti, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        ASSERT_EQ(CFW_SatActivation(2, kUti, CFW_SIM_0), 0u);
        // Mode 2 is answered at once: the event is there although the card has confirmed nothing.
        EXPECT_EQ(Results(EV_CFW_SAT_ACTIVATION_RSP).back(), (Result{0, 0, 0}));
    });
}

// SendRefreshSclMsg returns 0 whether or not there is a command to answer, so only the stack log
// tells the two cases apart. Once a REFRESH is stored, the response repeats its number 9, type
// 0x01 and qualifier 0x04 with result 0x00.
TEST_F(SatResponseTest, RefreshIsAnsweredForTheShell) {
    Toolkit([] {
        EXPECT_EQ(SendRefreshSclMsg(0, CFW_SIM_0), 0u);
        EXPECT_EQ(SentCount(API_SIM_TERMINALRESPONSE_REQ), 0u);   // nothing stored: nothing sent
        Fetch({0xD0, 0x09, 0x81, 0x03, 0x09, 0x01, 0x04, 0x82, 0x02, 0x81, 0x82});
        EXPECT_EQ(SendRefreshSclMsg(0, CFW_SIM_0), 0u);
        EXPECT_EQ(LastSent(API_SIM_TERMINALRESPONSE_REQ),
                  (Bytes{0x81, 0x03, 0x09, 0x01, 0x04, 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, 0x00}));
    });
}

}  // namespace
