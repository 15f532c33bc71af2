// Proactive commands fetched from the card reaching the framework task as the stack interface
// sends them: every type the toolkit parses or stores, coded as TS 31.124's expected sequences
// give them (cited by sequence), and fetches that are cut, overlong or of no known type.
#include <cstring>
#include <random>
#include <vector>

#include "cfw_events.h"
#include "cfw_sat.h"
#include "cfw_sim_core.h"
#include "sat_test_support.h"
#include "sim_script.h"

namespace {

using namespace sim_test;
using cfw_test::FrameworkBlocks;

using sat_test::Fetch;
using sat_test::FetchBody;

// The toolkit's events to the power-on shell: {id, p1, p2, type}.
struct SatEvent {
    // Copied by SatEvents from nEventId, nParam1, nParam2 and nType, in that order, which is also
    // the order of the braces in the expectations below.
    UINT32 id, p1, p2;
    UINT8 type;
    // Compares all four fields, so matching a whole vector also checks the number and order of the
    // events.
    bool operator==(const SatEvent&) const = default;
};
// Skips whatever else reached the shell. It reads the log without emptying it, so a test that
// wants the events of a single fetch clears Shell() first.
std::vector<SatEvent> SatEvents()
{
    std::vector<SatEvent> out;
    for (const CFW_EV& ev : Shell()) {
        if (ev.nEventId == EV_CFW_SAT_CMDTYPE_IND || ev.nEventId == EV_CFW_SAT_RESPONSE_RSP) {
            out.push_back({ev.nEventId, ev.nParam1, ev.nParam2, ev.nType});
        }
    }
    return out;
}
// GoogleTest finds this by name to print a mismatch. The type goes through int because an
// eight-bit value would be streamed as a character.
void PrintTo(const SatEvent& e, std::ostream* os) { *os << e.id << "(" << e.p1 << "," << e.p2 << "," << int{e.type} << ")"; }

// The terminal responses sent to the card, as their octets.
std::vector<Bytes> TerminalResponses()
{
    std::vector<Bytes> out;
    for (const cfw_test::StackMsg& m : cfw_test::Stack()) {
        if (m.id != API_SIM_TERMINALRESPONSE_REQ) { continue; }
        const auto* req = reinterpret_cast<const api_SimTerminalResponseReq_t*>(m.body.data());
        // Only the first NbByte octets belong to the response; the copy stays valid after a test
        // clears the stack log.
        out.emplace_back(req->TerminalRespData, req->TerminalRespData + req->NbByte);
    }
    return out;
}

// Uses EXPECT_EQ because the ASSERT_ macros return without a value and so do not compile in a
// function that returns a reference.
SIM_SAT_PARAM& Sat(CFW_SIM_ID sim = CFW_SIM_0)
{
    SIM_SAT_PARAM* sat = nullptr;
    EXPECT_EQ(CFW_CfgSimGetSatParam(&sat, sim), ERR_SUCCESS);
    return *sat;
}

class SatFetchTest : public cfw_test::CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        // The table is global and outlives a test. Zeroing it here lets a test read any non-zero
        // entry as written by its own fetches.
        std::memset(nCommondNum, 0, sizeof nCommondNum);
    }
    // Powers the framework on, listens as the shell and runs `body`, in the requester task.
    void Toolkit(const std::function<void()>& body)
    {
        // A failed ASSERT_ inside body leaves body only, not the test function around it.
        Run([&] {
            cfw_test::PowerOn();
            ListenAsShell();
            body();
        });
    }
};

// Later tests pick rows by index: 1 is MORE TIME, 12 DISPLAY TEXT and 16 SET UP MENU. A row
// inserted before these shifts them.
struct CommandCase {
    const char* what;
    Bytes cmd;
    // Only REFRESH expects its qualifier here, 4. DISPLAY TEXT with qualifier 0x80 and PROVIDE
    // LOCAL INFORMATION with 0x01 still expect 0.
    UINT32 p2;   // the indication's second parameter
};
// One command of every type the toolkit takes, each with its details and device identities.
const CommandCase kCommands[] = {
    {"REFRESH, qualifier 4 (UICC reset): 27.22.4.7.1 seq 1.4",
     {0xD0, 0x09, 0x81, 0x03, 0x01, 0x01, 0x04, 0x82, 0x02, 0x81, 0x82}, 4},
    {"MORE TIME: 27.22.4.4 seq 1.1", {0xD0, 0x09, 0x81, 0x03, 0x01, 0x02, 0x00, 0x82, 0x02, 0x81, 0x82}, 0},
    {"POLL INTERVAL 20 s: 27.22.4.6 seq 1.1",
     {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x03, 0x00, 0x82, 0x02, 0x81, 0x82, 0x84, 0x02, 0x01, 0x14}, 0},
    {"POLLING OFF: 27.22.4.7 seq 1.1", {0xD0, 0x09, 0x81, 0x03, 0x01, 0x04, 0x00, 0x82, 0x02, 0x81, 0x82}, 0},
    {"SET UP EVENT LIST, user activity: 27.22.4.16 seq 1.1",
     {0xD0, 0x0C, 0x81, 0x03, 0x01, 0x05, 0x00, 0x82, 0x02, 0x81, 0x82, 0x99, 0x01, 0x04}, 0},
    {"SET UP CALL: 27.22.4.13 seq 1.1",
     {0xD0, 0x1E, 0x81, 0x03, 0x01, 0x10, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x08, 'N', 'o', 't', ' ', 'b', 'u',
      's', 'y', 0x86, 0x09, 0x91, 0x10, 0x32, 0x04, 0x21, 0x43, 0x65, 0x1C, 0x2C}, 0},
    {"SEND SS: 27.22.4.11 seq 1.1",
     {0xD0, 0x29, 0x81, 0x03, 0x01, 0x11, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x0C, 'C', 'a', 'l', 'l', ' ', 'F',
      'o', 'r', 'w', 'a', 'r', 'd', 0x89, 0x10, 0x91, 0xAA, 0x12, 0x0A, 0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43,
      0x65, 0x87, 0xA9, 0x01, 0xFB}, 0},
    {"SEND USSD, 7-bit *#31#", {0xD0, 0x14, 0x81, 0x03, 0x01, 0x12, 0x00, 0x82, 0x02, 0x81, 0x83, 0x8A, 0x06, 0x0F,
                                0xAA, 0x98, 0x6C, 0x36, 0x02, 0x05, 0x01, 'U'}, 0},
    {"SEND SHORT MESSAGE: 27.22.4.10 seq 1.1",
     {0xD0, 0x37, 0x81, 0x03, 0x01, 0x13, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x07, 'S', 'e', 'n', 'd', ' ', 'S',
      'M', 0x86, 0x09, 0x91, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xF8, 0x8B, 0x18, 0x01, 0x00, 0x09, 0x91,
      0x10, 0x32, 0x54, 0x76, 0xF8, 0x40, 0xF4, 0x0C, 'T', 'e', 's', 't', ' ', 'M', 'e', 's', 's', 'a', 'g', 'e'}, 0},
    {"SEND DTMF: 27.22.4.24 seq 1.1",
     {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x14, 0x00, 0x82, 0x02, 0x81, 0x83, 0xAC, 0x02, 0xC1, 0xF2}, 0},
    {"LAUNCH BROWSER, default URL: 27.22.4.26 seq 1.1",
     {0xD0, 0x18, 0x81, 0x03, 0x01, 0x15, 0x00, 0x82, 0x02, 0x81, 0x82, 0x31, 0x00, 0x05, 0x0B, 'D', 'e', 'f',
      'a', 'u', 'l', 't', ' ', 'U', 'R', 'L'}, 0},
    {"PLAY TONE: 27.22.4.5 seq 1.1",
     {0xD0, 0x1B, 0x81, 0x03, 0x01, 0x20, 0x00, 0x82, 0x02, 0x81, 0x03, 0x85, 0x09, 'D', 'i', 'a', 'l', ' ', 'T',
      'o', 'n', 'e', 0x8E, 0x01, 0x01, 0x84, 0x02, 0x01, 0x05}, 0},
    {"DISPLAY TEXT: 27.22.4.1 seq 1.1",
     {0xD0, 0x1A, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02, 0x8D, 0x0F, 0x04, 'T', 'o', 'o', 'l', 'k',
      'i', 't', ' ', 'T', 'e', 's', 't', ' ', '1'}, 0},
    {"GET INKEY: 27.22.4.2 seq 1.1",
     {0xD0, 0x15, 0x81, 0x03, 0x01, 0x22, 0x00, 0x82, 0x02, 0x81, 0x82, 0x8D, 0x0A, 0x04, 'E', 'n', 't', 'e', 'r',
      ' ', '"', '+', '"'}, 0},
    {"GET INPUT: 27.22.4.3 seq 1.1",
     {0xD0, 0x1B, 0x81, 0x03, 0x01, 0x23, 0x00, 0x82, 0x02, 0x81, 0x82, 0x8D, 0x0C, 0x04, 'E', 'n', 't', 'e', 'r',
      ' ', '1', '2', '3', '4', '5', 0x91, 0x02, 0x05, 0x05}, 0},
    {"SELECT ITEM: 27.22.4.9 seq 1.1 (two items)",
     {0xD0, 0x1D, 0x81, 0x03, 0x01, 0x24, 0x00, 0x82, 0x02, 0x81, 0x82, 0x85, 0x04, 'S', 'e', 'l', 'c', 0x8F,
      0x07, 0x01, 'I', 't', 'e', 'm', ' ', '1', 0x8F, 0x03, 0x02, 'I', '2'}, 0},
    {"SET UP MENU: 27.22.4.8 seq 1.1 (two items)",
     {0xD0, 0x1D, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82, 0x85, 0x04, 'M', 'e', 'n', 'u', 0x8F,
      0x07, 0x01, 'I', 't', 'e', 'm', ' ', '1', 0x8F, 0x03, 0x02, 'I', '2'}, 0},
    {"PROVIDE LOCAL INFORMATION, IMEI: 27.22.4.15 seq 1.2",
     {0xD0, 0x09, 0x81, 0x03, 0x01, 0x26, 0x01, 0x82, 0x02, 0x81, 0x82}, 0},
    {"TIMER MANAGEMENT: 27.22.4.28 seq 1.1",
     {0xD0, 0x11, 0x81, 0x03, 0x01, 0x27, 0x00, 0x82, 0x02, 0x81, 0x82, 0xA4, 0x01, 0x01, 0xA5, 0x03, 0x00, 0x50, 0x00}, 0},
    {"POWER ON CARD", {0xD0, 0x09, 0x81, 0x03, 0x01, 0x31, 0x00, 0x82, 0x02, 0x81, 0x82}, 0},
    {"POWER OFF CARD", {0xD0, 0x09, 0x81, 0x03, 0x01, 0x32, 0x00, 0x82, 0x02, 0x81, 0x82}, 0},
    {"GET READER STATUS", {0xD0, 0x09, 0x81, 0x03, 0x01, 0x33, 0x00, 0x82, 0x02, 0x81, 0x82}, 0},
    {"GET CHANNEL STATUS", {0xD0, 0x09, 0x81, 0x03, 0x01, 0x44, 0x00, 0x82, 0x02, 0x81, 0x82}, 0},
};

// Feeds the rows one after another into the same powered-on framework, so each command must also
// replace what the one before it left behind.
TEST_F(SatFetchTest, EveryCommandIsStoredAndIndicated) {
    Toolkit([] {
        for (const CommandCase& c : kCommands) {
            SCOPED_TRACE(c.what);
            Shell().clear();
            Fetch(c.cmd);
            // Fixed offsets: D0, a one-octet length, then the command details 81 03, number, type,
            // qualifier. A row with the 0x81 length form would shift them by one.
            const UINT8 type = c.cmd[5], qualifier = c.cmd[6];
            ASSERT_EQ(SatEvents(), (std::vector<SatEvent>{{EV_CFW_SAT_CMDTYPE_IND, type, c.p2, 0}}));
            // The menu has a slot of its own, and every other type shares pSatComData. Both
            // records begin with the base part read here.
            const auto* record = static_cast<const CFW_SAT_BASE_RSP*>(
                type == CFW_SAT_SETUP_MENU ? Sat().pSetupMenu : Sat().pSatComData);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->nComID, type);
            EXPECT_EQ(record->nComQualifier, qualifier);
            EXPECT_EQ(Sat().nCurCmd, type);
            // Rows are indexed by type - 1, columns by SIM. The entry is the command number from
            // the details, 1 in each row, and not a count of commands.
            EXPECT_EQ(nCommondNum[type - 1][CFW_SIM_0], 1);
        }
        // The stack log is not cleared in the loop, so this covers all the rows: taking a command
        // sends no terminal response by itself.
        EXPECT_TRUE(TerminalResponses().empty());
        // POLL INTERVAL asked the stack for 200 tenths of a second.
        const auto polls = [] {
            std::vector<UINT32> d;
            for (const auto& m : cfw_test::Stack()) {
                if (m.id == API_SIM_POLL_REQ) { d.push_back(reinterpret_cast<const api_SimPollReq_t*>(m.body.data())->Duration); }
            }
            return d;
        }();
        // The row's duration object 84 02 01 14 means unit 1, seconds, times 0x14 = 20. Comparing
        // the whole list also shows that no other row, POLLING OFF included, sent a poll request.
        EXPECT_EQ(polls, (std::vector<UINT32>{200}));
    });
}

TEST_F(SatFetchTest, CommandDetailsAreKeptAsTheCardSentThem) {
    Toolkit([] {
        // Details and identities without the comprehension bit, and the two-octet length form:
        // a DISPLAY TEXT of 130 octets on SIM 1.
        Bytes cmd{0xD0, 0x81, 0x8F, 0x01, 0x03, 0x07, 0x21, 0x81, 0x02, 0x02, 0x81, 0x02, 0x8D, 0x81, 0x83, 0x04};
        // The 16 octets above plus 130 of text make 146, so the outer length is 0x8F = 143 after
        // the three octets of tag and length. The text object's 0x83 = 131 counts the coding octet
        // 04 as well.
        cmd.resize(cmd.size() + 0x82, 'x');
        Fetch(cmd, CFW_SIM_1);
        EXPECT_EQ(SatEvents(), (std::vector<SatEvent>{{EV_CFW_SAT_CMDTYPE_IND, 0x21, 0, 0}}));
        // Tag, length, number, type and qualifier, with the tag still 0x01 and not raised to 0x81.
        EXPECT_EQ(Bytes(CommandDetails[CFW_SIM_1], CommandDetails[CFW_SIM_1] + 5), (Bytes{0x01, 0x03, 0x07, 0x21, 0x81}));
        EXPECT_EQ(DeviceIdentities[CFW_SIM_1][0], 0x02);
        // The details carry command number 7, which tells a stored number apart from a counter
        // that would stand at 1.
        EXPECT_EQ(nCommondNum[0x21 - 1][CFW_SIM_1], 7);
        // The coding octet is not part of the text: 131 - 1 = 130.
        EXPECT_EQ(static_cast<const CFW_SAT_DTEXT_RSP*>(Sat(CFW_SIM_1).pSatComData)->nTextLen, 0x82);
        EXPECT_EQ(Sat(CFW_SIM_0).pSatComData, nullptr);   // the other SIM's state is untouched
    });
}

struct RefusalCase {
    const char* what;
    Bytes cmd;
    // With -2, an 11-octet command is announced as 9 octets, two fewer than its own length field
    // needs.
    int lengthDelta;      // Length of the fetch against the command's size
    UINT8 result;         // of the terminal response; 0: none can be sent
};
// The first four rows fail on the outer tag, on the length, or on the minimum of 9 octets: 5 of
// command details and 4 of device identities. They expect no response. The other four fail in a
// later object and expect a response that quotes the type and qualifier.
const RefusalCase kRefusals[] = {
    {"not a proactive command (D1)", {0xD1, 0x09, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02}, 0, 0},
    {"its length past the octets fetched", {0xD0, 0x0C, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02}, 0, 0},
    {"a fetch shorter than its command", {0xD0, 0x09, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02}, -2, 0},
    {"no device identities (L < 9)", {0xD0, 0x05, 0x81, 0x03, 0x01, 0x21, 0x80}, 0, 0},
    {"device identities of length 3",
     {0xD0, 0x0A, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x03, 0x81, 0x02, 0x00}, 0, CFW_SAT_RESULT_DATA_NOT_UNDERSTOOD},
    {"DISPLAY TEXT without its text",
     {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02, 0x9E, 0x02, 0x00, 0x01}, 0, CFW_SAT_RESULT_VALUES_MISSING},
    {"a text running past the command",
     {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02, 0x8D, 0x05, 0x04, 'A'}, 0, CFW_SAT_RESULT_DATA_NOT_UNDERSTOOD},
    {"POLL INTERVAL in a reserved unit",
     {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x03, 0x00, 0x82, 0x02, 0x81, 0x82, 0x84, 0x02, 0x03, 0x14}, 0, CFW_SAT_RESULT_DATA_NOT_UNDERSTOOD},
};

// Each refusal is followed by a good command, which shows that a refused fetch does not block the
// toolkit.
TEST_F(SatFetchTest, RefusedCommandsAreAnsweredAndTheNextIsTaken) {
    Toolkit([] {
        for (const RefusalCase& c : kRefusals) {
            SCOPED_TRACE(c.what);
            Shell().clear();
            // Cleared for each row, so that the response count and the poll check below concern
            // this fetch alone.
            cfw_test::Stack().clear();
            // Built by hand because Length has to differ from the command's size in one row.
            cfw_test::FromStack(API_SIM_FETCH_IND, CFW_SIM_0,
                                FetchBody(c.cmd, static_cast<UINT16>(static_cast<int>(c.cmd.size()) + c.lengthDelta)));
            // The shell sees the same event for every row; the reason for the refusal appears only
            // in the terminal response.
            EXPECT_EQ(SatEvents(), (std::vector<SatEvent>{{EV_CFW_SAT_RESPONSE_RSP, 21, 0, 0xF0}}));
            const std::vector<Bytes> responses = TerminalResponses();
            if (c.result == 0) {
                EXPECT_TRUE(responses.empty());
            } else {
                // Must stop here on a mismatch, since responses[0] is read next.
                ASSERT_EQ(responses.size(), 1u);
                // Command details are echoed with number 1, which every row therefore has to use.
                // The device identities run from terminal (82) to card (81), the reverse of the
                // command's direction, and the result object 83 01 closes the response.
                const Bytes expected{0x81, 0x03, 0x01, c.cmd[5], c.cmd[6], 0x82, 0x02, 0x82, 0x81, 0x83, 0x01, c.result};
                EXPECT_EQ(responses[0], expected);
            }
            // This matters most for the POLL INTERVAL row: its reserved unit must be caught before
            // any request goes to the stack.
            EXPECT_TRUE([] {
                for (const auto& m : cfw_test::Stack()) {
                    if (m.id == API_SIM_POLL_REQ) { return false; }   // polling stays as it was
                }
                return true;
            }());
            Fetch(kCommands[1].cmd);   // MORE TIME
            // Looks at the last event because the refusal is still in the log before it.
            EXPECT_EQ(SatEvents().back().id, EV_CFW_SAT_CMDTYPE_IND);
        }
    });
}

// The table is indexed by type - 1, so type 0x00 would land before its start, and 0x45 is one past
// the highest type in kCommands. Such commands are still stored and indicated.
TEST_F(SatFetchTest, TypesWithoutARowKeepTheTableIntact) {
    Toolkit([] {
        for (UINT8 type : {0x00, 0x45, 0xC8, 0xFF}) {
            SCOPED_TRACE(int{type});
            Shell().clear();
            // Command number 9 is non-zero, so a stray write into the table would show in the
            // check after the loop.
            Fetch({0xD0, 0x09, 0x81, 0x03, 0x09, type, 0x00, 0x82, 0x02, 0x81, 0x82});
            EXPECT_EQ(SatEvents(), (std::vector<SatEvent>{{EV_CFW_SAT_CMDTYPE_IND, type, 0, 0}}));
            EXPECT_EQ(static_cast<const CFW_SAT_BASE_RSP*>(Sat().pSatComData)->nComID, type);
        }
        for (const auto& row : nCommondNum) {
            // Both SIMs' columns are tested at once; SetUp zeroed them, so any set bit came from
            // these fetches.
            EXPECT_EQ(row[0] | row[1], 0);
        }
    });
}

// Has to stay below kCommands: objects of one source file are initialised in order of definition,
// and this one copies from the table.
const Bytes kMenu = kCommands[16].cmd;

TEST_F(SatFetchTest, MenusReplaceEachOtherAndAMalformedOneDropsTheMenu) {
    Toolkit([] {
        // Taken after power-on, so only the blocks held for toolkit records make a difference.
        const UINT32 before = FrameworkBlocks();
        Fetch(kMenu);
        void* first = Sat().pSetupMenu;
        ASSERT_NE(first, nullptr);
        Fetch(kMenu);
        // Not compared with the first pointer, because an allocator may hand out the same address
        // again; the block count below shows the replacement.
        EXPECT_NE(Sat().pSetupMenu, nullptr);
        EXPECT_EQ(FrameworkBlocks(), before + 1);   // the first menu was released
        Fetch(kCommands[12].cmd);                   // DISPLAY TEXT: a slot of its own
        EXPECT_EQ(FrameworkBlocks(), before + 2);
        // A SET UP MENU with the title "Me" and no items. Its lengths are right (0x0D = 9 + 4), so
        // it is refused for the missing items.
        Fetch({0xD0, 0x0D, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82, 0x85, 0x02, 'M', 'e'});
        EXPECT_EQ(Sat().pSetupMenu, nullptr);
        EXPECT_NE(Sat().pSatComData, nullptr);      // the other record stays
        // Down from two to one: the old menu is released although no new one takes its place.
        EXPECT_EQ(FrameworkBlocks(), before + 1);
        EXPECT_EQ(SatEvents().back(), (SatEvent{EV_CFW_SAT_RESPONSE_RSP, 21, 0, 0xF0}));
    });
}

// SEND SHORT MESSAGE with the given qualifier and TPDU (the destination +1234, no validity).
Bytes SendSm(UINT8 qualifier, const Bytes& tpdu)
{
    // The outer length stays 0 until the TPDU is in. For eight characters the TPDU is 17 octets
    // (0x11) and the command 30, so cmd[1] becomes 28.
    Bytes cmd{0xD0, 0x00, 0x81, 0x03, 0x01, 0x13, qualifier, 0x82, 0x02, 0x81, 0x83, 0x8B, static_cast<UINT8>(tpdu.size())};
    cmd.insert(cmd.end(), tpdu.begin(), tpdu.end());
    cmd[1] = static_cast<UINT8>(cmd.size() - 2);
    return cmd;
}
Bytes Tpdu(UINT8 dcs, UINT8 udl, const Bytes& text)
{
    // Submit type, message reference, address length 4, address type 91, digits 21 43 with swapped
    // nibbles, protocol 00, then coding and user data length. The length is passed apart from the
    // text so that a case can make the two disagree.
    Bytes t{0x01, 0x00, 0x04, 0x91, 0x21, 0x43, 0x00, dcs, udl};
    t.insert(t.end(), text.begin(), text.end());
    return t;
}

TEST_F(SatFetchTest, ShortMessagesArePackedOnlyWhenTheCardAsksAndTheyFit) {
    const Bytes eight{'T', 'e', 's', 't', ' ', 'S', 'M', 'S'};
    Bytes high = eight;
    // Replaces the last letter of "Test" with a value that needs bit 7 and so does not fit a
    // septet.
    high[3] = 0xE4;
    // "Test SMS" in septets (TS 23.038 6.1.2.1.1).
    Bytes packed{0x01, 0x00, 0x04, 0x91, 0x21, 0x43, 0x00, 0x00, 0x08, 0xD4, 0xF2, 0x9C, 0x0E, 0x9A, 0x36, 0xA7};
    struct Case { const char* what; UINT8 qualifier; Bytes tpdu; Bytes after; };
    // Rows two to five each change one thing against the first: the coding, one character, the
    // qualifier or the user data length. Each is enough to leave the TPDU as it was sent.
    const Case cases[] = {
        {"default alphabet, packing asked", 1, Tpdu(0x00, 8, eight), packed},
        {"8-bit data", 1, Tpdu(0x04, 8, eight), Tpdu(0x04, 8, eight)},
        {"a character with bit 7", 1, Tpdu(0x00, 8, high), Tpdu(0x00, 8, high)},
        {"no packing asked", 0, Tpdu(0x00, 8, eight), Tpdu(0x00, 8, eight)},
        {"TP-UDL past the TPDU", 1, Tpdu(0x00, 9, eight), Tpdu(0x00, 9, eight)},
        {"TP-UDL above 160", 1, Tpdu(0x00, 161, Bytes(161, 'a')), Tpdu(0x00, 161, Bytes(161, 'a'))},
    };
    Toolkit([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fetch(SendSm(c.qualifier, c.tpdu));
            const auto* sms = static_cast<const CFW_SAT_SMS_RSP*>(Sat().pSatComData);
            ASSERT_NE(sms, nullptr);
            // Packing shortens the stored TPDU from 17 to 16 octets, while its length field stays
            // 8 because it counts septets. The first octet is 'T' 0x54 with the low bit of 'e'
            // 0x65 on top: 0xD4.
            EXPECT_EQ(Bytes(sms->pPDUStr, sms->pPDUStr + sms->nPDULen), c.after);
        }
    });
}

// Calls the packer directly, without the framework. Five characters are 35 bits and take 5 octets;
// eight are 56 bits and take exactly 7.
TEST(SatPacking, SeptetsAsTs23038PacksThem) {
    struct Case { Bytes text; Bytes octets; };
    const Case cases[] = {
        {{}, {}},
        {{'A'}, {0x41}},
        {{'h', 'e', 'l', 'l', 'o'}, {0xE8, 0x32, 0x9B, 0xFD, 0x06}},
        {{'1', '2', '3', '4', '5', '6', '7', '8'}, {0x31, 0xD9, 0x8C, 0x56, 0xB3, 0xDD, 0x70}},
    };
    for (const Case& c : cases) {
        UINT8 out[16];
        // A non-zero fill exposes output bits that are merged into old memory instead of set: the
        // last octet of "hello" must be 0x06, with its spare bits clear.
        std::memset(out, 0xA5, sizeof out);
        ASSERT_EQ(packGSM7bit(out, c.text.data(), static_cast<UINT8>(c.text.size())), c.octets.size());
        EXPECT_EQ(Bytes(out, out + c.octets.size()), c.octets);
    }
}

TEST_F(SatFetchTest, RandomFetchesEndInAnIndicationOrARefusal) {
    // Seeded: commands of every type 0-255 whose objects are cut, overlong or random, some in
    // the 0x81 length form. Each ends in one toolkit event; nothing leaks but the two records.
    Toolkit([] {
        // The fixed seed repeats the same fetches in every run, so an index printed by a failure
        // can be reproduced.
        std::mt19937 rng(51);
        const UINT32 before = FrameworkBlocks();
        // 600 rounds pass through the types 0 to 255 twice and then through 0 to 87 once more.
        for (int i = 0; i < 600; ++i) {
            const UINT8 type = static_cast<UINT8>(i % 256);
            Bytes objects(rng() % 60);
            for (UINT8& b : objects) { b = static_cast<UINT8>(rng()); }
            // Now and then a plausible object first: a known tag with a length near the truth.
            if (!objects.empty() && rng() % 2 == 0) {
                static constexpr UINT8 kTags[] = {0x85, 0x86, 0x8B, 0x8D, 0x8F, 0x92, 0x84, 0x99, 0xA4, 0x89, 0x8A, 0xAC, 0x31};
                objects[0] = kTags[rng() % std::size(kTags)];
                // One less than the true length, the true length or one more: 10 octets give 7, 8
                // or 9. With just 2 octets, one less wraps round to 0xFF.
                if (objects.size() > 1) { objects[1] = static_cast<UINT8>(objects.size() - 2 + static_cast<int>(rng() % 3) - 1); }
            }
            Bytes cmd{0xD0, 0x00, 0x81, 0x03, 0x01, type, static_cast<UINT8>(rng() % 5), 0x82, 0x02, 0x81, 0x82};
            cmd.insert(cmd.end(), objects.begin(), objects.end());
            // At most 11 + 59 - 2 = 68, so the outer length is true and fits one octet; only the
            // objects inside are damaged.
            cmd[1] = static_cast<UINT8>(cmd.size() - 2);
            Shell().clear();
            Fetch(cmd);
            // Neither silence nor a second event passes; the index names the round that failed.
            ASSERT_EQ(SatEvents().size(), 1u) << i;
        }
        // An upper bound and not an exact count, because a refused command may leave a slot empty
        // at the end.
        EXPECT_LE(FrameworkBlocks(), before + 2);
    });
}

}  // namespace
