// The procedures on stored messages over the module store, in the framework task: listing by
// status from a number (each SIM within its own range), entries decoded on demand, deleting by
// number or status with the counters and the network's memory-available report, marking read.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_sms.h"
#include "cfw_sms_store.h"
#include "cfw_stack_msgs.h"
#include "cos.h"
#include "sms_dm.h"
#include "sms_params.h"
#include "sms_store_fixture.h"

namespace stored_test {

using cfw_test::App;
using cfw_test::Sent;
using sms_test::Bytes;
using sms_test::FromHex;

// The requests carry this value and their result events must bring it back in the upper half of
// nParam3, where Last() checks it.
constexpr UINT16 kUti = 0x24;
// Octet count 7, type of address 0x91, then the digits with the two halves of each octet swapped:
// 0x44 0x77 0x58 0x10 0x06 0x50 reads +447785016005.
const Bytes kSc = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50};
// "Test" from +33600000000, 7-bit.
const char* kDeliver = "040b913306000000f000007101911172758004d4f29c0e";
// "Test" to +33600000000, relative validity.
const char* kSubmit = "11000b913306000000f00000a704d4f29c0e";
// Part 2 of 3 of reference 0x2A, "hello".
const char* kPart = "440b913306000000f00000710191117275800c050003" "2a0302" "d06536fb0d";

// A module-store record of the framework status with the service centre and the TPDU.
Bytes Record(UINT8 status, const char* tpdu)
{
    // The status lands in octet 0, the service centre in octets 1 to 8 and the TPDU from octet 9;
    // 0xFF fills the rest because the store takes records of one fixed size.
    Bytes r = kSc;
    r.insert(r.begin(), status);
    const Bytes t = FromHex(tpdu);
    r.insert(r.end(), t.begin(), t.end());
    r.resize(SMS_RECORD_SIZE, 0xFF);
    return r;
}

// Stores one record and returns the number it got. Most tests ignore that and rely on the order of
// filling instead: the first record of SIM 0 gets number 1, the first of SIM 1 number 51. The 77
// is the time that the decoding test looks for behind an outgoing record.
UINT16 Put(CFW_SIM_ID sim, UINT8 status, const char* tpdu = kDeliver)
{
    Bytes r = Record(status, tpdu);
    CFW_EV ev{};
    (void)CFW_MeWriteMessage(sim, 0, r.data(), SMS_RECORD_SIZE, 77, 0, &ev);
    EXPECT_EQ(ev.nType, 0);
    return static_cast<UINT16>(ev.nParam1);
}

struct Result {
    UINT32 p1, p2;
    UINT8 type;
};

// The last result event of this id the application got.
Result Last(UINT32 id)
{
    // Searches from the newest event back, so a test can repeat a request and still see the latest
    // answer.
    for (auto e = App().rbegin(); e != App().rend(); ++e) {
        if (e->nEventId == id) {
            // nParam3 holds the UTI above bit 16 and the type in bits 8 to 15: 0x0024F000 is UTI
            // 0x24 with type 0xF0. The info indication answers no request and must carry UTI 0.
            EXPECT_EQ(e->nParam3 >> 16, id == EV_CFW_SMS_INFO_IND ? 0 : kUti);
            return {e->nParam1, e->nParam2, static_cast<UINT8>(e->nParam3 >> 8)};
        }
    }
    // The zeros only satisfy the return type; the test has already failed here.
    ADD_FAILURE() << "no event " << id;
    return {0, 0, 0};
}

// A request that passes the range checks: storage 1, type 1 and option bit 0 set are fixed, so a
// test varies only the count, the first number and the status.
CFW_SMS_LIST List(UINT16 count, UINT16 start, UINT8 status)
{
    return CFW_SMS_LIST{count, start, 1, 1, status, 1};
}

// Reads the counters kept in the settings, not the store; tests compare the store itself through
// SMS_GetStorageInfoEX.
CFW_SMS_STORAGE_INFO Counters(CFW_SIM_ID sim = CFW_SIM_0)
{
    CFW_SMS_STORAGE_INFO info{};
    EXPECT_EQ(CFW_CfgGetSmsStorageInfo(&info, 1, sim), 0u);
    return info;
}

// Adds the SMS settings these tests depend on to the fresh module store of the base fixture.
// InStore() hides the base method of the same name and wraps it, so the settings are written once
// the NV record and the store are up and before the body runs.
class SmsStored : public sms_test::ModuleStoreTest {
protected:
    void InStore(const std::function<void()>& body)
    {
        ModuleStoreTest::InStore([&] {
            ASSERT_EQ(CFW_CfgSetSmsFormat(1, CFW_SIM_0), 0u);
            ASSERT_EQ(CFW_CfgSetSmsFormat(1, CFW_SIM_1), 0u);
            // The NV record keeps its values across runs, and the test of the full store leaves
            // this one at 2, so it has to be cleared for the next test.
            ASSERT_EQ(CFW_CfgSetSmsFullForNew(0, CFW_SIM_0), 0u);
            body();
        });
    }
    // The module store's counters of SIM 0 as the service start keeps them.
    static void Count()
    {
        // Asks the store how many records of SIM 0 match a mask of status bits; the total is
        // fetched only because the call delivers both.
        const auto used = [](UINT8 mask) {
            UINT16 n = 0, total = 0;
            SMS_GetStorageInfoEX(&n, &total, CFW_SIM_0, mask);
            return n;
        };
        CFW_SMS_STORAGE_INFO info{};
        info.usedSlot = used(0xFF);
        info.totalSlot = SMS_ME_PER_SIM;
        info.unReadRecords = used(1);
        info.readRecords = used(2);
        // 0x78 joins the four status bits 0x08, 0x10, 0x20 and 0x40, so each kind of sent record
        // counts here.
        info.sentRecords = used(0x78);
        info.unsentRecords = used(4);
        info.storageId = 1;
        // This is a snapshot: a test calls Count() after its last Put() and before the request
        // whose effect on the counters it checks.
        ASSERT_EQ(CFW_CfgSetSmsStorageInfo(&info, 1, CFW_SIM_0), 0u);
    }
};


// SIM 0 holds numbers 1 to 3 and SIM 1 numbers 51 to 57, so a list that strayed out of its SIM's
// range would show foreign numbers.
TEST_F(SmsStored, ListsWalkTheSimsOwnRangeFromTheNumberGiven)
{
    InStore([] {
        for (UINT8 s : {1, 2, 1}) { Put(CFW_SIM_0, s); }
        // Status 8 marks an outgoing record and therefore gets the SUBMIT; it takes number 55,
        // which the unread lists must pass over.
        for (UINT8 s : {1, 2, 2, 1, 8, 1, 1}) { Put(CFW_SIM_1, s, s == 8 ? kSubmit : kDeliver); }
        struct Case {
            const char* what;
            CFW_SIM_ID sim;
            CFW_SMS_LIST list;
            std::vector<UINT16> numbers;   // listed, in order
        };
        // Unread on SIM 1 are 51, 54, 56 and 57, read are 52 and 53. The first case stops at its
        // count of three and so leaves out 57; the third starts on the sent record 55 and ends
        // with fewer than the ten asked for.
        const Case cases[] = {
            {"SIM 1 from 51, three unread", CFW_SIM_1, List(3, 51, 1), {51, 54, 56}},
            {"SIM 1 from 1 starts at its own first number", CFW_SIM_1, List(2, 1, 2), {52, 53}},
            {"SIM 1 from 55, unread to the end", CFW_SIM_1, List(10, 55, 1), {56, 57}},
            {"0xFF lists unread", CFW_SIM_0, List(5, 1, 0xFF), {1, 3}},
            {"every status", CFW_SIM_0, List(50, 1, 0x80), {1, 2, 3}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The call takes a pointer to a modifiable request, so it gets a copy of the constant
            // case.
            CFW_SMS_LIST list = c.list;
            ASSERT_EQ(CFW_SmsListMessages(&list, kUti, c.sim), 0u);
            const Result r = Last(EV_CFW_SMS_LIST_MESSAGE_RSP);
            ASSERT_EQ(r.type, 0);
            // The result is a table of 32-bit words: the number of entries first, then the address
            // of each node. The receiver owns the table and every node and frees them separately.
            auto* entries = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(r.p1));
            std::vector<UINT16> numbers;
            for (UINT32 i = 1; i <= entries[0]; ++i) {
                auto* node = reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(entries[i]));
                numbers.push_back(node->nConcatCurrentIndex);
                EXPECT_EQ(node->nStorage, 1);
                CSW_Free(node);
            }
            EXPECT_EQ(numbers, c.numbers);
            // The second parameter packs the count above the last number listed: three entries
            // ending at 56 give 0x00030038.
            EXPECT_EQ(r.p2, static_cast<UINT32>(c.numbers.size()) << 16 | c.numbers.back());
            CSW_Free(entries);
        }
    });
}

TEST_F(SmsStored, CountsAndEmptyListsAnswerWithoutEntries)
{
    InStore([] {
        for (UINT8 s : {2, 1, 2, 4, 2}) { Put(CFW_SIM_0, s, s == 4 ? kSubmit : kDeliver); }
        // A count of 0 asks only how many records match. Three of the five are read, so the answer
        // is 3 in the second parameter and no table that would need freeing.
        CFW_SMS_LIST count = List(0, 1, 2);
        ASSERT_EQ(CFW_SmsListMessages(&count, kUti, CFW_SIM_0), 0u);
        const Result counted = Last(EV_CFW_SMS_LIST_MESSAGE_RSP);
        EXPECT_EQ((std::vector<UINT32>{counted.p1, counted.p2, counted.type}), (std::vector<UINT32>{0, 3, 0}));
        // No record has status 0x40. With a type other than 0 the first parameter is an error code
        // and must not be taken for the address of a table.
        CFW_SMS_LIST none = List(5, 1, 0x40);
        ASSERT_EQ(CFW_SmsListMessages(&none, kUti, CFW_SIM_0), 0u);
        const Result empty = Last(EV_CFW_SMS_LIST_MESSAGE_RSP);
        EXPECT_EQ((std::vector<UINT32>{empty.p1, empty.p2, empty.type}), (std::vector<UINT32>{0x1010012F, 0, 0xF0}));
    });
}

TEST_F(SmsStored, RequestsOutsideTheirRangeAreRefusedBeforeStarting)
{
    InStore([] {
        struct Case {
            const char* what;
            CFW_SMS_LIST list;
        };
        // Each row breaks a single field of an otherwise valid request, so a refusal points to
        // that field's check. The refusal is the return value of the call itself.
        const Case cases[] = {
            {"type not 1", {1, 1, 1, 0, 1, 1}},
            {"storage above 2", {1, 1, 3, 1, 1, 1}},
            {"start 0", {1, 0, 1, 1, 1, 1}},
            {"start above 100", {1, 101, 1, 1, 1, 1}},
            {"option bit 0 clear", {1, 1, 1, 1, 1, 2}},
        };
        for (const Case& c : cases) {
            CFW_SMS_LIST list = c.list;
            EXPECT_EQ(CFW_SmsListMessages(&list, kUti, CFW_SIM_0), 0x10000001u) << c.what;
        }
        // Number 0 with status 0 selects nothing and is a bad parameter, while 101 lies past the
        // last number, 100, and is a bad index.
        EXPECT_EQ(CFW_SmsDeleteMessage(0, 0, 1, 1, kUti, CFW_SIM_0), 0x10000001u);
        EXPECT_EQ(CFW_SmsDeleteMessage(101, 0, 1, 1, kUti, CFW_SIM_0), 0x10100142u);
        EXPECT_EQ(CFW_SmsSetUnRead2Read(1, 1, 0, kUti, CFW_SIM_0), 0x10100142u);
        EXPECT_EQ(CFW_SmsSetUnRead2Read(1, 2, 1, kUti, CFW_SIM_0), 0x10000001u);
    });
}

TEST_F(SmsStored, EntriesKeepTheirRecordAndDecodeOnDemand)
{
    InStore([] {
        Put(CFW_SIM_0, 1);
        Put(CFW_SIM_0, 8, kSubmit);
        Put(CFW_SIM_0, 2, kPart);
        // 0x7F has the seven status bits set, so the unread, the sent and the read record all come
        // back in one list.
        CFW_SMS_LIST list = List(3, 1, 0x7F);
        ASSERT_EQ(CFW_SmsListMessages(&list, kUti, CFW_SIM_0), 0u);
        auto* entries = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(Last(EV_CFW_SMS_LIST_MESSAGE_RSP).p1));
        ASSERT_EQ(entries[0], 3u);
        const auto node = [&](int i) { return reinterpret_cast<CFW_SMS_NODE*>(static_cast<uintptr_t>(entries[i])); };
        // Status octet in the card's coding, then the SC address and the TPDU.
        const Bytes deliver = Record(0x03, kDeliver);
        const auto* raw = static_cast<const UINT8*>(node(1)->pNode);
        // 9 octets of status and service centre plus the 23 octets of kDeliver; the filling behind
        // them is not compared.
        EXPECT_EQ(Bytes(raw, raw + 9 + 23), Bytes(deliver.begin(), deliver.begin() + 9 + 23));
        EXPECT_EQ(node(1)->nConcatPrevIndex, 0xFFFF);
        // A message that is not part of a series has 0xFFFF in place of a reference and 1 here.
        EXPECT_EQ(node(1)->nConcatNextIndex, 1);
        // An outgoing record of the module store keeps its time behind the 176 octets.
        UINT32 time = 0;
        std::memcpy(&time, static_cast<const UINT8*>(node(2)->pNode) + SMS_RECORD_SIZE, sizeof time);
        EXPECT_EQ(time, 77u);
        EXPECT_EQ(node(3)->nConcatPrevIndex, 0x2A);
        // The part number sits in the high octet and the total in the low one: part 2 of 3 is
        // 0x0203.
        EXPECT_EQ(node(3)->nConcatNextIndex, 2 << 8 | 3);

        CFW_SMS_NODE* decoded = nullptr;
        // The index counts from 0 although the table's first word is the count, so index 0 takes
        // entries[1]. A successful call frees the entry, clears its word and hands over a decoded
        // node that the caller must free.
        ASSERT_EQ(CFW_SmsGetMessageNode(entries, 0, &decoded, CFW_SIM_0), 0u);
        EXPECT_EQ(entries[1], 0u) << "the entry is freed";
        EXPECT_EQ(decoded->nType, SMS_KIND_TXT_DELIVERED_NO_HRD);
        EXPECT_EQ(decoded->nConcatCurrentIndex, 1);
        const auto* text = static_cast<const CFW_SMS_TXT_DELIVERED_NO_HRD_INFO*>(decoded->pNode);
        EXPECT_EQ(std::string(text->data, text->data + text->length), "Test");
        CSW_Free(decoded);
        EXPECT_EQ(CFW_SmsGetMessageNode(entries, 0, &decoded, CFW_SIM_0), 0x10000001u) << "taken already";
        // Three entries have the indexes 0 to 2, so 3 is already past the end.
        EXPECT_EQ(CFW_SmsGetMessageNode(entries, 3, &decoded, CFW_SIM_0), 0x10000001u);
        ASSERT_EQ(CFW_SmsGetMessageNode(entries, 2, &decoded, CFW_SIM_0), 0u);
        const auto* part = static_cast<const CFW_SMS_TXT_DELIVERED_NO_HRD_INFO*>(decoded->pNode);
        // The text starts behind the six octets of the concatenation header, which must not show
        // up in it.
        EXPECT_EQ(std::string(part->data, part->data + part->length), "hello");
        CSW_Free(decoded);
        // The second entry was never decoded, so its node still belongs to the table and has to be
        // freed before the table goes.
        CSW_Free(node(2));
        CSW_Free(entries);
    });
}

TEST_F(SmsStored, DeletingFromAFullStoreFreesRoomAndOwesTheNetworkOneReport)
{
    InStore([] {
        // Fills the whole range of SIM 0: numbers 1 to 10 unread, 11 to 50 read.
        for (int i = 0; i < 50; ++i) { Put(CFW_SIM_0, i < 10 ? 1 : 2); }
        Count();
        ASSERT_EQ(CFW_CfgSetSmsFullForNew(3, CFW_SIM_0), 0u);
        // Number 4 is one of the unread ones, so the counters go from 50 used and 10 unread to 49
        // and 9, while the 40 read stay.
        ASSERT_EQ(CFW_SmsDeleteMessage(4, 0, 1, 1, kUti, CFW_SIM_0), 0u);
        const Result r = Last(EV_CFW_SMS_DELETE_MESSAGE_RSP);
        EXPECT_EQ((std::vector<UINT32>{r.p1, r.p2, r.type}), (std::vector<UINT32>{4, 1, 0}));
        const Result info = Last(EV_CFW_SMS_INFO_IND);
        EXPECT_EQ((std::vector<UINT32>{info.p1, info.p2}), (std::vector<UINT32>{0, 1}));
        EXPECT_EQ(Sent(API_SMSPP_SENDMMA_REQ).size(), 1u);
        UINT8 refused = 0;
        ASSERT_EQ(CFW_CfgGetSmsFullForNew(&refused, CFW_SIM_0), 0u);
        // Deleting clears bit 0 of the 3 set above and leaves bit 1.
        EXPECT_EQ(refused, 2);
        const auto c = Counters();
        EXPECT_EQ((std::vector<UINT16>{c.usedSlot, c.unReadRecords, c.readRecords}), (std::vector<UINT16>{49, 9, 40}));

        // Gone, or another SIM's: a bad index.
        ASSERT_EQ(CFW_SmsDeleteMessage(4, 0, 1, 1, kUti, CFW_SIM_0), 0u);
        EXPECT_EQ(Last(EV_CFW_SMS_DELETE_MESSAGE_RSP).p1, 0x10100142u);
        ASSERT_EQ(CFW_SmsDeleteMessage(5, 0, 1, 1, kUti, CFW_SIM_1), 0u);
        EXPECT_EQ(Last(EV_CFW_SMS_DELETE_MESSAGE_RSP).p1, 0x10100142u);
        UINT16 used = 0, total = 0;
        SMS_GetStorageInfoEX(&used, &total, CFW_SIM_0, 0xFF);
        // Neither of the two failed requests removed a record.
        EXPECT_EQ(used, 49);
    });
}

TEST_F(SmsStored, DeletingEveryStatusEmptiesTheSimsRangeOnly)
{
    InStore([] {
        for (UINT8 s : {1, 2, 4, 8}) { Put(CFW_SIM_0, s, s >= 4 ? kSubmit : kDeliver); }
        Put(CFW_SIM_1, 1);
        Count();
        // Number 0 hands the choice to the status, and 0x80 stands for every status.
        ASSERT_EQ(CFW_SmsDeleteMessage(0, 0x80, 1, 1, kUti, CFW_SIM_0), 0u);
        const Result r = Last(EV_CFW_SMS_DELETE_MESSAGE_RSP);
        EXPECT_EQ((std::vector<UINT32>{r.p1, r.p2, r.type}), (std::vector<UINT32>{0, 1, 0}));
        const auto c = Counters();
        EXPECT_EQ((std::vector<UINT16>{c.usedSlot, c.unReadRecords, c.readRecords, c.unsentRecords, c.sentRecords}),
                  (std::vector<UINT16>{0, 0, 0, 0, 0}));
        // InStore() set the full setting to 0, so freeing room owes the network no report.
        EXPECT_EQ(Sent(API_SMSPP_SENDMMA_REQ).size(), 0u) << "nothing was refused";
        UINT16 used = 0, total = 0;
        SMS_GetStorageInfoEX(&used, &total, CFW_SIM_0, 0xFF);
        EXPECT_EQ(used, 0);
        SMS_GetStorageInfoEX(&used, &total, CFW_SIM_1, 0xFF);
        EXPECT_EQ(used, 1);
    });
}

TEST_F(SmsStored, MarkingReadRewritesOnlyUnreadMessages)
{
    InStore([] {
        Put(CFW_SIM_0, 1);
        Put(CFW_SIM_0, 2);
        Count();
        ASSERT_EQ(CFW_SmsSetUnRead2Read(1, 1, 1, kUti, CFW_SIM_0), 0u);
        const Result marked = Last(EV_CFW_SMS_SET_UNREAD2READ_RSP);
        // Success gives the number of messages marked in the upper half and the message number in
        // the lower.
        EXPECT_EQ((std::vector<UINT32>{marked.p1, marked.p2, marked.type}), (std::vector<UINT32>{1u << 16 | 1, 0, 0}));
        const auto c = Counters();
        EXPECT_EQ((std::vector<UINT16>{c.unReadRecords, c.readRecords}), (std::vector<UINT16>{0, 2}));
        UINT8 record[SMS_ME_RECORD_SIZE];
        CFW_EV ev{};
        ev.nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(record));
        CFW_MeReadMessage(1, 1, &ev);
        // The two codings clash here: 1 is unread for the framework but read on the card, where
        // unread is 0x03.
        EXPECT_EQ(record[0], 0x01) << "read, in the card's coding";
        EXPECT_EQ(record[2], 0x91) << "the rest kept";

        // Number 1 has just been marked and number 2 was read from the start; both get the same
        // error, with the number in the second parameter.
        for (UINT16 number : {1, 2}) {
            ASSERT_EQ(CFW_SmsSetUnRead2Read(1, 1, number, kUti, CFW_SIM_0), 0u);
            const Result again = Last(EV_CFW_SMS_SET_UNREAD2READ_RSP);
            EXPECT_EQ((std::vector<UINT32>{again.p1, again.p2, again.type}),
                      (std::vector<UINT32>{0x1010012F, number, 0xF0}));
        }
        ASSERT_EQ(CFW_SmsSetUnRead2Read(1, 1, 3, kUti, CFW_SIM_0), 0u);
        EXPECT_EQ(Last(EV_CFW_SMS_SET_UNREAD2READ_RSP).p1, 0x10100142u) << "an empty number";
    });
}

// Records of any content in the module store: listing and decoding end in results, never a read
// outside a record; an undecodable record ends the list with the decoder's result.
TEST_F(SmsStored, RecordsOfAnyContentAreListedOrRefusedAndDecodedSafely)
{
    InStore([] {
        // The fixed seed gives the same records on each run, so a failing round can be repeated.
        std::mt19937 rng(52);
        for (int round = 0; round < 40; ++round) {
            CFW_EV ev{};
            (void)CFW_MeDeleteMessage(CFW_SIM_0, 0, 0xFF, &ev);
            for (int i = 0; i < 4; ++i) {
                Bytes r(SMS_RECORD_SIZE);
                for (auto& b : r) { b = static_cast<UINT8>(rng()); }
                // One of the bits 0 to 6, so the mask 0x7F of the list below matches the record
                // whatever else it holds.
                r[0] = static_cast<UINT8>(1u << (rng() % 7));
                // A service centre length of 0 to 11 keeps the start of the TPDU well inside the
                // record while its content stays random.
                r[1] = static_cast<UINT8>(rng() % 12);
                (void)CFW_MeWriteMessage(CFW_SIM_0, 0, r.data(), SMS_RECORD_SIZE, 0, 0, &ev);
            }
            CFW_SMS_LIST list = List(4, 1, 0x7F);
            ASSERT_EQ(CFW_SmsListMessages(&list, kUti, CFW_SIM_0), 0u);
            const Result r = Last(EV_CFW_SMS_LIST_MESSAGE_RSP);
            // The list was refused, so there is no table to decode or free.
            if (r.type != 0) { continue; }
            auto* entries = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(r.p1));
            for (UINT16 i = 0; i < entries[0]; ++i) {
                CFW_SMS_NODE* node = nullptr;
                // An entry that was listed must also decode. Each call frees its entry, which
                // leaves only the decoded node and the table to free.
                ASSERT_EQ(CFW_SmsGetMessageNode(entries, i, &node, CFW_SIM_0), 0u);
                CSW_Free(node);
            }
            CSW_Free(entries);
        }
    });
}

}  // namespace stored_test
