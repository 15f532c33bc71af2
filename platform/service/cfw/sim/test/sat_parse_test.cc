// The toolkit's object readers and command parsers over proactive commands coded as TS 31.124
// and TS 102 384 give them (their expected sequences' commands, cited by sequence), and over
// cut and overlong ones. The records are built in the framework heap of the simulated chip.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cfw_fixture.h"
#include "cfw_sim_core.h"
#include "sat_objects.h"
#include "sat_parse.h"
#include "sat_records.h"

namespace {

using Bytes = std::vector<UINT8>;
using cfw_test::CfwTest;
using cfw_test::FrameworkBlocks;

// The data objects of a whole proactive command: after its command details and device
// identities.
struct Objects {
    const UINT8* p;
    UINT32 n;
};
// Finds the first data object by skipping the 0xD0 tag, the length and the fixed nine octets of
// command details (5) and device identities (4). A second octet of 0x81 announces a two-octet
// length, so the objects start at offset 12 instead of 11. The count comes from the vector's size
// and not from the coded length. The command needs at least those 11 or 12 octets, because the
// subtraction is unsigned. The result points into `cmd`, which must outlive it.
Objects ObjectsOf(const Bytes& cmd)
{
    const UINT32 lengthOctets = cmd[1] == 0x81 ? 2 : 1;
    return {cmd.data() + 1 + lengthOctets + 9, static_cast<UINT32>(cmd.size() - 1 - lengthOctets - 9)};
}

// A null pointer gives an empty string whatever the count, so a field the record leaves out can be
// compared like any other.
std::string Text(const UINT8* p, UINT32 n) { return p == nullptr ? std::string() : std::string(p, p + n); }

using Parser = UINT32 (*)(void**, const UINT8*, UINT32);

// Each test hands a whole command to Parse together with a lambda that inspects the resulting
// record. Parse itself covers what every parser owes its caller: one heap block on success, and no
// block and an untouched out pointer on failure.
class SatParseTest : public CfwTest {
protected:
    // Parses in the framework's heap; `check` sees the record, which is then freed.
    UINT32 Parse(Parser parser, const Bytes& cmd, const std::function<void(const void*)>& check = {})
    {
        // Starts at a value that is neither success nor the result a test waits for, so a run that
        // never reached the parser can't pass as one.
        UINT32 rc = 0xFFFF;
        Run([&] {
            // Counted before the parser runs, so the two comparisons below see only the blocks
            // that the parser itself took or left behind.
            const UINT32 before = FrameworkBlocks();
            void* record = reinterpret_cast<void*>(0x1);   // untouched on failure
            const Objects o = ObjectsOf(cmd);
            rc = parser(&record, o.p, o.n);
            if (rc != 0) {
                EXPECT_EQ(record, reinterpret_cast<void*>(0x1));
                EXPECT_EQ(FrameworkBlocks(), before);
                // Leaves the lambda only; Parse still returns the parser's error code. `check` is
                // not called, since there is no record to look at.
                return;
            }
            EXPECT_EQ(FrameworkBlocks(), before + 1);   // one block holds the whole record
            if (check) { check(record); }
            // One free releases the strings, items and lists along with the record, as they share
            // its block. Pointers read from the record are dead after this, so a test has to do
            // its comparing inside `check`. An ASSERT that fails in there leaves only that lambda,
            // and the record is still freed.
            CSW_Free(record);
        });
        return rc;
    }
};

// The readers return the octets the object takes up, tag and length included, so a caller can step
// to the next object. Zero means the object could not be read.
TEST(SatObjects, ReadersFrameTheirObjectOrAnswerZero) {
    Bytes longText{0x8D, 0x81, 0x90, 0x04};
    // The value is 0x90 = 144 octets, the coding scheme and 143 letters. With the tag and the two
    // length octets 81 90 the object takes 3 + 144 = 147 octets, which is the answer expected
    // below.
    longText.resize(3 + 0x90, 'x');
    TextString t{};
    EXPECT_EQ(getTextString(longText.data(), longText.size(), &t), 147);
    EXPECT_EQ(t.AddType, 2);
    // Length counts the coding scheme octet too, so the text proper is one octet shorter: 143
    // here.
    EXPECT_EQ(t.Length, 144);
    EXPECT_EQ(t.DataCodingScheme, 0x04);
    const Bytes plain{0x0D, 0x02, 0x04, 'A'};
    EXPECT_EQ(getTextString(plain.data(), plain.size(), &t), 4);   // comprehension bit clear
    // Three octets are left while the header and a length of 2 need four.
    EXPECT_EQ(getTextString(plain.data(), plain.size() - 1, &t), 0);   // runs past what is left
    const Bytes icon3{0x9E, 0x03, 0x00, 0x01, 0x02};
    IconIden icon{};
    // The object is whole, but an icon identifier has two octets of value, not three. The reader
    // checks the length it expects as well as the space left.
    EXPECT_EQ(getIconIdentifier(icon3.data(), icon3.size(), &icon), 0);
    const Bytes details{0x81, 0x03, 0x01, 0x21, 0x80};
    CommandDetail cd{};
    EXPECT_EQ(getCommandDetail(details.data(), details.size(), &cd), 5);
    EXPECT_EQ(cd.Type, 0x21);
    // One octet short: the tag, the length and three octets of value need five.
    EXPECT_EQ(getCommandDetail(details.data(), 4, &cd), 0);
}

// The first octet of a text string object is its coding scheme. The record keeps it in a field of
// its own, so length 0x0F = 15 leaves 14 characters of text. The second command shows that the
// text is mandatory: a well-formed icon does not make up for it.
TEST_F(SatParseTest, DisplayTextAndGetInkeyKeepTheTextAndItsScheme) {
    // TS 31.124 27.22.4.1.1 sequence 1.1: "Toolkit Test 1", 8-bit data.
    const Bytes cmd{0xD0, 0x1A, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02, 0x8D, 0x0F, 0x04,
                    'T', 'o', 'o', 'l', 'k', 'i', 't', ' ', 'T', 'e', 's', 't', ' ', '1'};
    ASSERT_EQ(Parse(fetchDisplayText, cmd, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_DTEXT_RSP*>(rec);
        EXPECT_EQ(r->nTextSch, 0x04);
        EXPECT_EQ(Text(r->pTextStr, r->nTextLen), "Toolkit Test 1");
    }), 0u);
    // Without a text string: an icon alone.
    EXPECT_EQ(Parse(fetchDisplayText, {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02, 0x9E, 0x02, 0x00, 0x01}),
              CFW_SAT_ERR_MALFORMED);
}

// The two limits are the two octets of the 0x91 object. The default text arrives with tag 0x17,
// comprehension bit clear, and is split like the main text: its length 4 is one octet of coding
// scheme and the three letters "abc".
TEST_F(SatParseTest, GetInputKeepsTextLimitsAndDefaultText) {
    // TS 31.124 27.22.4.3.1 sequence 1.1: "Enter 12345", 5 to 5 digits; a default text added.
    const Bytes cmd{0xD0, 0x21, 0x81, 0x03, 0x01, 0x23, 0x00, 0x82, 0x02, 0x81, 0x82, 0x8D, 0x0C, 0x04,
                    'E', 'n', 't', 'e', 'r', ' ', '1', '2', '3', '4', '5', 0x91, 0x02, 0x05, 0x05,
                    0x17, 0x04, 0x04, 'a', 'b', 'c'};
    ASSERT_EQ(Parse(fetchGetInput, cmd, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_INPUT_RSP*>(rec);
        EXPECT_EQ(Text(r->pTextStr, r->nTextLen), "Enter 12345");
        EXPECT_EQ(r->nResMinLen, 5);
        EXPECT_EQ(r->nResMaxLen, 5);
        EXPECT_EQ(r->nDefTextSch, 0x04);
        EXPECT_EQ(Text(r->pDefTextStr, r->nDefTextLen), "abc");
    }), 0u);
}

// SET UP MENU of TS 31.124 27.22.4.8.1 sequence 1.1: "Toolkit Menu", items 1 to 4.
const Bytes kSetUpMenu{0xD0, 0x3B, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82,
                       0x85, 0x0C, 'T', 'o', 'o', 'l', 'k', 'i', 't', ' ', 'M', 'e', 'n', 'u',
                       0x8F, 0x07, 0x01, 'I', 't', 'e', 'm', ' ', '1', 0x8F, 0x07, 0x02, 'I', 't', 'e', 'm', ' ', '2',
                       0x8F, 0x07, 0x03, 'I', 't', 'e', 'm', ' ', '3', 0x8F, 0x07, 0x04, 'I', 't', 'e', 'm', ' ', '4'};

// Flattens the linked list into "id:text" strings, so one comparison covers the identifiers, the
// texts, their order and where the list ends. A null pItemList gives an empty vector.
std::vector<std::string> Items(const CFW_SAT_MENU_RSP_LIST* r)
{
    std::vector<std::string> items;
    for (const CFW_SAT_ITEM_LIST* i = r->pItemList; i != nullptr; i = i->pNextItem) {
        items.push_back(std::to_string(i->nItemID) + ":" + Text(i->pItemStr, i->nItemLen));
    }
    return items;
}

// An item's first octet is its identifier and the rest its text: length 7 with identifier 1 leaves
// the six characters of "Item 1".
TEST_F(SatParseTest, MenusLinkTheirItemsInOrder) {
    ASSERT_EQ(Parse(fetchSetupMenu, kSetUpMenu, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_MENU_RSP_LIST*>(rec);
        EXPECT_EQ(Text(r->pAlphaStr, r->nAlphaLen), "Toolkit Menu");
        EXPECT_EQ(Items(r), (std::vector<std::string>{"1:Item 1", "2:Item 2", "3:Item 3", "4:Item 4"}));
    }), 0u);
    // SELECT ITEM without alpha, a default item and an empty item ending the list.
    const Bytes select{0xD0, 0x16, 0x81, 0x03, 0x01, 0x24, 0x00, 0x82, 0x02, 0x81, 0x82,
                       0x8F, 0x02, 0x05, 'A', 0x8F, 0x02, 0x06, 'B', 0x8F, 0x00, 0x8F, 0x02, 0x07, 'C'};
    ASSERT_EQ(Parse(fetchSelectItem, select, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_MENU_RSP_LIST*>(rec);
        EXPECT_EQ(r->nAlphaLen, 0);
        EXPECT_EQ(r->pAlphaStr, nullptr);
        // The item without a value closes the list, so item 7, which follows it, is not linked.
        EXPECT_EQ(Items(r), (std::vector<std::string>{"5:A", "6:B"}));
    }), 0u);
}

// The removal and the malformed menus differ by little: an alpha with an empty item is a valid
// command giving a record without items, while an alpha with no item object at all is refused. SET
// UP MENU also insists on the alpha that SELECT ITEM may leave out.
TEST_F(SatParseTest, SetUpMenuRemovalAndMalformedMenus) {
    // TS 31.124 27.22.4.8.1 sequence 1.1's removal: the alpha and an empty item.
    const Bytes removal{0xD0, 0x0D, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82, 0x85, 0x00, 0x8F, 0x00};
    ASSERT_EQ(Parse(fetchSetupMenu, removal, [](const void* rec) {
        EXPECT_EQ(static_cast<const CFW_SAT_MENU_RSP_LIST*>(rec)->pItemList, nullptr);
    }), 0u);
    struct Case { const char* what; Bytes cmd; };
    // In the last row the item claims 5 octets and only 3 follow (01, 'A', 'B'). The alpha before
    // it is whole, yet the command is refused as one.
    const Case bad[] = {
        {"alpha alone", {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82, 0x85, 0x02, 'M', 'e'}},
        {"no alpha", {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82, 0x8F, 0x02, 0x01, 'A'}},
        {"an item running past the command",
         {0xD0, 0x10, 0x81, 0x03, 0x01, 0x25, 0x00, 0x82, 0x02, 0x81, 0x82, 0x85, 0x00, 0x8F, 0x05, 0x01, 'A', 'B'}},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parse(fetchSetupMenu, c.cmd), CFW_SAT_ERR_MALFORMED);
    }
}

// In the address and the supplementary service string the first octet is the TON/NPI. It goes to a
// field of its own and is not counted in the length of the digits: an object of 9 octets gives 8
// octets of address.
TEST_F(SatParseTest, CallAndMessageCommandsKeepAddressAndStrings) {
    // TS 31.124 27.22.4.13.1 sequence 1.1: "Not busy", +012340123456 (digits 1C2C kept as BCD).
    const Bytes setUpCall{0xD0, 0x1E, 0x81, 0x03, 0x01, 0x10, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x08,
                          'N', 'o', 't', ' ', 'b', 'u', 's', 'y', 0x86, 0x09, 0x91, 0x10, 0x32, 0x04, 0x21,
                          0x43, 0x65, 0x1C, 0x2C};
    ASSERT_EQ(Parse(fetchCallSetup, setUpCall, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_CALL_RSP*>(rec);
        EXPECT_EQ(Text(r->pAlphaConfirmStr, r->nAlphaConfirmLen), "Not busy");
        EXPECT_EQ(r->nAddrType, 0x91);
        // The octets stay in the card's coding, two digits each with the first in the low half:
        // 0x10 is "01" and 0x32 is "23". A user of the record has to swap the halves itself.
        EXPECT_EQ(Bytes(r->pAddrStr, r->pAddrStr + r->nAddrLen), (Bytes{0x10, 0x32, 0x04, 0x21, 0x43, 0x65, 0x1C, 0x2C}));
        // A single alpha belongs to the confirmation phase; the one for the call set-up stays
        // empty.
        EXPECT_EQ(r->nAlphaSetupLen, 0);
    }), 0u);
    // The address's TON/NPI alone: an empty address.
    const Bytes tonOnly{0xD0, 0x0C, 0x81, 0x03, 0x01, 0x10, 0x00, 0x82, 0x02, 0x81, 0x83, 0x86, 0x01, 0x81};
    ASSERT_EQ(Parse(fetchCallSetup, tonOnly, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_CALL_RSP*>(rec);
        EXPECT_EQ(r->nAddrLen, 0);
        // With no digits behind it the TON/NPI is not kept either: the command carries 0x81, the
        // record reads 0.
        EXPECT_EQ(r->nAddrType, 0);
        EXPECT_EQ(r->pAddrStr, nullptr);
    }), 0u);
    // TS 31.124 27.22.4.10.1 sequence 1.1: SEND SHORT MESSAGE "Send SM" to +112233445566778.
    const Bytes sendSm{0xD0, 0x37, 0x81, 0x03, 0x01, 0x13, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x07,
                       'S', 'e', 'n', 'd', ' ', 'S', 'M', 0x86, 0x09, 0x91, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                       0x77, 0xF8, 0x8B, 0x18, 0x01, 0x00, 0x09, 0x91, 0x10, 0x32, 0x54, 0x76, 0xF8, 0x40, 0xF4,
                       0x0C, 'T', 'e', 's', 't', ' ', 'M', 'e', 's', 's', 'a', 'g', 'e'};
    ASSERT_EQ(Parse(fetchSendSMS, sendSm, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_SMS_RSP*>(rec);
        EXPECT_EQ(Text(r->pAlphaStr, r->nAlphaLen), "Send SM");
        EXPECT_EQ(r->nAddrLen, 8);
        EXPECT_EQ(r->nPDULen, 0x18);
        // The TPDU of 0x18 = 24 octets has 12 before the text. The last of these is the text
        // length 0x0C = 12, so the text starts at offset 12 and fills the rest.
        EXPECT_EQ(Text(r->pPDUStr + 12, 12), "Test Message");
    }), 0u);
    // Without its TPDU.
    EXPECT_EQ(Parse(fetchSendSMS, {0xD0, 0x0C, 0x81, 0x03, 0x01, 0x13, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x01, 'S'}),
              CFW_SAT_ERR_MALFORMED);
    // TS 31.124 27.22.4.11.1 sequence 1.1: SEND SS "Call Forward", **21*01234567890123456789#.
    const Bytes sendSs{0xD0, 0x29, 0x81, 0x03, 0x01, 0x11, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x0C,
                       'C', 'a', 'l', 'l', ' ', 'F', 'o', 'r', 'w', 'a', 'r', 'd', 0x89, 0x10, 0x91, 0xAA, 0x12,
                       0x0A, 0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43, 0x65, 0x87, 0xA9, 0x01, 0xFB};
    ASSERT_EQ(Parse(fetchSendSS, sendSs, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_SS_RSP*>(rec);
        EXPECT_EQ(Text(r->nAlphaIdentifier, r->nAlphaLength), "Call Forward");
        EXPECT_EQ(r->nTONNPI, 0x91);
        // The object's length 0x10 = 16 less the TON/NPI octet.
        EXPECT_EQ(r->nSSLength, 15);
        // The first octet holds "**", coded as 0xAA; the string is kept in the card's coding and
        // not turned into characters.
        EXPECT_EQ(r->pSSStr[0], 0xAA);
    }), 0u);
}

// Reads the last octet of each long field, the one that would be lost or land outside the block if
// the record's size were worked out in too narrow a type or with a field forgotten.
TEST_F(SatParseTest, LongRecordsAreSizedInFull) {
    // SEND DTMF with a 200-octet alpha and 40 digit octets, LAUNCH BROWSER with a 200-octet URL
    // and two file references: records well past 256 octets, every octet inside its block.
    Bytes dtmf{0xD0, 0x81, 0xF7, 0x81, 0x03, 0x01, 0x14, 0x00, 0x82, 0x02, 0x81, 0x83, 0x85, 0x81, 0xC8};
    // Supplies the 0xC8 = 200 octets that the alpha header 85 81 C8 has just announced. Header and
    // filler must stay in step, or the next object would be read from the wrong place.
    dtmf.resize(dtmf.size() + 200, 'a');
    dtmf.insert(dtmf.end(), {0xAC, 0x28});
    dtmf.resize(dtmf.size() + 40, 0x21);
    ASSERT_EQ(Parse(fetchDTMF, dtmf, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_SEND_DTMF_RSP*>(rec);
        EXPECT_EQ(r->nAlphaLen, 200);
        EXPECT_EQ(r->nDTMFLen, 40);
        EXPECT_EQ(r->pDTMFStr[39], 0x21);
    }), 0u);
    Bytes browser{0xD0, 0x81, 0xE5, 0x81, 0x03, 0x01, 0x15, 0x00, 0x82, 0x02, 0x81, 0x82, 0x30, 0x01, 0x00, 0x31, 0x81, 0xC8};
    browser.resize(browser.size() + 200, 'u');
    browser.insert(browser.end(), {0x33, 0x04, 0x3F, 0x00, 0x4F, 0x01, 0x33, 0x04, 0x3F, 0x00, 0x4F, 0x02,
                                   0x05, 0x02, 'G', 'o'});
    ASSERT_EQ(Parse(fetchLaunchBrowser, browser, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_BROWSER_RSP*>(rec);
        EXPECT_EQ(r->nURLLength, 200);
        EXPECT_EQ(r->pURL[199], 'u');
        // An ASSERT, because the next line indexes the second reference, which exists only if both
        // were counted.
        ASSERT_EQ(r->nProvisioningFileRefNum, 2);
        // The fourth octet of the second reference, 3F 00 4F 02. The two references differ only
        // there, so this also tells the second from a copy of the first.
        EXPECT_EQ(r->pProvisioningFileRef[1][3], 0x02);
        EXPECT_EQ(Text(r->nAlphaIdentifier, r->nAlphaLength), "Go");
        // 0xFF in both icon fields marks a command without an icon object. Zero would not do, as
        // it is a possible qualifier.
        EXPECT_EQ(r->nIconQualifier, 0xFF);
        EXPECT_EQ(r->nIconIdentifier, 0xFF);
    }), 0u);
}

// An URL object without a value differs from no URL object. The first is accepted with a length of
// 0 and the alpha behind it is still read; the second, with only the browser identity present, is
// refused.
TEST_F(SatParseTest, LaunchBrowserWithTheDefaultUrlKeepsItsAlpha) {
    // TS 31.124 27.22.4.26.1 sequence 1.1: an empty URL (the default) and "Default URL".
    const Bytes cmd{0xD0, 0x18, 0x81, 0x03, 0x01, 0x15, 0x00, 0x82, 0x02, 0x81, 0x82, 0x31, 0x00, 0x05, 0x0B,
                    'D', 'e', 'f', 'a', 'u', 'l', 't', ' ', 'U', 'R', 'L'};
    ASSERT_EQ(Parse(fetchLaunchBrowser, cmd, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_BROWSER_RSP*>(rec);
        EXPECT_EQ(r->nURLLength, 0);
        EXPECT_EQ(Text(r->nAlphaIdentifier, r->nAlphaLength), "Default URL");
    }), 0u);
    // The browser identity alone.
    EXPECT_EQ(Parse(fetchLaunchBrowser, {0xD0, 0x0C, 0x81, 0x03, 0x01, 0x15, 0x00, 0x82, 0x02, 0x81, 0x82, 0x30, 0x01, 0x00}),
              CFW_SAT_ERR_MALFORMED);
}

// Short commands whose values are copied as coded. The optional timer value must read as zero when
// the command leaves it out.
TEST_F(SatParseTest, HousekeepingCommands) {
    // TS 31.124 27.22.4.6.1 sequence 1.1: POLL INTERVAL of 20 seconds.
    ASSERT_EQ(Parse(fetchPollInterval, {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x03, 0x00, 0x82, 0x02, 0x81, 0x82, 0x84, 0x02, 0x01, 0x14},
                    [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_POLL_INTERVAL_RSP*>(rec);
        EXPECT_EQ(r->nTimeUnit, 1);
        EXPECT_EQ(r->nTimeInterval, 20);
    }), 0u);
    // TS 31.124 27.22.4.28.1 sequence 1.1: TIMER MANAGEMENT, timer 1 started at 00:05:00.
    ASSERT_EQ(Parse(fetchTimerManagement, {0xD0, 0x11, 0x81, 0x03, 0x01, 0x27, 0x00, 0x82, 0x02, 0x81, 0x82, 0xA4, 0x01, 0x01,
                                           0xA5, 0x03, 0x00, 0x50, 0x00}, [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_TIMER_RSP*>(rec);
        EXPECT_EQ(r->nTimerID, 1);
        // The card swaps the digits, so five minutes, "05", arrives as 0x50. The record keeps that
        // octet; it is neither 50 nor 80 minutes.
        EXPECT_EQ(r->nMinute, 0x50);
    }), 0u);
    // Deactivation: no timer value.
    ASSERT_EQ(Parse(fetchTimerManagement, {0xD0, 0x0C, 0x81, 0x03, 0x01, 0x27, 0x01, 0x82, 0x02, 0x81, 0x82, 0xA4, 0x01, 0x02},
                    [](const void* rec) {
        auto* r = static_cast<const CFW_SAT_TIMER_RSP*>(rec);
        EXPECT_EQ(r->nTimerID, 2);
        // The three fields are joined with OR, so a single comparison fails if any of them is not
        // zero.
        EXPECT_EQ(r->nHour | r->nMinute | r->nSecond, 0);
    }), 0u);
}

// The record has room for eleven events. Eleven and twelve stand on the two sides of that limit,
// and twelve are refused rather than cut to fit. An empty list is valid.
TEST_F(SatParseTest, EventListsFitTheirRecordOrAreRefused) {
    struct Case { const char* what; UINT8 events; UINT32 rc; };
    const Case cases[] = {{"empty: removes the list", 0, 0}, {"user activity", 1, 0}, {"eleven", 11, 0},
                          {"twelve: more than the record holds", 12, CFW_SAT_ERR_MALFORMED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The command's length is the nine fixed octets, the two of the list's header and one for
        // each event, hence 11 + events.
        Bytes cmd{0xD0, static_cast<UINT8>(11 + c.events), 0x81, 0x03, 0x01, 0x05, 0x00, 0x82, 0x02, 0x81, 0x82, 0x99, c.events};
        for (UINT8 i = 0; i < c.events; ++i) { cmd.push_back(i); }
        EXPECT_EQ(Parse(fetchSetupEventList, cmd, [&](const void* rec) {
            auto* r = static_cast<const CFW_SAT_EVENTLIST_RSP*>(rec);
            EXPECT_EQ(r->nNumEvent, c.events);
            // Event i has the value i, so the last slot must hold events - 1. The condition keeps
            // the empty list from indexing slot -1.
            if (c.events > 0) { EXPECT_EQ(r->nEventList[c.events - 1], c.events - 1); }
        }), c.rc);
    }
}

// A cut object spoils the whole command, even where the objects before it would do. DISPLAY TEXT
// has its full text and SELECT ITEM a complete first item, and both are refused. Parse adds that
// nothing stays allocated when the fault shows up late.
TEST_F(SatParseTest, ObjectsRunningPastTheCommandAreMalformed) {
    // Each parser's last object claims one octet more than the command holds.
    struct Case { const char* what; Parser parser; Bytes cmd; };
    const Case cases[] = {
        {"DISPLAY TEXT", fetchDisplayText, {0xD0, 0x0F, 0x81, 0x03, 0x01, 0x21, 0x80, 0x82, 0x02, 0x81, 0x02, 0x8D, 0x03, 0x04, 'A', 'B', 0x9E, 0x02, 0x00}},
        {"GET INPUT", fetchGetInput, {0xD0, 0x10, 0x81, 0x03, 0x01, 0x23, 0x00, 0x82, 0x02, 0x81, 0x82, 0x8D, 0x02, 0x04, 'A', 0x91, 0x03, 0x01, 0x05}},
        {"SEND SS", fetchSendSS, {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x11, 0x00, 0x82, 0x02, 0x81, 0x83, 0x89, 0x03, 0x91, 0xAA}},
        {"SEND USSD", fetchSendUSSD, {0xD0, 0x0D, 0x81, 0x03, 0x01, 0x12, 0x00, 0x82, 0x02, 0x81, 0x83, 0x8A, 0x03, 0x0F, 0xAA}},
        {"SEND DTMF", fetchDTMF, {0xD0, 0x0C, 0x81, 0x03, 0x01, 0x14, 0x00, 0x82, 0x02, 0x81, 0x83, 0xAC, 0x02, 0xC1}},
        {"PLAY TONE", fetchPlayTone, {0xD0, 0x0C, 0x81, 0x03, 0x01, 0x20, 0x00, 0x82, 0x02, 0x81, 0x03, 0x85, 0x02, 'D'}},
        {"SET UP CALL", fetchCallSetup, {0xD0, 0x10, 0x81, 0x03, 0x01, 0x10, 0x00, 0x82, 0x02, 0x81, 0x83, 0x86, 0x02, 0x91, 0x10, 0x84, 0x02, 0x01}},
        {"SELECT ITEM", fetchSelectItem, {0xD0, 0x10, 0x81, 0x03, 0x01, 0x24, 0x00, 0x82, 0x02, 0x81, 0x82, 0x8F, 0x02, 0x01, 'A', 0x8F, 0x02, 0x02}},
        {"TIMER MANAGEMENT", fetchTimerManagement, {0xD0, 0x10, 0x81, 0x03, 0x01, 0x27, 0x00, 0x82, 0x02, 0x81, 0x82, 0xA4, 0x01, 0x01, 0xA5, 0x03, 0x00, 0x50}},
        {"a lone octet after the last object", fetchPollInterval, {0xD0, 0x0E, 0x81, 0x03, 0x01, 0x03, 0x00, 0x82, 0x02, 0x81, 0x82, 0x84, 0x02, 0x01, 0x14, 0x0D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parse(c.parser, c.cmd), CFW_SAT_ERR_MALFORMED);
    }
}

// REFRESH, file change notification, with the given paths after the number of files.
Bytes Refresh(UINT8 files, const Bytes& paths)
{
    // The length octet is 0 until the paths are in; it is set from the final size below. The file
    // list's own length counts the number-of-files octet besides the paths, hence the + 1. Both
    // are single octets, so the paths must stay short: two of them make a command of 26 octets and
    // a length of 24.
    Bytes cmd{0xD0, 0x00, 0x81, 0x03, 0x01, 0x01, 0x01, 0x82, 0x02, 0x81, 0x82, 0x92,
              static_cast<UINT8>(paths.size() + 1), files};
    cmd.insert(cmd.end(), paths.begin(), paths.end());
    cmd[1] = static_cast<UINT8>(cmd.size() - 2);
    return cmd;
}

// The parser turns paths into the stack's own file numbers and drops those it can't map. A path
// counts only if it starts at the master file 3F00. The number of files is an upper limit, not a
// promise: a count of 3 with one path gives one file, and a count of 1 with two paths gives the
// first alone.
TEST_F(SatParseTest, RefreshNamesTheStackFilesOfItsPaths) {
    // A GSM card: EF IMSI (6F07) and EF SPN (6F46) under DF GSM; 5F3F is no file the stack has.
    const Bytes imsi{0x3F, 0x00, 0x7F, 0x20, 0x6F, 0x07}, spn{0x3F, 0x00, 0x7F, 0x20, 0x6F, 0x46};
    // Its last octet is 0x3F, the same as the first octet of a path. A reader that looked for 0x3F
    // to find the next path would start one octet early and lose the file after it.
    const Bytes unknown{0x3F, 0x00, 0x7F, 0x20, 0x5F, 0x3F};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) { all.insert(all.end(), p.begin(), p.end()); }
        return all;
    };
    struct Case { const char* what; Bytes cmd; std::vector<UINT16> files; };
    const Case cases[] = {
        {"two files in the list's order: 27.22.4.7.1 seq 1.2 style", Refresh(2, cat({imsi, spn})), {0x6F07, 0x6F46}},
        {"an unknown file first, 0x3F inside its identifier", Refresh(2, cat({unknown, spn})), {0x6F46}},
        {"an unknown file last", Refresh(2, cat({imsi, unknown})), {0x6F07}},
        {"fewer paths than the count", Refresh(3, imsi), {0x6F07}},
        {"more paths than the count", Refresh(1, cat({imsi, spn})), {0x6F07}},
        {"not from the master file", Refresh(1, {0x7F, 0x20, 0x6F, 0x07}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fetchRefresh takes the qualifier and the SIM besides the usual three arguments, so a
        // lambda without captures adapts it to Parser. The qualifier has to be passed because
        // ObjectsOf has already skipped the command details that contain it.
        ASSERT_EQ(Parse([](void** r, const UINT8* p, UINT32 n) { return fetchRefresh(r, p, n, 1, CFW_SIM_0); }, c.cmd,
                        [&](const void* rec) {
            auto* r = static_cast<const CFW_SAT_FILELIST_RSP*>(rec);
            EXPECT_EQ(r->nMode, 1);
            std::vector<UINT16> expected;
            // The expected numbers come from the stack's own mapping for files under DF GSM
            // (7F20), so the test doesn't depend on how the stack numbers its files.
            for (UINT16 f : c.files) { expected.push_back(CFW_GetStackSimFileID(f, 0x7F20, CFW_SIM_0)); }
            EXPECT_EQ(std::vector<UINT16>(r->nFiles, r->nFiles + r->nNumFiles), expected);
        }), 0u);
    }
    // Without its file list; another qualifier needs none.
    EXPECT_EQ(Parse([](void** r, const UINT8* p, UINT32 n) { return fetchRefresh(r, p, n, 2, CFW_SIM_0); },
                    {0xD0, 0x09, 0x81, 0x03, 0x01, 0x01, 0x02, 0x82, 0x02, 0x81, 0x82}), CFW_SAT_ERR_MALFORMED);
    // Qualifier 4 has no use for a file list, so the same eleven octets that fail with qualifier 2
    // are a complete command here.
    EXPECT_EQ(Parse([](void** r, const UINT8* p, UINT32 n) { return fetchRefresh(r, p, n, 4, CFW_SIM_0); },
                    {0xD0, 0x09, 0x81, 0x03, 0x01, 0x01, 0x04, 0x82, 0x02, 0x81, 0x82}), 0u);
}

}  // namespace
