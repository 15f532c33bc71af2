// Whole-text conversions between a local set and UCS-2. On any failure the caller gets no
// buffer (out NULL) and ML_FAILED.
#include <cstring>

#include "ml_internal.h"

namespace {

enum class Order { HighFirst, LowFirst };

UINT8* ZeroedBuffer(UINT32 size)
{
    auto* p = static_cast<UINT8*>(CSW_Malloc(size));
    if (p != nullptr) { std::memset(p, 0, size); }
    return p;
}

// Common exit for failed conversions: it gives the block back and clears the caller's pointer, so
// no freed address stays in out. A null buffer is accepted, because a failed allocation ends here
// too. out_len is left as the caller set it.
UINT32 Fail(UINT8** out, UINT8* buffer)
{
    if (buffer != nullptr) { (void)CSW_Free(buffer); }
    *out = nullptr;
    return ML_FAILED;
}

// Null when the name, given or default, matches no registered table; both conversions turn that
// into ML_FAILED.
const ML_Table* TableFor(const char* nCharset)
{
    return ML_FindTable(nCharset != nullptr ? nCharset : ml::DefaultCodePage());
}

UINT32 LocalToUnicode(const UINT8* in, UINT32 in_len, UINT8** out, UINT32* out_len, const char* nCharset,
                      Order order)
{
    // Each step below writes two bytes and consumes at least one, so 2 x in_len bytes must fit.
    // The size is at least 3 x in_len + 1: for 2 input bytes, 10 rounds down to 8 and 4 are the
    // most used. Empty input still gets a 4-byte block, which the caller must free.
    const UINT32 size = (3 * in_len + 4) & ~3u;
    UINT8* buffer = ZeroedBuffer(size);
    *out = buffer;
    const ML_Table* table = TableFor(nCharset);
    if (buffer == nullptr || table == nullptr) { return Fail(out, buffer); }
    UINT32 written = 0;
    for (UINT32 pos = 0; pos < in_len;) {
        UINT16 uni = 0;
        const INT32 used = table->char2uni(in + pos, in_len - pos, &uni);
        // Zero must fail as well as negative values, since pos would otherwise stand still and the
        // loop never end.
        if (used <= 0) { return Fail(out, buffer); }
        pos += static_cast<UINT32>(used);
        const auto high = static_cast<UINT8>(uni >> 8), low = static_cast<UINT8>(uni);
        buffer[written++] = order == Order::HighFirst ? high : low;
        buffer[written++] = order == Order::HighFirst ? low : high;
    }
    *out_len = written;
    return ML_SUCCESS;
}

}  // namespace

extern "C" UINT32 ML_LocalLanguage2Unicode(const UINT8* in, UINT32 in_len, UINT8** out, UINT32* out_len,
                                           const char* nCharset)
{
    return LocalToUnicode(in, in_len, out, out_len, nCharset, Order::HighFirst);
}

extern "C" UINT32 ML_LocalLanguage2UnicodeBigEnding(const UINT8* in, UINT32 in_len, UINT8** out, UINT32* out_len,
                                                    const char* nCharset)
{
    return LocalToUnicode(in, in_len, out, out_len, nCharset, Order::LowFirst);
}

extern "C" UINT32 ML_Unicode2LocalLanguage(const UINT8* in, UINT32 in_len, UINT8** out, UINT32* out_len,
                                           const char* nCharset)
{
    // Always more than in_len: 4 input bytes give 8.
    const UINT32 size = (in_len + 4) & ~3u;
    UINT8* buffer = ZeroedBuffer(size);
    *out = buffer;
    const ML_Table* table = TableFor(nCharset);
    if (buffer == nullptr || table == nullptr) { return Fail(out, buffer); }
    if (in_len % 2 != 0) {
        sxs_fprintf(ml::kTrace, "ML: UCS-2 text of %u bytes ends in half a character", in_len);
        return Fail(out, buffer);
    }
    UINT32 written = 0;
    for (UINT32 pos = 0; pos < in_len; pos += 2) {
        // The low byte comes first: 0x4A 0x55 becomes 0x554A. The even length checked above keeps
        // pos + 1 inside the input.
        const auto uni = static_cast<UINT16>(in[pos] | in[pos + 1] << 8);
        const INT32 n = table->uni2char(uni, buffer + written, size - written);
        if (n <= 0) {
            sxs_fprintf(ml::kTrace, "ML: no %s character for 0x%04x", table->charset, uni);
            return Fail(out, buffer);
        }
        written += static_cast<UINT32>(n);
    }
    *out_len = written;
    return ML_SUCCESS;
}
