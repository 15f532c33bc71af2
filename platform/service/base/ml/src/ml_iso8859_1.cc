// ISO 8859-1: every byte is the UCS-2 value of the same number. The zero entry is no character:
// a NUL ends text rather than being part of it.
#include <array>

#include "ml_internal.h"

namespace {

constexpr std::array<UINT16, 256> kCharset2Uni = [] {
    std::array<UINT16, 256> t{};
    for (UINT32 i = 0; i < t.size(); ++i) { t[i] = static_cast<UINT16>(i); }
    return t;
}();

constexpr std::array<UINT8, 256> kPage00 = [] {
    std::array<UINT8, 256> t{};
    for (UINT32 i = 0; i < t.size(); ++i) { t[i] = static_cast<UINT8>(i); }
    return t;
}();

// Pages of 256 UCS-2 values; only the first holds characters of this set.
constexpr std::array<const UINT8*, 256> kPageUni2Charset = {kPage00.data()};

INT32 Uni2Char(UINT16 uni, UINT8* out, UINT32 boundlen)
{
    const UINT8* page = kPageUni2Charset[uni >> 8];
    if (boundlen == 0 || page == nullptr || page[uni & 0xFF] == 0) { return ml::kNoCharacter; }
    out[0] = page[uni & 0xFF];
    return 1;
}

INT32 Char2Uni(const UINT8* raw, UINT32 boundlen, UINT16* uni)
{
    if (boundlen == 0 || kCharset2Uni[raw[0]] == 0) { return ml::kNoCharacter; }
    *uni = kCharset2Uni[raw[0]];
    return 1;
}

ML_Table g_table = {"ISO8859_1", Uni2Char, Char2Uni, nullptr, nullptr, nullptr};

}  // namespace

ML_Table* ml::Iso8859_1Table() { return &g_table; }
