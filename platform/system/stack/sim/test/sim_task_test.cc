// The "Sim" task in the booted kernel, driving card models through the SIM interface driver,
// the slot settings and the interface model. Each scenario plays the stack interface task and
// MM by posting requests to mailbox 9 and reads what reached their mailboxes; the card's log
// and the interface's line show what went over the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "mm_test_sim_double.h"
#include "pmd_sim_double.h"
#include "sim/models/sim_if_model.h"
#include "sim_file_table.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "task_bench.h"
#include "sxs_task_cfg.h"

namespace {

using Bytes = std::vector<u8>;
using task_bench::Received;
constexpr u8 kMmMbx = 5;

struct Got : task_bench::Got {
    u8 Sw1() const { return At(0); }
};

void (*g_scenario)();

constexpr sxs_TaskCfg_t kTasks[] = {sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
                                    sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<kMmMbx>),
                                    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<SIM_API_MBX>)};

sim::SimCardDescription Card(unsigned supplies = 0x6, const char* adData = nullptr)
{
    sim::SimCardDescription d;
    std::string error;
    std::string json = sim::DefaultSimCardJson();
    if (adData != nullptr) {
        const std::string ad = R"("6FAD": {"data": "00 00 00 02")";
        json.replace(json.find(ad), ad.size(), std::string(R"("6FAD": {"data": ")") + adData + "\"");
    }
    EXPECT_TRUE(sim::ParseSimCardDescription(json, d, error)) << error;
    d.supplies = supplies;
    return d;
}

sim::Chip* g_chip;
sim::SimIfModel& Interface() { return g_chip->Model<sim::SimIfModel>(); }

// Boots the task with `cards` in slots 0 and 1 (none where absent) and runs `scenario`. Every
// request and answer block has been freed by whoever got it last at the end.
void RunSim(void (*scenario)(), std::vector<sim::SimCardDescription> cards)
{
    g_scenario = scenario;
    doubles::g_pmdSim = {};
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = [] { g_scenario(); }}, [&](sim::Chip& chip) {
        g_chip = &chip;
        for (unsigned slot = 0; slot < cards.size(); ++slot) { chip.Model<sim::SimIfModel>().Insert(slot, cards[slot]); }
    });
    g_chip = nullptr;
}

void Sleep(u32 ms) { task_bench::Sleep(ms); }

template <typename T>
void Send(u32 id, const T& body, u32 sim = 0)
{
    const u8* octets = reinterpret_cast<const u8*>(&body);
    sxr_Send(task_bench::NewMessage(id, sim, Bytes(octets, octets + sizeof body)), SIM_MBX, 0);
}

// The first message `id` of `sim` to arrive within `limitMs` of simulated time, taken out of
// what was received; id 0 when none came.
Got WaitFor(u32 id, u32 sim = 0, u32 limitMs = 60000)
{
    return {task_bench::WaitFor(task_bench::Message(id, sim), limitMs).value_or(task_bench::Got{})};
}

u8 Reset(u32 sim = 0, bool usim = false)
{
    Send(SIM_RESET_REQ, sim_ResetReq_t{SIM_API_MBX, static_cast<u8>(usim)}, sim);
    const Got cnf = WaitFor(SIM_RESET_CNF, sim);
    EXPECT_EQ(cnf.id, SIM_RESET_CNF);
    return cnf.id == SIM_RESET_CNF ? cnf.At(0) : 0xEE;
}

Got ReadBinary(u8 file, u8 nb, u32 sim = 0, u8 src = SIM_API_MBX)
{
    Send(SIM_READ_BINARY_REQ, sim_ReadBinaryReq_t{src, file, 0, nb}, sim);
    return WaitFor(SIM_READ_BINARY_CNF, sim);
}

void VerifyPin1(u32 sim = 0)
{
    Send(SIM_VERIFY_CHV_REQ, sim_VerifyCHVReq_t{SIM_API_MBX, 1, {'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF}}, sim);
    const Got cnf = WaitFor(SIM_VERIFY_CHV_CNF, sim);
    EXPECT_EQ(cnf.At(0), 0x90);
}

Bytes Data(const Got& cnf, size_t from, size_t n)
{
    if (cnf.body.size() < from + n) { return {}; }   // no answer came
    return Bytes(cnf.body.begin() + static_cast<long>(from), cnf.body.begin() + static_cast<long>(from + n));
}

// The commands the card answered, as header + status, for the look of the exchange.
struct Logged {
    Bytes header;
    u8 sw1, sw2;
};
std::vector<Logged> CardLog(unsigned slot = 0)
{
    std::vector<Logged> out;
    for (const auto& a : Interface().Card(slot)->Log()) { out.push_back({a.header, a.sw1, a.sw2}); }
    return out;
}

// Where the terminal sent `bytes` in a row on the line, and the card's echo right after.
bool LineHas(const Bytes& terminal, const Bytes& card)
{
    const auto& line = Interface().Line();
    for (size_t i = 0; i + terminal.size() + card.size() <= line.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < terminal.size() && match; ++k) { match = !line[i + k].fromCard && line[i + k].value == terminal[k]; }
        for (size_t k = 0; k < card.size() && match; ++k) {
            const auto& c = line[i + terminal.size() + k];
            match = c.fromCard && c.value == card[k];
        }
        if (match) { return true; }
    }
    return false;
}

// ---- Reset ----

TEST(SimTask, ACardIsStartedAtClassCThenBWhereItNeedsIt)
{
    struct Case {
        const char* what;
        bool inserted;
        unsigned supplies;
        u8 characteristics;            // the GSM directory's byte 14: b7 b6 b5 the technology
        u8 result;
        std::vector<int> classes;      // the slot's supply classes, off between: 2 C, 1 B
        sim::SimSupply last;
    } cases[] = {
        {"1.8 V card", true, 0x6, 0x31, SIM_RESET_FIRST_TRY, {2}, sim::SimSupply::ClassC},
        {"3 V card found at class C", true, 0x6, 0x11, SIM_RESET_FIRST_TRY, {2, 1}, sim::SimSupply::ClassB},
        {"silent at class C", true, 0x2, 0x31, SIM_RESET_FIRST_TRY, {2, 1}, sim::SimSupply::ClassB},
        {"no card", false, 0x6, 0x31, SIM_RESET_NO_CARD, {2, 1}, sim::SimSupply::Off},
    };
    static const Case* c;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        c = &each;
        std::vector<sim::SimCardDescription> cards;
        if (c->inserted) {
            cards.push_back(Card(c->supplies));
            cards.back().fileCharacteristics = c->characteristics;
        }
        RunSim([] {
            Send(SIM_RESET_REQ, sim_ResetReq_t{kMmMbx, 0});
            const Got cnf = WaitFor(SIM_RESET_CNF);
            ASSERT_EQ(cnf.mbx, SIM_API_MBX);   // whoever asks, the reset answer goes there
            EXPECT_EQ(cnf.At(0), c->result);
            std::vector<int> classes;
            for (const auto& set : doubles::g_pmdSim.classes) {
                if (set[0] != 3 && (classes.empty() || classes.back() != set[0])) { classes.push_back(set[0]); }
            }
            EXPECT_EQ(classes, c->classes);
            EXPECT_EQ(Interface().Supply(0), c->last);
            if (c->result == SIM_RESET_NO_CARD) {
                EXPECT_EQ(Data(cnf, 1, 2), (Bytes{0xFF, 0xFF}));
                return;
            }
            // The answer holds the first STATUS: DF GSM and the card's characteristics.
            EXPECT_EQ(Data(cnf, 1, 2), (Bytes{0x90, 0x00}));
            EXPECT_EQ(Data(cnf, 3 + 4, 2), (Bytes{0x7F, 0x20}));
            EXPECT_EQ(cnf.At(3 + 13), c->characteristics);
            // The card at the rate of its TA1, after the enhanced PPS was echoed.
            EXPECT_EQ(Interface().Card(0)->Rate(), (std::pair<std::uint16_t, std::uint8_t>{512, 8}));
            EXPECT_TRUE(LineHas({0xFF, 0x10, 0x94, 0x7B}, {0xFF, 0x10, 0x94, 0x7B}));
            EXPECT_EQ(ReadBinary(API_SIM_EF_AD, 4).At(0), 0x90);
        }, cards);
    }
}

// A card that answers its reset but no command: started once more (at the basic rate, without
// the PPS), then reported as a card that did not start.
TEST(SimTask, ACardThatFailsItsFirstStatusIsResetOnceMoreThenReported)
{
    sim::SimCardDescription card = Card();
    RunSim([] {
        Interface().Card(0)->MissHeaders(1000);
        Send(SIM_RESET_REQ, sim_ResetReq_t{SIM_API_MBX, 0});
        const Got cnf = WaitFor(SIM_RESET_CNF);
        EXPECT_EQ(Data(cnf, 0, 3), (Bytes{SIM_RESET_START_FAILED, 0xFF, 0xFF}));
        size_t ppsRequests = 0;
        const auto& line = Interface().Line();
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            ppsRequests += !line[i].fromCard && line[i].value == 0xFF && line[i + 1].value == 0x10;
        }
        EXPECT_EQ(ppsRequests, 1u);
        EXPECT_EQ(ReadBinary(API_SIM_EF_AD, 4).Sw1(), 0xFF);
    }, {card});
}

TEST(SimTask, RequestsBeforeAResetAreAnsweredAtOnceWithFFFF)
{
    RunSim([] {
        Got cnf = ReadBinary(API_SIM_EF_AD, 4, 0, kMmMbx);
        EXPECT_EQ(cnf.mbx, kMmMbx);
        EXPECT_EQ(Data(cnf, 0, 2), (Bytes{0xFF, 0xFF}));
        EXPECT_TRUE(Interface().Card(0)->Log().empty());
    }, {Card()});
}

// ---- Commands ----

// A READ BINARY of the wrong length: resent with the length the card tells, 6C xx on a UICC,
// 67 xx on a SIM.
TEST(SimTask, AWrongLengthIsResentWithTheLengthTheCardTells)
{
    static bool usim;
    for (bool each : {true, false}) {
        usim = each;
        SCOPED_TRACE(usim ? "UICC" : "SIM");
        RunSim([] {
            Send(SIM_RESET_REQ, sim_ResetReq_t{SIM_API_MBX, static_cast<u8>(usim)});
            const Got reset = WaitFor(SIM_RESET_CNF);
            ASSERT_EQ(reset.At(0), SIM_RESET_FIRST_TRY);
            EXPECT_EQ(reset.At(offsetof(sim_ResetCnf_t, UsimFlag)), usim ? 1 : 0);
            if (usim) {
                sim_SelectApplicationReq_t sel{SIM_API_MBX, {0xA0, 0x00, 0x00, 0x00, 0x87, 0x10, 0x02, 0xFF, 0x33, 0xFF, 0x01, 0x89, 0x06, 0x00, 0x00, 0xFF}, 16, 0};
                Send(SIM_SELECT_APPLICATION_REQ, sel);
                EXPECT_EQ(WaitFor(SIM_SELECT_APPLICATION_CNF).At(0), 0x90);
            }
            const size_t before = CardLog().size();
            const Got cnf = ReadBinary(usim ? API_USIM_EF_AD : API_SIM_EF_AD, 0x0A);
            EXPECT_EQ(Data(cnf, 0, 3), (Bytes{0x90, 0x00, static_cast<u8>(usim ? API_USIM_EF_AD : API_SIM_EF_AD)}));
            EXPECT_EQ(Data(cnf, 3, 4), (Bytes{0x00, 0x00, 0x00, 0x02}));
            std::vector<Logged> reads;
            for (const Logged& l : CardLog()) {
                if (l.header[1] == 0xB0) { reads.push_back(l); }
            }
            ASSERT_EQ(reads.size(), 2u) << before;
            EXPECT_EQ(reads[0].header[4], 0x0A);
            EXPECT_EQ(reads[0].sw1, usim ? 0x6C : 0x67);
            EXPECT_EQ(reads[0].sw2, 0x04);
            EXPECT_EQ(reads[1].header, (Bytes{static_cast<u8>(usim ? 0x00 : 0xA0), 0xB0, 0x00, 0x00, 0x04}));
        }, {Card()});
    }
}

TEST(SimTask, APendingProactiveCommandIsFetchedForTheToolkitAndHiddenFromMm)
{
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        Send(SIM_TOOL_KIT_REQ, sim_ToolKitReq_t{SIM_API_MBX, 1});
        sim_DataReq_t profile{SIM_API_MBX, 3, {0xFF, 0xFF, 0xFF}};
        Send(SIM_TERMINAL_PROFILE_REQ, profile);
        const Got cnf = WaitFor(SIM_TERMINAL_PROFILE_CNF);
        EXPECT_EQ(Data(cnf, 0, 2), (Bytes{0x91, 0x11}));
        const Got fetch = WaitFor(SIM_FETCH_IND);
        ASSERT_EQ(fetch.id, SIM_FETCH_IND);
        EXPECT_EQ(fetch.At(0) | fetch.At(1) << 8, 0x11);
        EXPECT_EQ(Data(fetch, 2, 17), sim::HexBytes("D00F8103012180820281028D0404486921"));
        // The fetched command is the toolkit's until its terminal response: the card announces
        // nothing more, and MM's read is answered 90 00.
        const Got mm = ReadBinary(API_SIM_EF_AD, 4, 0, kMmMbx);
        EXPECT_EQ(mm.mbx, kMmMbx);
        EXPECT_EQ(Data(mm, 0, 2), (Bytes{0x90, 0x00}));
        const std::vector<Logged> log = CardLog();
        const auto read = std::find_if(log.rbegin(), log.rend(), [](const Logged& l) { return l.header[1] == 0xB0; });
        ASSERT_NE(read, log.rend());
        EXPECT_EQ(read->sw1, 0x90);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const Logged& l) { return l.header[1] == 0x12; }), 1)
            << "one FETCH for one command";
    }, {Card()});
}

// A card that misses three headers in a row (the command and its two resends) leaves the
// request kept; 50 ms later a STATUS finds the card answering and the request is served.
TEST(SimTask, ASilentCardIsProbedAndTheKeptRequestServedAfterIt)
{
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        const size_t before = CardLog().size();
        Interface().Card(0)->MissHeaders(3);
        const Got cnf = ReadBinary(API_SIM_EF_AD, 4);
        EXPECT_EQ(Data(cnf, 0, 2), (Bytes{0x90, 0x00}));
        EXPECT_EQ(Data(cnf, 3, 4), (Bytes{0x00, 0x00, 0x00, 0x02}));
        const std::vector<Logged> log = CardLog();
        ASSERT_GT(log.size(), before);
        EXPECT_EQ(log[before].header[1], 0xF2);   // the probe came first
        EXPECT_EQ(log.back().header[1], 0xB0);
        EXPECT_TRUE(WaitFor(SIM_STATUS_ERROR_IND, 0, 0).id == 0);
    }, {Card()});
}

// A stop while a request waits for its probe: the requester gets its answer, not silence.
TEST(SimTask, AKeptRequestIsAnsweredWhenTheCardIsStopped)
{
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        Interface().Card(0)->MissHeaders(3);
        Send(SIM_READ_BINARY_REQ, sim_ReadBinaryReq_t{kMmMbx, API_SIM_EF_AD, 0, 4});
        Sleep(100);
        Send(SIM_STOP_REQ, u8{SIM_API_MBX});
        EXPECT_EQ(WaitFor(SIM_STATUS_ERROR_IND).At(0), 0);
        const Got cnf = WaitFor(SIM_READ_BINARY_CNF);
        EXPECT_EQ(cnf.mbx, kMmMbx);
        EXPECT_EQ(Data(cnf, 0, 2), (Bytes{0xFF, 0xFF}));
    }, {Card()});
}

TEST(SimTask, ACardRemovedMidCommandEndsInAnErrorToTheRequester)
{
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        Send(SIM_READ_BINARY_REQ, sim_ReadBinaryReq_t{kMmMbx, API_SIM_EF_AD, 0, 4});
        Sleep(1);
        Interface().Remove(0);
        const Got cnf = WaitFor(SIM_READ_BINARY_CNF);
        ASSERT_EQ(cnf.id, SIM_READ_BINARY_CNF);
        EXPECT_EQ(cnf.mbx, kMmMbx);
        EXPECT_EQ(Data(cnf, 0, 2), (Bytes{0xFF, 0xFF}));
        const Got lost = WaitFor(SIM_STATUS_ERROR_IND, 0, 0);
        EXPECT_EQ(lost.At(0), 1);
        // The STATUS probe went on the line after the silence.
        EXPECT_TRUE(LineHas({0xA0, 0xF2, 0x00, 0x00}, {}));
        // From now on requests are answered at once.
        EXPECT_EQ(ReadBinary(API_SIM_EF_AD, 4, 0, kMmMbx).Sw1(), 0xFF);
    }, {Card()});
}

TEST(SimTask, TheTwoSlotsAreServedEachWithItsOwnCard)
{
    RunSim([] {
        ASSERT_EQ(Reset(0), SIM_RESET_FIRST_TRY);
        ASSERT_EQ(Reset(1), SIM_RESET_FIRST_TRY);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(Data(ReadBinary(API_SIM_EF_AD, 4, 1), 0, 7), (Bytes{0x90, 0x00, API_SIM_EF_AD, 0x01, 0x02, 0x03, 0x04}));
            EXPECT_EQ(Data(ReadBinary(API_SIM_EF_AD, 4, 0), 0, 7), (Bytes{0x90, 0x00, API_SIM_EF_AD, 0x00, 0x00, 0x00, 0x02}));
        }
        // Slot 1's card started at B alone; slot 0's went C then B.
        EXPECT_EQ(Interface().Supply(1), sim::SimSupply::ClassB);
        // Taking slot 1's card leaves slot 0 working.
        Interface().Remove(1);
        EXPECT_EQ(ReadBinary(API_SIM_EF_AD, 4, 1).Sw1(), 0xFF);
        EXPECT_EQ(ReadBinary(API_SIM_EF_AD, 4, 0).Sw1(), 0x90);
    }, {Card(), Card(0x2, "01 02 03 04")});
}

// STATUS 50 s after the start, then at the period asked for, answering nobody while it succeeds.
TEST(SimTask, TheCardIsPolledWithStatusAtThePeriodAsked)
{
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        Send(SIM_POLL_REQ, sim_PollReq_t{SIM_API_MBX, 100});   // 10 s, from the next poll on
        const auto polls = [] {
            const std::vector<Logged> log = CardLog();
            return std::count_if(log.begin(), log.end(), [](const Logged& l) { return l.header[1] == 0xF2; });
        };
        const auto atStart = polls();
        for (auto [ms, expected] : {std::pair{49000u, 0}, {2000u, 1}, {10000u, 2}, {10000u, 3}}) {
            Sleep(ms);
            EXPECT_EQ(polls() - atStart, expected) << ms;
        }
        EXPECT_TRUE(Received().empty());
    }, {Card()});
}

// The periodic STATUS finds the card in another directory than the one the task selected last
// (a command passed through moved it): a test card is reported for a new start, an ordinary card
// is polled on.
TEST(SimTask, ATestCardFoundInAnotherDirectoryIsReportedForANewStart)
{
    for (const bool testSim : {true, false}) {
        static bool s_testSim;
        s_testSim = testSim;
        RunSim([] {
            mm_double::g_testSim[0] = s_testSim;
            ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
            Send(SIM_SEND_CMD_REQ, sim_SendCmdReq_t{SIM_API_MBX, 0, {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x7F, 0x10}});
            EXPECT_EQ(WaitFor(SIM_SEND_CMD_CNF).id, SIM_SEND_CMD_CNF);
            const Got error = WaitFor(SIM_STATUS_ERROR_IND, 0, 60000);
            const std::vector<Logged> log = CardLog();
            EXPECT_EQ(log.back().header[1], 0xF2);   // the STATUS that found it
            if (s_testSim) {
                EXPECT_EQ(error.id, SIM_STATUS_ERROR_IND);
                EXPECT_EQ(error.At(0), 1);
            } else {
                EXPECT_EQ(error.id, 0u);
            }
            EXPECT_TRUE(Received().empty());
            mm_double::Reset();
        }, {Card()});
    }
}

// A card switched off is not polled: its silence is no failure to report.
TEST(SimTask, ACardSwitchedOffIsNotPolled)
{
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        Send(SIM_POWER_OFF_REQ, u8{SIM_API_MBX});
        Sleep(60000);
        EXPECT_TRUE(Received().empty());
        EXPECT_EQ(Interface().Supply(0), sim::SimSupply::Off);
        EXPECT_EQ(ReadBinary(API_SIM_EF_AD, 4).Sw1(), 0xFF);
    }, {Card()});
}

// A slot switch that keeps failing is tried ten times, 200 ms apart; the request is answered
// FF FF and the other SIM is served as before.
TEST(SimTask, ASlotThatCannotBeSwitchedToAnswersFFFF)
{
    RunSim([] {
        ASSERT_EQ(Reset(0), SIM_RESET_FIRST_TRY);
        doubles::g_pmdSim.refuseSelect = true;
        doubles::g_pmdSim.selections.clear();
        const Got cnf = ReadBinary(API_SIM_EF_AD, 4, 1);
        EXPECT_EQ(Data(cnf, 0, 2), (Bytes{0xFF, 0xFF}));
        EXPECT_EQ(doubles::g_pmdSim.selections, std::vector<int>(10, 1));
        doubles::g_pmdSim.refuseSelect = false;
        EXPECT_EQ(ReadBinary(API_SIM_EF_AD, 4, 0).Sw1(), 0x90);
    }, {Card(), Card()});
}

// ---- Failures reported as they are ----

TEST(SimTask, AFailedReadOrUpdateCarriesTheCardsStatusAndNoMadeUpContents)
{
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        // No PIN verified: the GSM files behind PIN 1 refuse with 98 04.
        sim_UpdateBinaryReq_t update{SIM_API_MBX, API_SIM_EF_LOCI, 0, 11, {}};
        Send(SIM_UPDATE_BINARY_REQ, update);
        Got cnf = WaitFor(SIM_UPDATE_BINARY_CNF);
        EXPECT_EQ(Data(cnf, 0, 3), (Bytes{0x98, 0x04, API_SIM_EF_LOCI}));
        for (u8 file : {API_SIM_EF_LOCI, API_SIM_EF_SST, API_SIM_EF_ACC}) {
            SCOPED_TRACE(file);
            cnf = ReadBinary(file, 2);
            EXPECT_EQ(Data(cnf, 0, 3), (Bytes{0x98, 0x04, file}));
            EXPECT_EQ(Data(cnf, 3, 11), Bytes(11, 0));
        }
        // With the PIN the same update goes through.
        VerifyPin1();
        Send(SIM_UPDATE_BINARY_REQ, update);
        EXPECT_EQ(WaitFor(SIM_UPDATE_BINARY_CNF).Sw1(), 0x90);
    }, {Card()});
}

// A card without the GSM directory's service table and administrative data: their status and
// their contents are the card's answer, never bytes made up for a missing file.
TEST(SimTask, AMissingFileIsReportedAsMissing)
{
    sim::SimCardDescription card = Card();
    for (const char* fid : {"6F38", "6FAD"}) {
        auto& files = card.files;
        const auto gsm = std::find_if(files.begin(), files.end(), [](const sim::SimFile& f) { return f.fid == 0x7F20; });
        ASSERT_NE(gsm, files.end());
        const int dir = static_cast<int>(gsm - files.begin());
        const auto it = std::find_if(files.begin(), files.end(), [&](const sim::SimFile& f) {
            return f.parent == dir && f.fid == static_cast<std::uint16_t>(std::stoul(fid, nullptr, 16));
        });
        ASSERT_NE(it, files.end());
        it->fid = 0x6FFF;   // out of the table's reach
    }
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        VerifyPin1();
        Send(SIM_ELEM_FILE_STATUS_REQ, sim_FileReq_t{SIM_API_MBX, API_SIM_EF_SST});
        Got cnf = WaitFor(SIM_ELEM_FILE_STATUS_CNF);
        EXPECT_EQ(Data(cnf, 0, 3), (Bytes{0x94, 0x04, API_SIM_EF_SST}));
        EXPECT_EQ(Data(cnf, 3, 15), Bytes(15, 0));
        for (u8 file : {API_SIM_EF_SST, API_SIM_EF_AD}) {
            SCOPED_TRACE(file);
            cnf = ReadBinary(file, 3);
            EXPECT_EQ(Data(cnf, 0, 3), (Bytes{0x94, 0x04, file}));
            EXPECT_EQ(Data(cnf, 3, 9), Bytes(9, 0));
        }
    }, {card});
}

TEST(SimTask, BadRequestsAreRefusedWithoutReachingTheCard)
{
    RunSim([] {
        ASSERT_EQ(Reset(), SIM_RESET_FIRST_TRY);
        const size_t before = CardLog().size();
        // SIM index 2: there are two contexts; nothing is answered, the task goes on.
        Send(SIM_READ_BINARY_REQ, sim_ReadBinaryReq_t{SIM_API_MBX, API_SIM_EF_AD, 0, 4}, 2);
        // A timer's identifier posted as a message, a poll period of nothing: no effect.
        Send(SIM_STATUS_TIMER_EXP, u8{SIM_API_MBX});
        Send(SIM_POLL_REQ, sim_PollReq_t{SIM_API_MBX, 0});
        Sleep(100);
        EXPECT_TRUE(Received().empty());
        Send(SIM_UPDATE_BINARY_REQ, sim_UpdateBinaryReq_t{SIM_API_MBX, API_SIM_EF_AD, 0, 0, {}});
        EXPECT_EQ(Data(WaitFor(SIM_UPDATE_BINARY_CNF), 0, 2), (Bytes{0x67, 0x00}));
        Send(SIM_UPDATE_RECORD_REQ, sim_UpdateRecordReq_t{SIM_API_MBX, API_SIM_EF_ADN, 1, 4, 0, {}});
        EXPECT_EQ(Data(WaitFor(SIM_UPDATE_RECORD_CNF), 0, 2), (Bytes{0x67, 0x00}));
        Send(SIM_TERMINAL_PROFILE_REQ, sim_DataReq_t{SIM_API_MBX, 0, {}});
        EXPECT_EQ(Data(WaitFor(SIM_TERMINAL_PROFILE_CNF), 0, 2), (Bytes{0x67, 0x00}));
        Send(SIM_READ_BINARY_REQ, sim_ReadBinaryReq_t{SIM_API_MBX, SIM_FILE_ROW_QTY, 0, 4});
        EXPECT_EQ(Data(WaitFor(SIM_READ_BINARY_CNF), 0, 2), (Bytes{0x94, 0x04}));
        EXPECT_EQ(CardLog().size(), before);
        EXPECT_EQ(ReadBinary(API_SIM_EF_AD, 4).Sw1(), 0x90);
    }, {Card()});
}

}  // namespace
