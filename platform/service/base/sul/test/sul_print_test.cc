// The compact formatted print beside the C library's where they agree, and its own answers
// where it differs (%c keeps 7 bits, %hd reads 16 bits, NULL text prints nothing, unknown
// conversions are copied).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sul.h"

namespace {

std::string Ours(const char* fmt, ...)
{
    char buf[128];
    va_list args;
    va_start(args, fmt);
    const INT32 n = SUL_Vsprintf(buf, fmt, args);
    va_end(args);
    EXPECT_EQ(n, static_cast<INT32>(std::string(buf).size()));
    return buf;
}

TEST(SulPrint, NumbersAndTextAsTheCLibraryPrintsThem)
{
    const struct { const char* fmt; INT32 v; } kNumbers[] = {
        {"%d", -42}, {"%5d", -42}, {"%-5d|", -42}, {"%05d", -42}, {"%+d", 7}, {"% d", 7}, {"%+05d", 7},
        {"%i", 0}, {"%u", -1}, {"%o", 8}, {"%x", 0xBEEF}, {"%X", 0xBEEF}, {"%08X", 0xBEEF},
        {"%ld", 123456789}, {"%d", INT32(0x80000000)}, {"a%%b%dc", 5},
    };
    for (const auto& c : kNumbers) {
        char expected[64];
        std::snprintf(expected, sizeof expected, c.fmt, c.v);
        EXPECT_EQ(Ours(c.fmt, c.v), expected) << c.fmt;
    }
    EXPECT_EQ(Ours("[%s|%6s|%-6s|%.2s]", "abc", "abc", "abc", "abc"), "[abc|   abc|abc   |ab]");
}

TEST(SulPrint, ItsOwnAnswers)
{
    EXPECT_EQ(Ours("%c", 0xC1), "A");                       // low 7 bits
    EXPECT_EQ(Ours("%hd", 0x12345678), "22136");            // 0x5678 as 16 bits
    EXPECT_EQ(Ours("%hd", 0xFFFF), "-1");
    EXPECT_EQ(Ours("<%s>", static_cast<const char*>(nullptr)), "<>");
    EXPECT_EQ(Ours("%p", reinterpret_cast<void*>(0xAB0)), "0xab0");
    EXPECT_EQ(Ours("%lq!"), "%lq!");                        // unknown conversion copied
}

}  // namespace
