// The default-alphabet tables, built at compile time from the codes that differ from the
// application's bytes. A byte the alphabet lacks travels as "?"; a code without a character
// arrives as "?".
#include "sdk_sms_alphabet.h"

namespace sdk::sms {

namespace {

struct Pair {
    uint8_t local;
    uint8_t code;
};

constexpr uint8_t kMissing = '?';

// Codes whose character is not its own byte. The Greek capitals have no one-byte character.
constexpr Pair kMoved[] = {
    {'@', 0x00},  {0xA3, 0x01}, {'$', 0x02},  {0xA5, 0x03}, {0xE8, 0x04}, {0xE9, 0x05}, {0xF9, 0x06},
    {0xEC, 0x07}, {0xF2, 0x08}, {0xC7, 0x09}, {0xD8, 0x0B}, {0xF8, 0x0C}, {0xC5, 0x0E}, {0xE5, 0x0F},
    {'_', 0x11},  {0xC6, 0x1C}, {0xE6, 0x1D}, {0xDF, 0x1E}, {0xC9, 0x1F}, {0xA4, 0x24}, {0xA1, 0x40},
    {0xC4, 0x5B}, {0xD6, 0x5C}, {0xD1, 0x5D}, {0xDC, 0x5E}, {0xA7, 0x5F}, {0xBF, 0x60}, {0xE4, 0x7B},
    {0xF6, 0x7C}, {0xF1, 0x7D}, {0xFC, 0x7E}, {0xE0, 0x7F},
};

// The extension. The euro sign, which has no Latin-1 byte, is the application's byte 162.
constexpr Pair kExtended[] = {
    {'^', 0x14}, {'{', 0x28}, {'}', 0x29}, {'\\', 0x2F}, {'[', 0x3C}, {'~', 0x3D}, {']', 0x3E}, {'|', 0x40},
    {162, 0x65},
};
// Received only: the form feed is not sent escaped.
constexpr Pair kFormFeed{0x0C, 0x0A};

// Characters with the same byte and code: space to "?" without "$" and "@", the letters, the
// line feed, the carriage return, and the escape itself, which an application may write.
constexpr bool Same(unsigned c)
{
    return c == '\n' || c == '\r' || c == kEscape || (c >= 0x20 && c <= 0x3F && c != '$') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

constexpr CharTable MakeToDefault()
{
    CharTable t{};
    for (unsigned c = 0; c < 256; ++c) { t[c] = Same(c) ? static_cast<uint8_t>(c) : kMissing; }
    for (const Pair& p : kMoved) { t[p.local] = p.code; }
    return t;
}

constexpr CharTable MakeExtendedToDefault()
{
    CharTable t = MakeToDefault();
    for (const Pair& p : kExtended) { t[p.local] = p.code; }
    return t;
}

constexpr CharTable MakeToAscii()
{
    CharTable t{};
    for (unsigned c = 0; c < 256; ++c) { t[c] = c < 0x80 && Same(c) && c != kEscape ? static_cast<uint8_t>(c) : kMissing; }
    for (const Pair& p : kMoved) { t[p.code] = p.local; }
    return t;
}

// An escaped code without an extension character reads as the code itself would.
constexpr CharTable MakeExtendedToAscii()
{
    CharTable t = MakeToAscii();
    for (const Pair& p : kExtended) { t[p.code] = p.local; }
    t[kFormFeed.code] = kFormFeed.local;
    return t;
}

}  // namespace

constinit const CharTable ATAsciiToDefaultArray = MakeToDefault();
constinit const CharTable ATExtendedAsciiToDefaultArray = MakeExtendedToDefault();
constinit const CharTable ATDefaultToAsciiArray = MakeToAscii();
constinit const CharTable ATDefaultToExtendedAsciiArray = MakeExtendedToAscii();

bool IsEscaped(uint8_t c)
{
    for (const Pair& p : kExtended) {
        if (p.local == c) { return true; }
    }
    return false;
}

size_t AsciiToDefault(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    size_t n = 0;
    const auto put = [&](uint8_t code) {
        if (n < out.size()) { out[n] = code; }
        ++n;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const uint8_t c = in[i];
        if (!IsEscaped(c)) {
            put(ATAsciiToDefaultArray[c]);
            continue;
        }
        // An escape the application wrote itself is not doubled.
        if (i == 0 || in[i - 1] != kEscape) { put(kEscape); }
        put(ATExtendedAsciiToDefaultArray[c]);
    }
    return n;
}

size_t DefaultToAscii(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    size_t n = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        uint8_t c;
        if (in[i] == kEscape && i + 1 < in.size()) {
            c = ATDefaultToExtendedAsciiArray[in[++i]];
        } else {
            c = ATDefaultToAsciiArray[in[i]];
        }
        if (n < out.size()) { out[n] = c; }
        ++n;
    }
    return n;
}

}  // namespace sdk::sms
