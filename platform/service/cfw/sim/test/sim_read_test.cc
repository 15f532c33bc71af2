// The IMSI and preferred-list reads of a started card, over the scripted stack.
#include <gtest/gtest.h>

#include <string>

#include "cfw_events.h"
#include "sim_script.h"

namespace {

using namespace sim_test;

// The reads are started by the application and answered by the card when Drive runs, so each test
// calls, drives and then looks at the events.
class SimReadTest : public cfw_test::CfwTest {
protected:
    // Powers the framework on with `card` in slot 0 and runs its start.
    void Start(ScriptedCard& c)
    {
        cfw_test::PowerOn();
        ListenAsShell();
        c.Drive();
    }
};

// Takes over the string the event points to and frees it, so it may be called once per event, and
// only for a success: a failure carries an error code in nParam1, not an address.
std::string Digits(const COS_EVENT& ev)
{
    const auto* p = reinterpret_cast<const char*>(static_cast<uintptr_t>(ev.nParam1));
    std::string s = p != nullptr ? std::string(p) : std::string();
    if (p != nullptr) { (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ev.nParam1))); }
    return s;
}

TEST_F(SimReadTest, TheImsiComesAsItsDigitsAndItsErrorsAsCodes)
{
    // The first octet is the length, and digits follow low nibble first, except that the low
    // nibble of the second octet is no digit. 08 29 26 10 00 00 00 10 32 gives 2, 62, 01, 00, 00,
    // 00, 01, 23. A length of 9 fails because just eight octets follow it.
    struct {
        const char* name;
        Bytes file;
        // An empty Sw stands for a read that succeeds, as the "length 8" row shows.
        Sw sw;
        UINT8 type;
        UINT32 p1;           // the code of a failure
        std::string digits;  // of a success
    } const cases[] = {
        {"the stored IMSI cannot be read", {0x08, 0x29, 0x26, 0x10, 0x00, 0x00, 0x00, 0x10, 0x32}, {}, 0xF0,
         ERR_CME_SIM_IMSI_FAILURE, ""},
        {"length 8", {0x08, 0x29, 0x26, 0x10, 0x00, 0x00, 0x00, 0x10, 0x32}, {}, 0, 0, "262010000000123"},
        {"length 9 reaches past the file", {0x09, 0x29, 0x26, 0x10, 0x00, 0x00, 0x00, 0x10, 0x32}, {}, 0xF0,
         ERR_CME_SIM_IMSI_FAILURE, ""},
        {"length 1: one digit", {0x01, 0x29}, {}, 0, 0, "2"},
        {"length 0", {0x00}, {}, 0xF0, ERR_CME_SIM_IMSI_FAILURE, ""},
        {"length 10", {0x0A}, {}, 0xF0, ERR_CME_SIM_IMSI_FAILURE, ""},
        {"98 04 after a read", {0x08}, {0x98, 0x04}, 0xF0, 34, ""},
    };
    ScriptedCard card = GsmCard();
    Run([&] {
        Start(card);
        for (const auto& c : cases) {
            // No NV record in this harness: the first read cannot compare; the others skip it.
            g_GETIMSI[0] = &c != &cases[0];
            // The file is swapped without a new boot: each call reads the IMSI from the card
            // again.
            card.files[API_SIM_EF_IMSI].data = c.file;
            card.files[API_SIM_EF_IMSI].readSw = c.sw;
            cfw_test::App().clear();
            ASSERT_EQ(CFW_SimGetProviderId(0x21, CFW_SIM_0), ERR_SUCCESS);
            card.Drive();
            const auto got = AppEvents(EV_CFW_SIM_GET_PROVIDER_ID_RSP);
            ASSERT_EQ(got.size(), 1u) << c.name;
            const UINT8 type = (got[0].nParam3 >> 8) & 0xFF;
            EXPECT_EQ(type, c.type) << c.name;
            if (type == 0) {
                EXPECT_EQ(got[0].nParam2, c.digits.size()) << c.name;
                EXPECT_EQ(Digits(got[0]), c.digits) << c.name;
            } else {
                EXPECT_EQ(got[0].nParam1, c.p1) << c.name;
            }
        }
        // A slot index out of range is refused at once by the return value.
        EXPECT_EQ(CFW_SimGetProviderId(0x21, 2), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_SimGetPrefOperatorList(0x21, 7), ERR_CFW_INVALID_PARAMETER);
    });
}

// Entries as the event carries them: six digits each.
std::vector<Bytes> Entries(const COS_EVENT& ev)
{
    // An event carries one block of nParam2 entries, six octets apart. The block is freed here, so
    // an event can be unpacked once.
    std::vector<Bytes> out;
    const auto* p = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(ev.nParam1));
    for (UINT32 i = 0; i < ev.nParam2; ++i) { out.emplace_back(p + 6 * i, p + 6 * i + 6); }
    if (p != nullptr) { (void)CSW_Free(const_cast<UINT8*>(p)); }
    return out;
}

TEST_F(SimReadTest, ThePreferredListIsReadWholeInPiecesOfAtMost250Octets)
{
    struct {
        const char* name;
        bool usim;
        UINT16 size;
        // The last piece is what remains: 300 octets are read as 250 and 50. As 250 is no multiple
        // of 3, SIM entry 83, octets 249 to 251, lies across both reads and must be joined again.
        std::vector<std::pair<UINT16, UINT8>> reads;   // offset, length
    } const cases[] = {
        {"SIM, 300 octets", false, 300, {{0, 250}, {250, 50}}},
        {"USIM, 500 octets", true, 500, {{0, 250}, {250, 250}}},
        {"USIM, 255 octets", true, 255, {{0, 250}, {250, 5}}},
        {"SIM, 6 octets", false, 6, {{0, 6}}},
    };
    Run([&] {
    ScriptedCard atPowerOn = GsmCard();
    Start(atPowerOn);
    for (const auto& c : cases) {
        ScriptedCard card = c.usim ? UsimCard() : GsmCard();
        const UINT8 file = c.usim ? API_USIM_EF_PLMNWACT : API_SIM_EF_PLMNSEL;
        // A USIM entry has two octets more than a SIM entry; they stay 0xFF here and do not appear
        // in the event.
        const UINT8 entry = c.usim ? 5 : 3;
        Bytes data(c.size, 0xFF);
        // The third octet of each entry is its own index, so an entry lost, repeated or misplaced
        // would show. The longest list has 100 entries, which fits in one octet.
        for (UINT16 i = 0; i + entry <= c.size; i = static_cast<UINT16>(i + entry)) {
            data[i] = 0x62;
            data[i + 1] = 0xF2;
            data[i + 2] = static_cast<UINT8>(i / entry);
        }
        card.files[file] = Transparent(c.usim ? UsimEf(c.size) : GsmEf(c.size), data);
        cfw_test::App().clear();
        {
            card.Boot();
            // Booting the card reads files too, so the reads of the list are those after this
            // count.
            const size_t before = card.Sent(API_SIM_READBINARY_REQ).size();
            ASSERT_EQ(CFW_SimGetPrefOperatorList(0x22, CFW_SIM_0), ERR_SUCCESS);
            card.Drive();
            const auto reads = card.Sent(API_SIM_READBINARY_REQ);
            ASSERT_EQ(reads.size() - before, c.reads.size()) << c.name;
            for (size_t i = 0; i < c.reads.size(); ++i) {
                const Bytes& b = reads[before + i].body;
                // The offset is sent low octet first: 250 is FA 00. The length has a single octet,
                // which is why a piece has to stay below 256.
                EXPECT_EQ(b[2] | b[3] << 8, c.reads[i].first) << c.name;
                EXPECT_EQ(b[4], c.reads[i].second) << c.name;
            }
            const auto got = AppEvents(EV_CFW_SIM_GET_PREF_OPERATOR_LIST_RSP);
            ASSERT_EQ(got.size(), 1u) << c.name;
            const auto entries = Entries(got[0]);
            ASSERT_EQ(entries.size(), c.size / entry) << c.name;
            // For 300 octets the last index is 99, or 0x63, so the entry ends in 3, 6, F: low
            // nibble first, then the filler digit.
            EXPECT_EQ(entries.back(), (Bytes{2, 6, 2, static_cast<UINT8>((entries.size() - 1) & 0xF),
                                             static_cast<UINT8>((entries.size() - 1) >> 4), 0xF}))
                << c.name << ": the last entry comes from octets read";
        }
    }
    });
}

TEST_F(SimReadTest, ThePreferredListWaitsForItsOwnAnswer)
{
    ScriptedCard card = GsmCard();
    Run([&] {
        Start(card);
        ASSERT_EQ(CFW_SimGetPrefOperatorList(0x22, CFW_SIM_0), ERR_SUCCESS);
        // Someone else's answer arrives first: it is not taken for the file's status.
        api_SimFileCnf_t other{};
        // The stray answer reports success, so it would pass for a good status if the service
        // looked at the status octets without checking which confirmation it got.
        other.Sw1 = 0x90;
        const auto* o = reinterpret_cast<const UINT8*>(&other);
        cfw_test::FromStack(API_SIM_READRECORD_CNF, CFW_SIM_0, Bytes(o, o + sizeof other));
        EXPECT_TRUE(AppEvents(EV_CFW_SIM_GET_PREF_OPERATOR_LIST_RSP).empty());
        // The card now answers the request still pending, and the read goes on as if nothing had
        // come between.
        card.Drive();
        const auto got = AppEvents(EV_CFW_SIM_GET_PREF_OPERATOR_LIST_RSP);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].nParam2, 2u);
        EXPECT_EQ(Entries(got[0])[0], (Bytes{2, 6, 2, 0, 1, 0xF}));
    });
}

}  // namespace
