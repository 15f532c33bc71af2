// cp936: ASCII as single bytes, the GB2312 characters as two bytes (lead byte first). Values
// from 0x80 up exist only as two-byte codes: a single byte from 0x80 up is always a lead byte,
// so writing one for such a value would make text that cannot be read back.
#include "ml_gb2312_table.h"
#include "ml_internal.h"

namespace {

constexpr UINT16 kEucOffset = 0x8080;

const GB2312_STRUCT* RowOf(UINT16 code)
{
    for (UINT32 r = 0; r < gb2312_row_count; ++r) {
        if (code >= gb2312_array[r].min && code <= gb2312_array[r].max) { return &gb2312_array[r]; }
    }
    return nullptr;
}

INT32 Char2Uni(const UINT8* raw, UINT32 boundlen, UINT16* uni)
{
    if (boundlen == 0) { return ml::kNoCharacter; }
    if (raw[0] < 0x80) {
        *uni = raw[0];
        return 1;
    }
    if (boundlen < 2) {   // a lead byte without its second byte
        sxs_fprintf(ml::kTrace, "cp936: lead byte 0x%02x at the end of the text", raw[0]);
        return ml::kNoCharacter;
    }
    const UINT16 code = static_cast<UINT16>((raw[0] << 8 | raw[1]) - kEucOffset);
    const GB2312_STRUCT* row = RowOf(code);
    const UINT16 value = row == nullptr ? 0 : row->value[code - row->min];
    if (value == 0) {
        sxs_fprintf(ml::kTrace, "cp936: no character for 0x%02x%02x", raw[0], raw[1]);
        return ml::kNoCharacter;
    }
    *uni = value;
    return 2;
}

INT32 Uni2Char(UINT16 uni, UINT8* out, UINT32 boundlen)
{
    if (uni < 0x80) {
        if (boundlen < 1) { return ml::kNoCharacter; }
        out[0] = static_cast<UINT8>(uni);
        return 1;
    }
    for (UINT32 r = 0; r < gb2312_row_count; ++r) {
        const GB2312_STRUCT& row = gb2312_array[r];
        for (UINT16 i = 0; i < row.size; ++i) {
            if (row.value[i] != uni) { continue; }
            if (boundlen < 2) { return ml::kNoCharacter; }
            const UINT16 code = static_cast<UINT16>(row.min + i + kEucOffset);
            out[0] = static_cast<UINT8>(code >> 8);
            out[1] = static_cast<UINT8>(code);
            return 2;
        }
    }
    if (boundlen >= 2) { out[0] = out[1] = 0; }
    return ml::kNoCharacter;
}

ML_Table g_table = {"cp936", Uni2Char, Char2Uni, nullptr, nullptr, nullptr};

}  // namespace

ML_Table* ml::Cp936Table() { return &g_table; }
