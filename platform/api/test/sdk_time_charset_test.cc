// The time and character-set families on the simulated chip: the RTC's time with its zone,
// local time, time stamps, and the conversions with their byte orders and refusals.
#include <gtest/gtest.h>

#include <string>

#include "cfw_nv.h"
#include "ml.h"
#include "sdk_fixture.h"

// Runs the conversions and clock calls in a task on the simulated chip and compares them with
// literal bytes and numbers. Converted turns each conversion's outcome into a string, so a refusal
// is compared like a result. The time test is one sequence: the zone set by one step decides what
// later steps read, so their order matters.
extern "C" uint32_t sdk_mktime(struct tm* timer);

namespace {

// Cast to struct tm for sdk_mktime, so the nine ints must keep this order. The year is written in
// full and January is 1, unlike C's own tm.
struct SdkTm { int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst; };

class SdkFamiliesTest : public SdkTest {};

std::string Bytes(const uint8_t* p, uint32_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The bytes a conversion produced (freeing them), or "FAILED".
template <typename Convert>
std::string Converted(Convert convert, const std::string& in, Charset_t set)
{
    uint8_t* out = nullptr;
    uint32_t len = 0;
    if (!convert(reinterpret_cast<uint8_t*>(const_cast<char*>(in.data())), static_cast<uint16_t>(in.size()), set, &out,
                 &len)) {
        return "FAILED";
    }
    std::string s = Bytes(out, len);
    CSW_Free(out);
    return s;
}

TEST_F(SdkFamiliesTest, ConversionsWithTheirByteOrdersAndRefusals)
{
    InTask([] {
        ML_Init();
        EXPECT_STREQ(GetCharset(CHARSET_ISO8859_1), "ISO8859_1");
        EXPECT_STREQ(SMS_GetCharset(CHARSET_CP936), "CP936");
        EXPECT_EQ(GetCharset(CHARSET_MAX), nullptr);
        EXPECT_EQ(Converted(LocalLanguage2Unicode, "\xE2\x82\xAC", CHARSET_UTF_8), "\x20\xAC");
        // The explicit length keeps the leading zero byte, at which a plain literal would end.
        EXPECT_EQ(Converted(Unicode2LocalLanguage, std::string("\x00\xE9", 2), CHARSET_UTF_8), "\xC3\xA9");
        // Low byte first here: 'A' gives 41 00, while LocalLanguage2Unicode above gives U+20AC as
        // 20 AC.
        EXPECT_EQ(Converted(LocalLanguage2UnicodeBigEndian, "A", CHARSET_ISO8859_1), std::string("A\0", 2));
        EXPECT_EQ(Converted(SMS_LocalLanguage2Unicode, "\xB0\xA1", CHARSET_CP936), "\x55\x4A");
        EXPECT_EQ(Converted(SMS_Unicode2LocalLanguage, "\x55\x4A", CHARSET_CP936), "\xB0\xA1");
        EXPECT_EQ(Converted(Unicode2LocalLanguage, std::string("\x00\xE9", 2), CHARSET_ISO8859_1), "\xE9");
        // A lone continuation byte, a sequence cut short, a four-byte character past U+FFFF, and a
        // good letter before a cut sequence.
        for (const char* bad : {"\x82", "\xE2\x82", "\xF0\x9F\x98\x80", "a\xC3"}) {
            EXPECT_EQ(Converted(LocalLanguage2Unicode, bad, CHARSET_UTF_8), "FAILED") << Bytes(reinterpret_cast<const uint8_t*>(bad), 1);
        }
        EXPECT_EQ(Converted(Unicode2LocalLanguage, std::string(144, 'A'), CHARSET_ISO8859_1), "FAILED");   // past 142
        uint8_t packed[8] = {};
        EXPECT_EQ(GSM_8BitTo7Bit(reinterpret_cast<const uint8_t*>("hellohe"), packed, 7), 7);
        // Seven 7-bit characters fill 49 of the 56 bits. Bit 0 of the last byte is still the top
        // bit of 'e' and is masked off; the seven bits above it hold CR, 0x0D << 1 = 0x1A.
        EXPECT_EQ(packed[6] & 0xFE, 0x1A);   // the CR padding
        uint8_t text[8] = {};
        // 7 bytes unpack to 56 / 7 = 8 characters, the eighth being the CR.
        EXPECT_EQ(GSM_7BitTo8Bit(packed, text, 7), 8);
        EXPECT_EQ(Bytes(text, 7), "hellohe");
    });
}

TEST_F(SdkFamiliesTest, TheRtcTimeWithItsZoneLocalTimeAndTimeStamps)
{
    InTask([] {
        ASSERT_EQ(NV_Init(), 0);
        RTC_Time_t set = {2018, 7, 3, 12, 30, 0, 5, 30};
        ASSERT_TRUE(TIME_SetRtcTime(&set));
        // The zone counts quarter hours: 5 * 4 + 30 / 15 = 22.
        EXPECT_EQ(TIME_GetTimeZone(), 22);
        RTC_Time_t got{};
        ASSERT_TRUE(TIME_GetRtcTime(&got));
        EXPECT_EQ(got.year, 2018);
        EXPECT_EQ(got.hour, 12);
        EXPECT_EQ(got.timeZone, 5);
        EXPECT_EQ(got.timeZoneMinutes, 30);
        ASSERT_TRUE(TIME_SetTimeZone(-23));
        ASSERT_TRUE(TIME_GetRtcTime(&got));
        // -23 quarters are -345 minutes, split into -5 hours and -45 minutes: both parts carry the
        // sign.
        EXPECT_EQ(got.timeZone, -5);
        EXPECT_EQ(got.timeZoneMinutes, -45);

        ASSERT_TRUE(TIME_SetTimeZone(32));
        TIME_System_t system{}, local{};
        ASSERT_TRUE(TIME_GetSystemTime(&system));
        ASSERT_TRUE(TIME_GetLocalTime(&local));
        EXPECT_EQ(TIME_SystemTime2TimeStamp(&local) - TIME_SystemTime2TimeStamp(&system), 8u * 3600);
        local.hour = 23;   // setting local 23:xx means 15:xx on the clock
        ASSERT_TRUE(TIME_SetLocalTime(&local));
        ASSERT_TRUE(TIME_GetSystemTime(&system));
        EXPECT_EQ(system.hour, 15);

        SdkTm t = {0, 0, 0, 1, 1, 2000, 6, 0, 0};
        EXPECT_EQ(sdk_mktime(reinterpret_cast<struct tm*>(&t)), 0u);
        t.tm_mday = 2;
        EXPECT_EQ(sdk_mktime(reinterpret_cast<struct tm*>(&t)), 86400u);
        t.tm_mon = 13;
        // Month 13 gives 0, as 2000-01-01 does; the day is still 2, so this 0 is a refusal.
        EXPECT_EQ(sdk_mktime(reinterpret_cast<struct tm*>(&t)), 0u);
        TIME_System_t back{};
        ASSERT_TRUE(TIME_TimeStamp2SystemTime(86400, &back));
        EXPECT_EQ(back.day, 2);
        EXPECT_EQ(back.dayOfWeek, 0);   // 2000-01-02, a Sunday
    }, sim::Seconds(5));
}

}  // namespace
