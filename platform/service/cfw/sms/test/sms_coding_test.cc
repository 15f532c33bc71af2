// The coding rules beside libosmocore's coders: time stamps (both zone signs), addresses, and the
// data-coding-scheme tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
#include <osmocom/gsm/protocol/gsm_04_11.h>
#include <osmocom/gsm/gsm0411_utils.h>
}

#include "cfw_sms_pdu.h"
#include "sms_params.h"
#include "tshark_peer.h"

using sms_test::Bytes;

namespace {

// Checks the coding functions against fixed tables and, where possible, against independent
// coders. Time stamps are encoded, decoded back, compared with libosmocore and finally read by
// tshark in one batch of messages gathered during the loop. Dialled numbers are compared with
// libosmocore's address field, while coding schemes, address types and record states are checked
// against expected values alone. The time test changes the process time zone and removes the
// setting again before it ends.
struct TimeCase {
    TM_SMS_TIME_STAMP t;
    const char* tz;      // POSIX zone in which libosmocore writes the same stamp, or nullptr
    Bytes octets;
    const char* tsharkZone;
};

}  // namespace

TEST(SmsCoding, TimeStampsBothWaysAgreeWithLibosmocore)
{
    // Stamp octets hold two decimal digits with the low one in the high half, so 2009 becomes
    // 0x90. The zone counts quarter hours: +2 hours is 08, written 0x80, and -3 hours is 12,
    // written 0x21 plus the sign bit 0x08, giving 0x29.
    const TimeCase cases[] = {
        {{2009, 3, 7, 8, 5, 2, 0}, "UTC0", {0x90, 0x30, 0x70, 0x80, 0x50, 0x20, 0x00}, "0"},
        // libosmocore writes a zone west of Greenwich otherwise (0x58 for -3 h); tshark reads ours.
        {{2009, 3, 7, 8, 5, 2, -3}, nullptr, {0x90, 0x30, 0x70, 0x80, 0x50, 0x20, 0x29}, "12"},
        {{2017, 10, 19, 11, 27, 57, 2}, "<+02>-2", {0x71, 0x01, 0x91, 0x11, 0x72, 0x75, 0x80}, "8"},
    };
    std::vector<PeerCheck> checks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tsharkZone);
        UINT8 scts[7] = {};
        sms_tool_SMSTime_TO_SCTS(c.t, scts);
        EXPECT_EQ(Bytes(scts, scts + 7), c.octets);
        TM_SMS_TIME_STAMP back{};
        sms_mt_SerializeTime(&back, scts);
        // The whole structure is compared byte by byte, so back starts zeroed to keep unwritten
        // bytes from differing.
        EXPECT_EQ(std::memcmp(&back, &c.t, sizeof back), 0) << int(back.iZone);

        // An SMS-DELIVER carrying the stamp, as the network sends it (CP-DATA, RP-DATA).
        Bytes cp = {0x09, 0x01, 0x1C, 0x01, 0x01, 0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, 0x00, 0x10,
                    0x04, 0x04, 0x91, 0x36, 0x19, 0x00, 0x00};
        // The lengths above are fixed and include what is appended here. The 7 octets before the
        // stamp, the stamp and 2 octets of user data make 0x10, and the whole CP payload makes
        // 0x1C; a longer text would need both changed.
        cp.insert(cp.end(), scts, scts + 7);
        cp.insert(cp.end(), {0x01, 0x41});
        checks.push_back({c.tsharkZone, Gsmtap::Dtap, cp,
                          {{"gsm_sms.scts.year", std::to_string(c.t.uYear % 100)},
                           {"gsm_sms.scts.month", std::to_string(c.t.uMonth)},
                           {"gsm_sms.scts.seconds", std::to_string(c.t.uSecond)},
                           {"gsm_sms.scts.timezone", c.tsharkZone}}});
        if (c.tz == nullptr) { continue; }
        // libosmocore writes the same instant in the same zone alike.
        struct tm utc{};
        utc.tm_year = c.t.uYear - 1900;
        utc.tm_mon = c.t.uMonth - 1;
        utc.tm_mday = c.t.uDay;
        utc.tm_hour = c.t.uHour;
        utc.tm_min = c.t.uMinute;
        utc.tm_sec = c.t.uSecond;
        // POSIX zone signs run the other way, so "<+02>-2" lies two hours east. The zone must be
        // active before gsm340_gen_scts runs, as it takes the offset from the local time.
        setenv("TZ", c.tz, 1);
        tzset();
        uint8_t osmo[7] = {};
        // timegm reads the fields as UTC, so the zone is subtracted to get the true instant:
        // 11:27:57 at +2 becomes 09:27:57.
        gsm340_gen_scts(osmo, timegm(&utc) - c.t.iZone * 3600);
        EXPECT_EQ(Bytes(osmo, osmo + 7), c.octets);
    }
    // Later tests in the same process would otherwise run in the last case's zone.
    unsetenv("TZ");
    tzset();
    ExpectTsharkReadsTheSame(checks);
    // The field holds quarter hours; the sign shows in tshark's text.
    if (TsharkAvailable()) {
        // Index 1 is the -3 hour case, so this depends on the order of the table. Its numeric
        // field reads 12 without a sign, which is why the text is searched as well.
        const auto text = TsharkTextOfEach({{Gsmtap::Dtap, checks[1].octets}});
        ASSERT_EQ(text.size(), 1u);
        EXPECT_NE(text[0].find("GMT - 3 hours"), std::string::npos) << text[0];
    }
}

TEST(SmsCoding, DestinationsAgreeWithLibosmocoresAddressField)
{
    struct Case {
        const char* dial;
        UINT8 type;
        const char* digits;   // as libosmocore takes them
        UINT8 osmoType;       // TON
    };
    // A leading plus makes the number international even with type 129, and type 145 does so
    // without a plus. Empty digits mark an expected refusal, here 22 digits or a letter.
    const Case cases[] = {
        {"+447785016005", 129, "447785016005", 1}, {"447785016005", 145, "447785016005", 1},
        {"12345", 129, "12345", 0},                {"0123456789012345678901", 129, "", 0},
        {"12a4", 129, "", 0},                      {"161161", 161, "161161", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dial);
        CFW_DIALNUMBER n{reinterpret_cast<UINT8*>(const_cast<char*>(c.dial)), static_cast<UINT8>(std::strlen(c.dial)), c.type, 0};
        UINT8 sdn[24] = {};
        UINT8 len = 0;
        const UINT32 r = SUL_UserDialNum2StackDialNum(&n, sdn, &len);
        if (*c.digits == 0) {
            EXPECT_EQ(r, SMS_ERR_PDU_INVALID);
            continue;
        }
        ASSERT_EQ(r, 0u);
        uint8_t oa[12] = {};
        // The 5 digits of 12345 take 3 BCD octets, so libosmocore writes 5 octets and ours has 4.
        // The comparison therefore starts at oa + 1.
        const int osmoLen = gsm340_gen_oa(oa, sizeof oa, c.osmoType, 1, c.digits);
        // libosmocore's field: digit count, TON/NPI, BCD; ours is the last two.
        ASSERT_EQ(osmoLen, len + 1);
        EXPECT_EQ(Bytes(sdn, sdn + len), Bytes(oa + 1, oa + osmoLen));
    }
}

TEST(SmsCoding, DataCodingSchemesFollowTheirGroups)
{
    struct Case {
        UINT8 dcs;
        UINT8 cls, alphabet, compressed;   // from presets 9, 9, 9
        UINT32 check;
        UINT8 normalised;
    };
    // A 9 means the parser left that output alone, as it does for all three with 0x40, although it
    // still returns 0. Class 4 stands for no class. Normalising drops the class but keeps alphabet
    // and compression, so 0x36 becomes 0x24; a refused scheme such as 0x1C stays unchanged.
    const Case cases[] = {
        {0x00, 4, 0, 9, 0, 0x00}, {0x11, 1, 0, 9, 0, 0x00}, {0x1C, 0, 3, 9, SMS_CODER_REFUSED, 0x1C},
        {0x08, 4, 2, 9, 0, 0x08}, {0x36, 2, 1, 1, 0, 0x24}, {0x24, 4, 1, 1, 0, 0x24},
        {0x40, 9, 9, 9, SMS_CODER_REFUSED, 0x40}, {0xC8, 9, 9, 9, 0, 0x00}, {0xE0, 9, 9, 9, 0, 0x08},
        {0xF6, 2, 1, 9, 0, 0x04}, {0xF1, 1, 0, 9, 0, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.dcs));
        UINT8 cls = 9, alphabet = 9, compressed = 9;
        EXPECT_EQ(sms_mt_SmsParseDCS(c.dcs, &cls, &alphabet, &compressed), 0u);
        EXPECT_EQ(cls, c.cls);
        EXPECT_EQ(alphabet, c.alphabet);
        EXPECT_EQ(compressed, c.compressed);
        UINT8 dcs = c.dcs;
        EXPECT_EQ(sms_tool_CheckDcs(&dcs), c.check);
        EXPECT_EQ(dcs, c.normalised);
    }
    // Known address types come back unchanged, while 0x00 falls back to 129.
    for (auto [ton, type] : {std::pair{0x91, 145}, {0xA1, 161}, {0xD0, 208}, {0x81, 129}, {0x00, 129}}) {
        EXPECT_EQ(_GetRealTOOA(static_cast<UINT8>(ton)), type);
    }
    for (auto [framework, sim] : {std::pair{1, 3}, {2, 1}, {4, 7}, {8, 5}, {16, 13}, {32, 21}, {64, 29}}) {
        EXPECT_EQ(sms_tool_StatusToSim(static_cast<UINT8>(framework)), sim);
        // The three upper bits are set to show that they are ignored when a card status is read.
        EXPECT_EQ(sms_tool_StatusFromSim(static_cast<UINT8>(sim | 0xE0)), framework);
    }
    // The lowest bit marks a used card record, so 0x02 is a free one and has no framework status.
    EXPECT_EQ(sms_tool_StatusFromSim(0x02), 0);
}
