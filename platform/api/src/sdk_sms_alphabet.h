// The GSM default alphabet of text messages and its escape extension, against the one-byte
// characters the SDK's applications write (ASCII and the Latin-1 letters the alphabet holds).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sdk::sms {

using CharTable = std::array<uint8_t, 256>;

// Indexed by the application's byte: its default-alphabet code, and its extension code for the
// characters that travel behind the escape.
extern const CharTable ATAsciiToDefaultArray;
extern const CharTable ATExtendedAsciiToDefaultArray;
// Indexed by a received code: the application's byte, and the byte of an escaped code.
extern const CharTable ATDefaultToAsciiArray;
extern const CharTable ATDefaultToExtendedAsciiArray;

constexpr uint8_t kEscape = 0x1B;

// Whether the character travels as the escape followed by its extension code.
bool IsEscaped(uint8_t c);

// The application's text as default-alphabet codes, one a byte. Returns the number of codes the
// whole text needs, which may exceed out.size(): only what fits is written.
size_t AsciiToDefault(std::span<const uint8_t> in, std::span<uint8_t> out);
// Received codes as the application's text; an escape takes the code after it. Returns the
// number of bytes the whole text needs; only what fits is written.
size_t DefaultToAscii(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace sdk::sms
