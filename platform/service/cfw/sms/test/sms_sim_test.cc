// Short messages and SMS parameters on the card, through the framework's SIM service, the real
// stack interface and "Sim" tasks, the SIM driver and the card model (a USIM without PIN): free
// records found by search, erasing by status, listing through the records-status image,
// parameter sets and the two patches, and the arguments refused before anything starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sms.h"
#include "cfw_sms_sim.h"
#include "cfw_sim_core.h"
#include "sim_file_table.h"
#include "cos.h"
#include "sim/models/sim_if_model.h"
#include "sim_stack_run.h"
#include "sms_params.h"

namespace {

// Drives the framework's SIM message calls against a simulated chip holding a modelled card, then
// checks both the events the application received and the octets left on the card. A card test
// edits `card` first, because Run inserts it before starting the chip; results are read back
// through Card().Description(). Within a body each call only starts a procedure, so Await has to
// see its event before the next step relies on the outcome. Two groups need no card: one checks
// arguments refused by the call itself, the other works on the records-status image directly.
constexpr UINT16 kUti = 0x31;

// An event as the application received it.
struct Ev {
    // p1 depends on the event: a record number, a count, an error code when type is 0xF0, or the
    // address of a heap copy the receiver has to release with CSW_Free.
    UINT32 id, p1, p2;
    UINT8 type;
};

class SmsSimTest : public ::testing::Test {
protected:
    sim::Board board;
    // The chip is built on the board, so `board` has to stay declared before it.
    sim::Chip chip{board};
    sim::SimCardDescription card;

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim::ParseSimCardDescription(sim::DefaultSimCardJson(), card, error)) << error;
        // Run waits for CFW_SIM_AUTH_PIN1DISABLE after power-on, the code of a card whose PIN is
        // off.
        card.chv1.enabled = false;
    }
    // The USIM's file `fid`.
    sim::SimFile& Ef(sim::SimCardDescription& d, std::uint16_t fid)
    {
        for (auto& f : d.files) {
            // The same file id can exist under another directory, so only a file whose parent is
            // an application directory counts. The test for a parent of 0 or more comes first
            // because the parent is used as an index.
            if (f.fid == fid && f.parent >= 0 && d.files[f.parent].kind == sim::SimFile::Kind::Adf) { return f; }
        }
        ADD_FAILURE() << "no file " << std::hex << fid;
        // A reference has to be returned even when nothing matched; the failure is already
        // recorded, and the test goes on with the first file.
        return d.files[0];
    }
    // EF SMS with the given status bytes, one record each: a used record marked with its number
    // in octet 1, a free one 0x00 then 0xFF.
    void Messages(std::initializer_list<UINT8> statuses)
    {
        sim::SimFile& f = Ef(card, 0x6F3C);
        // The number of statuses sets the number of records on the card. For {0x01, 0x00, 0x00}
        // record 1 begins 01 01 and records 2 and 3 begin 00 FF.
        f.data.assign(statuses.size() * SMS_SIM_RECORD_SIZE, 0xFF);
        size_t i = 0;
        for (UINT8 s : statuses) {
            f.data[i * SMS_SIM_RECORD_SIZE] = s;
            if (s != 0) { f.data[i * SMS_SIM_RECORD_SIZE + 1] = static_cast<UINT8>(i + 1); }
            ++i;
        }
    }
    // Only of use once Run has inserted the card, so a test calls it inside a body or after Run.
    sim::SimCard& Card() { return *chip.Model<sim::SimIfModel>().Card(0); }
    UINT8 StatusOnCard(size_t record) {
        // Record numbers start at 1, so record 2 begins one record size into the data.
        return Ef(Card().Description(), 0x6F3C).data[(record - 1) * SMS_SIM_RECORD_SIZE];
    }

    // Runs `body` once the card is up; the events the application received, in order.
    std::vector<Ev> Run(const std::function<void()>& body)
    {
        chip.Model<sim::SimIfModel>().Insert(0, card);
        std::vector<Ev> out;
        sms_test::ForgetFiles();
        const sim::RunResult r = sim_stack::Run(chip, [&] {
            // The NV record and its write-back task before the framework starts writing it.
            sms_test::BringUpSettings();
            sim_stack::PowerOnAsShell();
            // On a timeout this leaves the lambda, so the body does not run against a card that is
            // not ready.
            ASSERT_TRUE(sim_stack::WaitForCode(CFW_SIM_AUTH_PIN1DISABLE));
            body();
        });
        EXPECT_NE(r.reason, sim::StopReason::Breakpoint) << r.message;
        for (const COS_EVENT& e : sim_stack::App()) {
            // Await leaves out the same events. The two filters have to agree, or the counts
            // waited for would not match the events returned.
            if (e.nEventId == EV_CFW_CB_SIM_READ_RSP) { continue; }   // the cell-broadcast files, read at power-on
            out.push_back({e.nEventId, e.nParam1, e.nParam2, static_cast<UINT8>(e.nParam3 >> 8)});
        }
        return out;
    }
};

// Waits until the application has received `n` events.
void Await(size_t n)
{
    // The count runs from the start of the event list, not from this call: Await(3) waits for the
    // third event in all, not for three more.
    ASSERT_TRUE(sim_stack::WaitUntil([n] {
        const auto& app = sim_stack::App();
        return static_cast<size_t>(std::count_if(app.begin(), app.end(), [](const COS_EVENT& e) {
                   return e.nEventId != EV_CFW_CB_SIM_READ_RSP;
               })) >= n;
    }));
}

// The SMS start's count makes a new records-status image; the SIM service's procedures run one
// at a time, so what is asked next waits for it.
void Count() { ASSERT_EQ(CFW_SimSmsInit(CFW_SIM_0), ERR_SUCCESS); }

std::vector<UINT8> Record(UINT8 status, UINT8 marker)
{
    std::vector<UINT8> r(SMS_SIM_RECORD_SIZE, 0xFF);
    r[0] = status;
    r[1] = marker;
    return r;
}

TEST_F(SmsSimTest, WritesWithoutIndexFillTheFreeRecordsAndTellWhenTheSimIsFull)
{
    Messages({0x01, 0x00, 0x00});
    const auto ev = Run([&] {
        for (UINT8 marker = 0xA1; marker <= 0xA3; ++marker) {
            // The marker tells the three records apart on the card afterwards; the status is the
            // framework's 1, not the card's coding.
            auto r = Record(1, marker);   // unread
            // Index 0 asks for the first free record. Each write is awaited, so the next search
            // already finds the record before it taken.
            ASSERT_EQ(CFW_SimWriteMessage(SMS_SIM_LOCATION, 0, r.data(), SMS_SIM_RECORD_SIZE, kUti, CFW_SIM_0),
                      ERR_SUCCESS);
            Await(marker - 0xA0);
        }
    });
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].id, EV_CFW_SIM_WRITE_MESSAGE_RSP);
    // p1 is the record chosen and p2 turns 1 when that write took the last free record: record 2
    // with 0, then record 3 with 1.
    EXPECT_EQ((std::vector<UINT32>{ev[0].p1, ev[0].p2, ev[1].p1, ev[1].p2}), (std::vector<UINT32>{2, 0, 3, 1}));
    EXPECT_EQ(ev[2].type, 0xF0);
    EXPECT_EQ(ev[2].p1, SMS_SIM_ERR_FULL);
    EXPECT_EQ(StatusOnCard(2), 0x03) << "unread is stored as 03";
    // The second marker is in record 3, so the refused third write has overwritten nothing.
    EXPECT_EQ(Ef(Card().Description(), 0x6F3C).data[2 * SMS_SIM_RECORD_SIZE + 1], 0xA2);
}

TEST_F(SmsSimTest, ErasingByStatusErasesOnlyTheRecordsOfThatStatus)
{
    std::vector<UINT8> statuses(20, 0x01);
    // Indexes count from 0, so the unread records are 3 and 7, and record 11 is the free one.
    statuses[2] = statuses[6] = 0x03;
    statuses[10] = 0x00;
    sim::SimFile& f = Ef(card, 0x6F3C);
    f.data.assign(20 * SMS_SIM_RECORD_SIZE, 0x55);
    for (size_t i = 0; i < 20; ++i) { f.data[i * SMS_SIM_RECORD_SIZE] = statuses[i]; }
    const auto ev = Run([&] {
        // Number 0 selects by status, here 1 for unread; the second call gives number 20 and
        // erases that record although it is a read one.
        ASSERT_EQ(CFW_SimDeleteMessage(SMS_SIM_LOCATION, 0, 1, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(1);
        ASSERT_EQ(CFW_SimDeleteMessage(SMS_SIM_LOCATION, 20, 0, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(2);
    });
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].id, EV_CFW_SIM_DELETE_MESSAGE_RSP);
    // Erasing by status reports how many records went in p1 and 1 in p2; erasing by number reports
    // 0 in both.
    EXPECT_EQ((std::vector<UINT32>{ev[0].p1, ev[0].p2, ev[0].type}), (std::vector<UINT32>{2, 1, 0}));
    EXPECT_EQ((std::vector<UINT32>{ev[1].p1, ev[1].p2, ev[1].type}), (std::vector<UINT32>{0, 0, 0}));
    const auto& data = Ef(Card().Description(), 0x6F3C).data;
    for (size_t r : {3, 7, 20}) {
        EXPECT_EQ(data[(r - 1) * SMS_SIM_RECORD_SIZE], 0x00) << r;
        // Octet 175 is the last of the record, so the erase has to fill the whole record with 0xFF
        // and not just clear the status.
        EXPECT_EQ(data[(r - 1) * SMS_SIM_RECORD_SIZE + 175], 0xFF) << r;
    }
    EXPECT_EQ(data[SMS_SIM_RECORD_SIZE + 1], 0x55) << "a read record is kept";
}

TEST_F(SmsSimTest, ListsWalkTheImageByStatusCountAndStart)
{
    Messages({0x05, 0x01, 0x0D, 0x15, 0x00, 0x1D, 0x03});
    struct Case {
        UINT8 status;
        UINT16 count, start;
        std::vector<UINT32> records;
    };
    // Record numbers follow from the statuses above: sent are 1 (05), 3 (0D), 4 (15) and 6 (1D),
    // read is 2, free is 5 and unread is 7. The start index is included, so starting at 4 still
    // gives record 4.
    const Case kCases[] = {
        {8, 10, 0, {1, 3, 4, 6}},   // every sent message, whatever its status report
        {8, 2, 0, {1, 3}},          // the count ends the list early
        {8, 10, 4, {4, 6}},         // from the start index
        {16, 10, 0, {3}},           // sent, report not stored
        {1, 0, 0, {7}},             // count 0: the first only
        {4, 10, 0, {}},             // none unsent: the end marker alone
    };
    std::vector<std::vector<Ev>> lists;
    Run([&] {
        Count();
        for (const Case& c : kCases) {
            // Without this the end marker of the case before would satisfy the wait below at once.
            sim_stack::App().clear();
            ASSERT_EQ(CFW_SimListMessage(SMS_SIM_LOCATION, c.status, c.count, c.start, kUti, CFW_SIM_0), ERR_SUCCESS);
            // The number of events differs per case, so the wait is for the end marker and not for
            // a count.
            ASSERT_TRUE(sim_stack::WaitUntil([] {
                return !sim_stack::App().empty() && sim_stack::App().back().nParam2 == SMS_SIM_LIST_END;
            }));
            std::vector<Ev> l;
            // Events are collected here because the next case clears them; what Run returns would
            // hold the last case alone.
            for (const COS_EVENT& e : sim_stack::App()) {
                if (e.nEventId != EV_CFW_CB_SIM_READ_RSP) { l.push_back({e.nEventId, e.nParam1, e.nParam2, 0}); }
            }
            lists.push_back(l);
        }
    });
    ASSERT_EQ(lists.size(), std::size(kCases));
    for (size_t i = 0; i < lists.size(); ++i) {
        std::vector<UINT32> records;
        // The last event is the end marker and carries no record. Writing k + 1 on the left keeps
        // an empty list from wrapping the unsigned size.
        for (size_t k = 0; k + 1 < lists[i].size(); ++k) {
            records.push_back(lists[i][k].p2);
            const auto* copy = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(lists[i][k].p1));
            // Messages put each used record's number in octet 1, so the copy is shown to come from
            // the record reported in p2.
            EXPECT_EQ(copy[1], lists[i][k].p2) << "the record's own content";
            CSW_Free(const_cast<UINT8*>(copy));
        }
        EXPECT_EQ(records, kCases[i].records) << "case " << i;
        EXPECT_EQ(lists[i].back().p1, 0u);
        EXPECT_EQ(lists[i].back().id, EV_CFW_SIM_LIST_MESSAGE_RSP);
    }
    // The total counts free records too, while 05, 0D, 15 and 1D all count as sent whatever their
    // report status.
    EXPECT_EQ(gSimSMSRecordsImage[0].nTotal, 7u);
    EXPECT_EQ(gSimSMSRecordsImage[0].nSent, 4u);
    EXPECT_EQ(gSimSMSRecordsImage[0].nUnRead, 1u);
}

TEST_F(SmsSimTest, ParameterSetsAreReadAndOnlyTheSelectedFieldsWritten)
{
    sim::SimFile& smsp = Ef(card, 0x6F42);
    const std::vector<UINT8> first = smsp.data;
    // The octets come from the separate copy because a vector must not be given its own range to
    // insert; growing it could leave the iterators dangling.
    smsp.data.insert(smsp.data.end(), first.begin(), first.end());   // two records of 40 octets
    CFW_SIM_SMS_PARAMETERS set{};
    std::memset(set.nSMSCInfo, 0x11, sizeof set.nSMSCInfo);
    set.nPID = 0x22;
    set.nVP = 0x33;
    set.nFlag = 1;   // the service-centre address only
    CFW_SIM_SMS_PARAMETERS three[3] = {set, set, set};
    const auto ev = Run([&] {
        // 255 asks only how many sets the card holds: p2 is 2 and p1 carries no address. Index 0
        // below reads all sets into one array.
        ASSERT_EQ(CFW_SimGetSmsParameters(255, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(1);
        ASSERT_EQ(CFW_SimGetSmsParameters(0, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(2);
        // One set for record 2. The last call offers three sets with index 0, more than the two
        // records can take.
        ASSERT_EQ(CFW_SimSetSmsParameters(&set, 1, 2, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(3);
        ASSERT_EQ(CFW_SimSetSmsParameters(three, 3, 0, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(4);
    });
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ((std::vector<UINT32>{ev[0].id, ev[0].p1, ev[0].p2}),
              (std::vector<UINT32>{EV_CFW_SIM_GET_SMS_PARAMETERS_RSP, 0, 2}));
    // Has to stop the test when fewer sets came back, since sets[1] is read next.
    ASSERT_EQ(ev[1].p2, 2u);
    auto* sets = reinterpret_cast<CFW_SIM_SMS_PARAMETERS*>(static_cast<uintptr_t>(ev[1].p1));
    EXPECT_EQ(std::vector<UINT8>(sets[1].nSMSCInfo, sets[1].nSMSCInfo + 12),
              sim::HexBytes("07 91 44 77 58 10 06 50 FF FF FF FF"));
    EXPECT_EQ((std::vector<UINT8>{sets[1].nPID, sets[1].nDCS, sets[1].nVP}), (std::vector<UINT8>{0x00, 0x00, 0xAA}));
    CSW_Free(sets);
    EXPECT_EQ((std::vector<UINT32>{ev[2].id, ev[2].p1, ev[2].type}),
              (std::vector<UINT32>{EV_CFW_SIM_SET_SMS_PARAMETERS_RSP, 0, 0}));
    std::vector<UINT8> expected = first;
    // A record ends with the service centre in 12 octets, then PID, DCS and VP in one each. The
    // centre therefore starts at 40 - 15 = 25, and the 0x22 and 0x33 of the set must not show up
    // at octets 37 and 39.
    std::memset(expected.data() + 40 - 15, 0x11, 12);
    const auto& data = Ef(Card().Description(), 0x6F42).data;
    EXPECT_EQ(std::vector<UINT8>(data.begin() + 40, data.end()), expected);
    EXPECT_EQ(std::vector<UINT8>(data.begin(), data.begin() + 40), first) << "record 1 untouched";
    EXPECT_EQ(ev[3].type, 0xF0) << "three sets for two records: nothing written";
    EXPECT_EQ(ev[3].p1, SMS_SIM_ERR_TOO_MANY);
}

TEST_F(SmsSimTest, PatchesRewriteRecordOneAndClearTheLocation)
{
    Messages({0x07, 0x00});
    sim::SimFile& loci = Ef(card, 0x6F7E);
    loci.data = sim::HexBytes("12 34 56 78 00 F1 10 00 01 AB 00");
    const auto ev = Run([&] {
        ASSERT_EQ(CFW_SimPatch(kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(1);
        ASSERT_EQ(CFW_SimPatchEX(API_USIM_EF_LOCI, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(2);
        ASSERT_EQ(CFW_SimReadMessage(SMS_SIM_LOCATION, 1, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(3);
    });
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ((std::vector<UINT32>{ev[0].id, ev[0].type, ev[1].id, ev[1].type}),
              (std::vector<UINT32>{EV_CFW_SIM_PATCH_RSP, 0, EV_CFW_SIM_PATCHEX_RSP, 0}));
    // The first nine octets, temporary identity and location area, become FF; the tenth, AB, is
    // kept, and the status octet goes from 00 to 01.
    EXPECT_EQ(Ef(Card().Description(), 0x6F7E).data, sim::HexBytes("FF FF FF FF FF FF FF FF FF AB 01"));
    bool rewritten = false;
    for (const auto& apdu : Card().Log()) {
        // The patch leaves the record's content as it was, so only the command log can prove the
        // write: 0xDC is UPDATE RECORD and its first parameter is the record number, here 1.
        rewritten = rewritten || (apdu.header.size() > 2 && apdu.header[1] == 0xDC && apdu.header[2] == 1);
    }
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(ev[2].id, EV_CFW_SIM_READ_MESSAGE_RSP);
    auto* copy = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(ev[2].p1));
    EXPECT_EQ((std::vector<UINT8>{copy[0], copy[1], copy[2]}), (std::vector<UINT8>{0x07, 0x01, 0xFF}));
    CSW_Free(copy);
}

// Card contents the procedures cannot use end in an error: EF SMSP records too short for a set,
// and erasing every record stops at the file's end with the count of records erased.
TEST_F(SmsSimTest, ShortParameterRecordsAreRefusedAndErasingEverythingStopsAtTheEnd)
{
    Messages({0x01, 0x07, 0x00});
    sim::SimFile& smsp = Ef(card, 0x6F42);
    // The fixed fields of a set take 28 octets, so a record of 20 cannot hold one; the 40 octets
    // below make two such records.
    smsp.recordLength = 20;
    smsp.data.assign(40, 0xFF);
    const auto ev = Run([&] {
        // The call itself succeeds, as the record length is only found out from the card; the
        // error arrives as an event.
        ASSERT_EQ(CFW_SimGetSmsParameters(1, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(1);
        ASSERT_EQ(CFW_SimDeleteMessage(SMS_SIM_LOCATION, 0, 0x80, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(2);
    });
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ((std::vector<UINT32>{ev[0].p1, ev[0].type}), (std::vector<UINT32>{SMS_SIM_ERR_BAD_SMSP, 0xF0}));
    // Record 3 was free already and is still counted, so p1 is 3 for a card with two messages.
    EXPECT_EQ((std::vector<UINT32>{ev[1].p1, ev[1].p2, ev[1].type}), (std::vector<UINT32>{3, 1, 0}));
    for (size_t r = 1; r <= 3; ++r) { EXPECT_EQ(StatusOnCard(r), 0x00) << r; }
}

// The service's start counts the card by status and keeps the counts as storage 2.
TEST_F(SmsSimTest, TheServiceStartKeepsTheCardsCounts)
{
    Messages({0x01, 0x03, 0x03, 0x05, 0x1D, 0x07, 0x00, 0x42});
    CFW_SMS_STORAGE_INFO info{};
    const auto ev = Run([&] {
        ASSERT_EQ(CFW_SmsMoInit(kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(1);
        ASSERT_EQ(CFW_CfgGetSmsStorageInfo(&info, 2, CFW_SIM_0), ERR_SUCCESS);
    });
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ((std::vector<UINT32>{ev[0].id, ev[0].p2, ev[0].type}),
              (std::vector<UINT32>{EV_CFW_SRV_STATUS_IND, 0, 16}));
    // The free record counts in the total alone, and 0x42 is counted as unknown and not as used: 1
    // read, 2 unread, 2 sent and 1 unsent make the 6 used of 8.
    EXPECT_EQ((std::vector<UINT16>{info.usedSlot, info.totalSlot, info.readRecords, info.unReadRecords,
                                   info.sentRecords, info.unsentRecords, info.unknownRecords, info.storageId}),
              (std::vector<UINT16>{6, 8, 1, 2, 2, 1, 1, 2}));
    // The same start also fills the image, so no separate Count() is needed before a list.
    EXPECT_EQ(gSimSMSRecordsImage[0].nUnRead, 2u);
}

// A parameter set saved with the copy flag reaches the card; one the card refuses (record 3 of a
// one-record EF SMSP) is reported refused and stays in the NV record.
TEST_F(SmsSimTest, SavedParameterSetsReachTheCardOrAreReportedRefused)
{
    CFW_SMS_PARAMETER set{};
    std::memset(set.nNumber, 0x22, sizeof set.nNumber);
    set.nSaveToSimFlag = 1;
    CFW_SMS_PARAMETER before{}, kept0{}, kept3{};
    const auto ev = Run([&] {
        // Taken before anything is saved, to show that the 0x22 found at index 3 later came from
        // the refused set.
        ASSERT_EQ(CFW_CfgGetSmsParam(&before, 3, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_EQ(CFW_CfgSetSmsParam(&set, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(1);
        // The same set goes out again with only the index changed; the first call used index 0
        // from the zeroed structure.
        set.nIndex = 3;
        ASSERT_EQ(CFW_CfgSetSmsParam(&set, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(2);
        ASSERT_EQ(CFW_CfgGetSmsParam(&kept0, 0, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_EQ(CFW_CfgGetSmsParam(&kept3, 3, CFW_SIM_0), ERR_SUCCESS);
    });
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ((std::vector<UINT32>{ev[0].id, ev[0].p1, ev[0].type}),
              (std::vector<UINT32>{EV_CFW_SMS_SET_PARAM_RSP, 0, 0}));
    const auto& record = Ef(Card().Description(), 0x6F42).data;
    // Octets 25 to 36 of the 40-octet record are the service centre.
    EXPECT_EQ(std::vector<UINT8>(record.begin() + 25, record.begin() + 37), std::vector<UINT8>(12, 0x22));
    EXPECT_EQ(kept0.nNumber[0], 0x22);
    EXPECT_EQ(ev[1].type, 0xF0);
    EXPECT_NE(before.nNumber[0], 0x22);
    EXPECT_EQ(kept3.nNumber[0], 0x22) << "the refused set stays in the module";
}

// A card whose EF SMSP cannot be updated refuses the set: the set the caller gave stays in the NV
// record, where messages take their service centre from, and the refusal is reported with the
// card's error.
TEST_F(SmsSimTest, ASetAWriteProtectedCardRefusesStaysInTheModuleAndTheRefusalIsReported)
{
    Ef(card, 0x6F42).update = sim::SimAccess::Never;
    CFW_SMS_PARAMETER set{};
    const std::vector<UINT8> centre = {0x07, 0x91, 0x94, 0x71, 0x10, 0x32, 0x54, 0xF6};
    std::copy(centre.begin(), centre.end(), set.nNumber);
    set.nSaveToSimFlag = 1;
    CFW_SMS_PARAMETER kept{};
    std::vector<UINT8> onCardBefore;
    const auto ev = Run([&] {
        // Read inside the body because the card is there only after Run has inserted it.
        onCardBefore = Ef(Card().Description(), 0x6F42).data;
        ASSERT_EQ(CFW_CfgSetSmsParam(&set, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(1);
        ASSERT_EQ(CFW_CfgGetSmsParam(&kept, 0, CFW_SIM_0), ERR_SUCCESS);
    });
    // One event in all: the refusal is the only answer, with no success reported for the part kept
    // in the module.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].id, EV_CFW_SMS_SET_PARAM_RSP);
    EXPECT_EQ(ev[0].type, 0xF0);
    EXPECT_NE(ev[0].p1, 0u) << "the card's error";
    EXPECT_EQ(std::vector<UINT8>(kept.nNumber, kept.nNumber + centre.size()), centre);
    EXPECT_EQ(Ef(Card().Description(), 0x6F42).data, onCardBefore) << "the card kept its own";
}

TEST(SmsSimArguments, RequestsOutsideTheirRangeAreRefusedBeforeStarting)
{
    // These calls answer by return value before any procedure starts, so the test needs neither
    // chip nor card.
    UINT8 r[SMS_SIM_RECORD_SIZE] = {1};
    CFW_SIM_SMS_PARAMETERS set{};
    EXPECT_EQ(CFW_SimReadMessage(1, 1, kUti, CFW_SIM_0), SMS_SIM_ERR_ARGUMENT);
    // A record number has to fit one octet, so 256 is the first value refused.
    EXPECT_EQ(CFW_SimReadMessage(SMS_SIM_LOCATION, 256, kUti, CFW_SIM_0), SMS_SIM_ERR_ARGUMENT);
    EXPECT_EQ(CFW_SimWriteMessage(SMS_SIM_LOCATION, 256, r, SMS_SIM_RECORD_SIZE, kUti, CFW_SIM_0),
              SMS_SIM_ERR_ARGUMENT);
    // One octet short of a full record; a write takes whole records only.
    EXPECT_EQ(CFW_SimWriteMessage(SMS_SIM_LOCATION, 1, r, 175, kUti, CFW_SIM_0), SMS_SIM_ERR_ARGUMENT);
    EXPECT_EQ(r[0], 1) << "a refused write leaves the caller's status";
    EXPECT_EQ(CFW_SimDeleteMessage(SMS_SIM_LOCATION, 256, 0, kUti, CFW_SIM_0), SMS_SIM_ERR_ARGUMENT);
    EXPECT_EQ(CFW_SimListMessage(1, 1, 1, 0, kUti, CFW_SIM_0), SMS_SIM_ERR_ARGUMENT);
    EXPECT_EQ(CFW_SimSetSmsParameters(&set, 0, 0, kUti, CFW_SIM_0), SMS_SIM_ERR_ARGUMENT);
    // A SIM outside 0 and 1 gets the framework's own parameter error, not the SMS one.
    EXPECT_EQ(CFW_SimGetSmsTotalNum(kUti, static_cast<CFW_SIM_ID>(2)), ERR_CFW_INVALID_PARAMETER);
}

// The image's counters follow every change, and its walk finds each kind of status.
TEST(SmsSimImage, CountersFollowChangesAndWalksMatchTheirStatus)
{
    ASSERT_TRUE(cfw_initSimSMSRecordsImage(6, CFW_SIM_1));
    EXPECT_FALSE(cfw_initSimSMSRecordsImage(6, static_cast<CFW_SIM_ID>(2)));
    const UINT8 statuses[] = {1, 3, 5, 7, 29, 0};
    // Records 1 to 6 become read, unread, sent, unsent, sent with a report status (29 is 0x1D),
    // and free.
    for (UINT32 i = 0; i < 6; ++i) { ASSERT_TRUE(cfw_setSimSMSImage(i + 1, statuses[i], CFW_SIM_1)); }
    EXPECT_FALSE(cfw_setSimSMSImage(7, 1, CFW_SIM_1)) << "past the records";
    EXPECT_FALSE(cfw_setSimSMSImage(1, 2, CFW_SIM_1)) << "not a status byte";
    // The old status has to leave its counter as the new one enters: unread falls from 1 to 0 and
    // read rises from 1 to 2.
    ASSERT_TRUE(cfw_setSimSMSImage(2, 1, CFW_SIM_1));   // unread read
    // A reference, so the checks after the second initialisation below see the new state.
    const SimSMSRecordsInfo& image = gSimSMSRecordsImage[1];
    EXPECT_EQ((std::vector<UINT16>{image.nRead, image.nUnRead, image.nSent, image.nUnSent}),
              (std::vector<UINT16>{2, 0, 2, 1}));
    const struct {
        UINT8 search;
        std::vector<UINT16> records;
    } kWalks[] = {{0xF5, {3, 5}}, {0xFF, {1, 2, 3, 4, 5}}, {0, {6}}, {7, {4}}};
    // 0xF5 finds sent messages whatever their report status, 0xFF every used record, 0 the free
    // ones, and 7 just that status.
    for (const auto& w : kWalks) {
        ASSERT_TRUE(cfw_initSimSMSSeek(w.search, CFW_SIM_1));
        std::vector<UINT16> found;
        // Record numbers start at 1, which leaves 0 to mean that the walk is over.
        for (UINT16 r; (r = cfw_seekSimSMSNextRecord(CFW_SIM_1)) != 0;) { found.push_back(r); }
        EXPECT_EQ(found, w.records) << int(w.search);
    }
    // Initialising again also zeroes the counters, so the statuses set above no longer count.
    ASSERT_TRUE(cfw_initSimSMSRecordsImage(300, CFW_SIM_1));
    EXPECT_EQ(image.nTotal, SMS_SIM_MAX_RECORDS) << "records past 255 cannot be addressed";
    EXPECT_EQ(image.nRead, 0u);
}

}  // namespace

// Stored-message procedures on the card: a list of the unread messages, one marked read in
// place, one deleted by number and the unsent ones by status, each through the SIM service.
TEST_F(SmsSimTest, StoredMessagesAreListedMarkedReadAndDeletedOnTheCard)
{
    // "Test" from +33600000000 behind the service centre +447785016005.
    const std::vector<UINT8> deliver = sms_test::FromHex("07914477581006500" "40b913306000000f000007101911172758004d4f29c0e");
    sim::SimFile& f = Ef(card, 0x6F3C);
    const UINT8 statuses[] = {0x03, 0x01, 0x03, 0x07, 0x00};
    f.data.assign(sizeof statuses * SMS_SIM_RECORD_SIZE, 0xFF);
    for (size_t i = 0; i < sizeof statuses; ++i) {
        f.data[i * SMS_SIM_RECORD_SIZE] = statuses[i];
        // A free record keeps its FF filling; the others all hold the same message and differ only
        // in status.
        if (statuses[i] != 0) { std::copy(deliver.begin(), deliver.end(), f.data.begin() + i * SMS_SIM_RECORD_SIZE + 1); }
    }
    std::vector<UINT16> listed;
    std::string text;
    CFW_SMS_STORAGE_INFO info{};
    const auto ev = Run([&] {
        ASSERT_EQ(CFW_CfgSetSmsFormat(1, CFW_SIM_0), 0u);
        ASSERT_EQ(CFW_SmsMoInit(kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(1);
        CFW_SMS_LIST unread{5, 1, 2, 1, 1, 1};
        ASSERT_EQ(CFW_SmsListMessages(&unread, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(2);
        const COS_EVENT& result = sim_stack::App().back();
        ASSERT_EQ(result.nEventId, EV_CFW_SMS_LIST_MESSAGE_RSP);
        // The result is an array of 32-bit words: the number of nodes first, then the address of
        // each node.
        auto* entries = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(result.nParam1));
        ASSERT_NE(entries, nullptr);
        for (UINT32 i = 1; i <= entries[0]; ++i) {
            // For a node from a list this field holds the record number, hence the 1 and 3
            // expected below.
            listed.push_back(reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(entries[i]))->nConcatCurrentIndex);
        }
        CFW_SMS_NODE* node = nullptr;
        // The node index counts from 0, so 0 is the node at entries[1].
        ASSERT_EQ(CFW_SmsGetMessageNode(entries, 0, &node, CFW_SIM_0), 0u);
        const auto* rec = static_cast<const CFW_SMS_TXT_DELIVERED_NO_HRD_INFO*>(node->pNode);
        text.assign(rec->data, rec->data + rec->length);
        // The text has been copied out by now. The array is released last because the second
        // node's address is still read from it.
        CSW_Free(node);
        CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(entries[2])));
        CSW_Free(entries);
        ASSERT_EQ(CFW_SmsSetUnRead2Read(2, 1, 1, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(3);
        ASSERT_EQ(CFW_SmsDeleteMessage(3, 0, 2, 1, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(4);
        // Number 0 selects by status again, here 0x04 for unsent, which the card stores as 07 in
        // record 4.
        ASSERT_EQ(CFW_SmsDeleteMessage(0, 0x04, 2, 1, kUti, CFW_SIM_0), ERR_SUCCESS);
        Await(5);
        ASSERT_EQ(CFW_CfgGetSmsStorageInfo(&info, 2, CFW_SIM_0), ERR_SUCCESS);
    });
    EXPECT_EQ(listed, (std::vector<UINT16>{1, 3}));
    EXPECT_EQ(text, "Test");
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[1].p2, 2u << 16 | 3);
    EXPECT_EQ((std::vector<UINT32>{ev[2].id, ev[2].p1, ev[2].type}),
              (std::vector<UINT32>{EV_CFW_SMS_SET_UNREAD2READ_RSP, 2u << 16 | 1, 0}));
    EXPECT_EQ((std::vector<UINT32>{ev[3].id, ev[3].p1, ev[3].p2, ev[3].type}),
              (std::vector<UINT32>{EV_CFW_SMS_DELETE_MESSAGE_RSP, 3, 2, 0}));
    EXPECT_EQ((std::vector<UINT32>{ev[4].id, ev[4].p1, ev[4].p2, ev[4].type}),
              (std::vector<UINT32>{EV_CFW_SMS_DELETE_MESSAGE_RSP, 0, 2, 0}));
    EXPECT_EQ((std::vector<UINT8>{StatusOnCard(1), StatusOnCard(2), StatusOnCard(3), StatusOnCard(4)}),
              (std::vector<UINT8>{0x01, 0x01, 0x00, 0x00}));
    // The start counted 4 used: 1 read, 2 unread, 1 unsent. Marking record 1 moves one unread to
    // read, deleting 3 takes the other unread and deleting 4 the unsent, which leaves 2 used, both
    // read.
    EXPECT_EQ((std::vector<UINT16>{info.usedSlot, info.unReadRecords, info.readRecords, info.unsentRecords}),
              (std::vector<UINT16>{2, 0, 2, 0}));
}
