// A card's start and its recovery over the scripted stack: the codes the power-on shell gets,
// the requests the card sees.
#include <gtest/gtest.h>

#include "cfw_events.h"
#include "cfw_shell.h"
#include "sim_script.h"

namespace {

using namespace sim_test;
using Codes = std::vector<UINT32>;

class SimInitTest : public cfw_test::CfwTest {
protected:
    // Takes the service through one complete start. The shell listener is in place before Drive
    // lets the card answer, so the status indications raised on the way are recorded in Shell().
    void Start(ScriptedCard& c)
    {
        cfw_test::PowerOn();
        ListenAsShell();
        c.Drive();
    }
};

// Searches from the newest event back, so a code reported more than once yields its latest
// parameter. The fallback 0xDEAD equals none of the values expected in these tests, so a missing
// indication fails the comparison.
UINT32 LastParam2(UINT32 code)
{
    for (auto it = Shell().rbegin(); it != Shell().rend(); ++it) {
        if (it->nEventId == EV_CFW_SIM_STATUS_IND && it->nParam1 == code) { return it->nParam2; }
    }
    return 0xDEAD;
}

TEST_F(SimInitTest, EachCardKindReportsItsPinStateAndOnlyTheGsmStartOpensTheSim)
{
    // In the codes, 21 comes first, then 20 for a disabled PIN or 2 for one that must be entered.
    // `opens` counts the API_SIM_OPEN_IND messages of that boot: one for the GSM card without a
    // PIN, none for the GSM card still waiting for its PIN or for a USIM.
    struct {
        const char* name;
        ScriptedCard card;
        Codes codes;
        UINT32 word;
        size_t opens;
        BOOL usim;
    } cases[] = {
        {"GSM, PIN disabled", GsmCard(false), {21, 20}, 0xA3A3, 1, FALSE},
        {"GSM, PIN enabled", GsmCard(true), {21, 2}, 0xA3A3, 0, FALSE},
        {"USIM, PIN enabled", UsimCard(true), {21, 2}, 0xA3A3, 0, TRUE},
        {"USIM, PIN disabled", UsimCard(false), {21, 20}, 0xA3A3, 0, TRUE},
        {"USIM answering 90 00 to the counter queries", UsimCard(false), {21, 20}, 0xA3A3, 0, TRUE},
    };
    // Index 4 is the last row, so this line depends on the order of the table. The changed query
    // answers must lead to the same result as the row before.
    cases[4].card.pin1Query = cases[4].card.pin2Query = Sw{};
    Run([&] {
        // The service is powered on once with this card; the cards of the table are then booted
        // one after another on the running service.
        ScriptedCard none = GsmCard();
        Start(none);
        for (auto& c : cases) {
            Shell().clear();
            const size_t opens = c.card.Sent(API_SIM_OPEN_IND).size();
            // The first row opens the SIM, so the state is put back to idle to give each boot the
            // same starting point.
            CFW_SetSimOCStatus(CFW_SIM_0, CFW_SIM_OC_IDLE);
            c.card.Boot();
            EXPECT_EQ(StatusCodes(), c.codes) << c.name;
            EXPECT_EQ(LastParam2(c.codes.back()), c.word) << c.name;
            EXPECT_EQ(c.card.Sent(API_SIM_OPEN_IND).size() - opens, c.opens) << c.name;
            EXPECT_EQ(CFW_GetSimType(CFW_SIM_0), c.usim) << c.name;
            // This reads 1 even in the rows where no API_SIM_OPEN_IND was sent, so it does not
            // prove that the message went out.
            EXPECT_EQ(CFW_GetSimOpenStatus(CFW_SIM_0), 1u) << c.name;
            ASSERT_NE(CFW_GetICCID(CFW_SIM_0), nullptr) << c.name;
            // An ICCID begins with 89, and its digits are stored with the two halves of each octet
            // swapped, hence 0x98.
            EXPECT_EQ(CFW_GetICCID(CFW_SIM_0)[0], 0x98) << c.name;
        }
    });
}

TEST_F(SimInitTest, ResetsAreTriedThreeTimes)
{
    // A reset succeeds when both parts of the answer are good: {2, 91 00} is retried for its
    // status words and {0, 90 00} for its first value. The failing row lists a single answer yet
    // expects three resets before code 17.
    struct {
        const char* name;
        std::deque<ResetAnswer> resets;
        Codes codes;
        size_t resetsSent;
    } cases[] = {
        {"91 00 twice, then 90 00", {{2, {0x91, 0x00}}, {2, {0x91, 0x00}}, {2, {0x90, 0x00}}}, {21, 20}, 3},
        {"three failures", {{0, {0x6F, 0x00}}}, {17}, 3},
        {"no card, then a card", {{0, {0x90, 0x00}}, {2, {0x90, 0x00}}}, {21, 20}, 2},
    };
    Run([&] {
        ScriptedCard none = GsmCard();
        Start(none);
        for (auto& c : cases) {
            ScriptedCard card = GsmCard();
            card.resets = c.resets;
            Shell().clear();
            const size_t before = card.Sent(API_SIM_RESET_REQ).size();
            card.Boot();
            EXPECT_EQ(StatusCodes(), c.codes) << c.name;
            EXPECT_EQ(card.Sent(API_SIM_RESET_REQ).size() - before, c.resetsSent) << c.name;
            // Giving up is reported with parameter 255 and leaves the SIM marked absent.
            if (c.codes.back() == 17) {
                EXPECT_EQ(LastParam2(17), 255u);
                EXPECT_EQ(CFW_GetSimStatus(CFW_SIM_0), CFW_SIM_ABSENT);
            }
        }
    });
}

TEST_F(SimInitTest, TheUsimApplicationIsFoundInEfDirOrTheCardRunsAsASim)
{
    // Both identifiers must be passed over: this one differs from shortAid at the fifth octet,
    // while shortAid has six octets, one below the minimum of seven.
    const Bytes other{0xA0, 0x00, 0x00, 0x00, 0x63, 0x50, 0x4B, 0x43, 0x53, 0x2D, 0x31, 0x35};
    const Bytes shortAid{0xA0, 0x00, 0x00, 0x00, 0x87, 0x10};
    // EF DIR records are read in turn until the USIM is found, so a match in record 3 costs three
    // reads and one application select. Without a match there is no select and the card is run as
    // a SIM.
    struct {
        const char* name;
        std::vector<Bytes> records;
        size_t reads;
        size_t selects;
        BOOL usim;
    } const cases[] = {
        {"USIM in record 3", {DirRecord(other), DirRecord(other), DirRecord(kUsimAid)}, 3, 1, TRUE},
        {"AID under 7 octets", {DirRecord(shortAid)}, 1, 0, FALSE},
        {"no application template", {Bytes(0x20, 0xFF)}, 1, 0, FALSE},
    };
    Run([&] {
        ScriptedCard none = GsmCard();
        Start(none);
        for (const auto& c : cases) {
            ScriptedCard card = UsimCard(true);
            // The file's size, record length and record count have to agree with the records
            // supplied: three records of 0x20 octets make 0x60.
            card.files[API_USIM_EF_DIR] =
                Records(UsimEf(static_cast<UINT16>(0x20 * c.records.size()), 0x20, static_cast<UINT8>(c.records.size())), c.records);
            const size_t reads = card.Sent(API_SIM_READRECORD_REQ).size();
            const size_t selects = card.Sent(API_SIM_SELECTAPPLICATION_REQ).size();
            const size_t dfs = card.Sent(API_SIM_DEDICFILESTATUS_REQ).size();
            Shell().clear();
            card.Boot();
            EXPECT_EQ(card.Sent(API_SIM_READRECORD_REQ).size() - reads, c.reads) << c.name;
            EXPECT_EQ(card.Sent(API_SIM_SELECTAPPLICATION_REQ).size() - selects, c.selects) << c.name;
            // The dedicated file status is asked for once in the fallback to a SIM and not at all
            // when the USIM was found.
            EXPECT_EQ(card.Sent(API_SIM_DEDICFILESTATUS_REQ).size() - dfs, c.usim ? 0u : 1u) << c.name;
            EXPECT_EQ(CFW_GetSimType(CFW_SIM_0), c.usim) << c.name;
            EXPECT_EQ(StatusCodes().back(), c.usim ? 2u : 20u) << c.name;
        }
    });
}

// Delivers a status error for SIM 0 as the stack would, with the error as the one octet of the
// body.
void StatusError(UINT8 error)
{
    cfw_test::FromStack(API_SIM_STATUSERROR_IND, CFW_SIM_0, {error});
}

// The outcome depends on timing: an error after a finished recovery starts a new one, while an
// error during a pending recovery means the card was removed.
TEST_F(SimInitTest, ACardFallingMuteIsResetAndASecondErrorMeansRemoved)
{
    ScriptedCard card = GsmCard();
    Run([&] {
        Start(card);
        ASSERT_EQ(StatusCodes(), (Codes{21, 20}));
        Shell().clear();
        // Closing without a recovery.
        StatusError(API_SIM_STATUSERROR_CLOSE);
        EXPECT_EQ(card.Sent(API_SIM_CLOSE_IND).size(), 1u);
        EXPECT_TRUE(Shell().empty());
        // A failure: the card is closed, reset and read again; the stack resumes its requests.
        CFW_SetSimOCStatus(CFW_SIM_0, CFW_SIM_OC_OPEN);
        const size_t resets = card.Sent(API_SIM_RESET_REQ).size();
        StatusError(1);
        // Checked before Drive, so the close and the reset are sent while the error itself is
        // handled. The two closes counted below include the one from the plain closing above.
        EXPECT_EQ(card.Sent(API_SIM_RESET_REQ).size(), resets + 1);
        EXPECT_EQ(card.Sent(API_SIM_CLOSE_IND).size(), 2u);
        card.Drive();
        EXPECT_EQ(StatusCodes(), (Codes{21, 20}));
        EXPECT_EQ(card.Sent(API_SIM_RETRY_REQ).size(), 1u);
        // A second failure before the reset is answered: the card is gone.
        Shell().clear();
        // Keeps the reset unanswered, so the first recovery is still pending when the second error
        // arrives.
        card.mute = [](const cfw_test::StackMsg& m) { return m.id == API_SIM_RESET_REQ; };
        StatusError(1);
        StatusError(1);
        EXPECT_EQ(StatusCodes(), (Codes{CFW_SIM_STATUS_REMOVED}));
        EXPECT_EQ(Shell().back().nType, 0xF0);
    });
}

TEST_F(SimInitTest, AUsimThatFellMuteGetsBackThePinItAccepted)
{
    ScriptedCard card = UsimCard(true);
    Run([&] {
        Start(card);
        ASSERT_EQ(StatusCodes(), (Codes{21, 2}));
        // Without a PIN kept the recovery reports the PIN state, as the start does.
        Shell().clear();
        StatusError(1);
        card.Drive();
        EXPECT_EQ(StatusCodes(), (Codes{21, 2}));
        // Once the user's PIN was accepted it is given back to the card after a reset.
        UINT8 pin[] = {'1', '2', '3', '4'};
        ASSERT_EQ(CFW_SimEnterAuthenticationEX(pin, 4, nullptr, 0, 1, 0x23, CFW_SIM_0), ERR_SUCCESS);
        card.Drive();
        Shell().clear();
        // Counted after the user's own entry, so a higher count later can come only from the PIN
        // being given back.
        const size_t verifies = card.Sent(API_SIM_VERIFYCHV_REQ).size();
        StatusError(1);
        card.Drive();
        EXPECT_EQ(StatusCodes(), (Codes{21})) << "no PIN request reaches the shell";
        const auto sent = card.Sent(API_SIM_VERIFYCHV_REQ);
        // Without this check the last verify could be the user's own, which carries the same PIN,
        // and the comparisons below would prove nothing.
        ASSERT_GT(sent.size(), verifies);
        const Bytes& last = sent.back().body;
        EXPECT_EQ(last[1], 1);
        // The PIN goes to the card in a field of eight octets filled up with 0xFF, so four digits
        // are followed by four fillers.
        EXPECT_EQ(Bytes(last.begin() + 2, last.begin() + 10), (Bytes{'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF}));
        bool shellHeard = false;
        for (const CFW_EV& ev : Shell()) { shellHeard = shellHeard || (ev.nEventId == EV_CFW_SIM_ENTER_AUTH_RSP && ev.nType == 0); }
        EXPECT_TRUE(shellHeard) << "the re-entry's result goes to the shell";
        EXPECT_EQ(CFW_SimChv(CFW_SIM_0)->nCHVAuthen, CFW_SIM_AUTH_PIN1READY);
    });
}

}  // namespace
