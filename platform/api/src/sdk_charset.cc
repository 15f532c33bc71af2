// The character-set family (slots 146-152, and the SMS family's 143-145): CP936 and ISO 8859-1
// through the character-set service, UTF-8 here, and GSM 7-bit packing. UCS-2 text is high byte
// first unless a call's name says BigEndian. Buffers come from the framework heap; the caller
// frees them.
#include <cstring>

#include "ml.h"
#include "sdk_core.h"
#include "sul.h"

namespace {

// Converts text between a local character set and UCS-2, and packs or unpacks GSM 7-bit text.
// LocalLanguage2Unicode and Unicode2LocalLanguage check their arguments, then take UTF-8 through
// the two converters here and hand the other sets to the ML service by name. The BigEndian calls
// run those same two and swap the bytes of the result, and the SMS calls only forward. No state is
// shared between calls. The UTF-8 converters set the output pointer and length only on success.
constexpr char kCharsetNames[CHARSET_MAX][15] = {"CP936", "ISO8859_1", "UTF-8"};
constexpr uint32_t kWorkBufferBytes = 142;

void Note(const char* text) { sxs_fprintf(sdk::kTraceLevel11, "%s", text); }

bool Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// UTF-8 to UCS-2 high byte first. An invalid sequence (a continuation byte out of place, a
// 4-byte form, a cut sequence) fails the whole conversion.
bool Utf8ToUnicode(const uint8_t* in, uint16_t len, uint8_t** out, uint32_t* outLen)
{
    // An input byte yields at most one 2-byte unit, as in plain ASCII: 10 bytes give 20. The extra
    // 2 bytes keep the request above zero for empty input, which succeeds with length 0.
    auto* buffer = static_cast<uint8_t*>(CSW_Malloc(2u * len + 2));
    if (buffer == nullptr) {
        Note("SMS_UTF8ToUnicode no memory");
        Note("SMS_UTF8ToUnicode fail");
        return false;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < len;) {
        const uint8_t b0 = in[i];
        uint16_t unit;
        if (b0 < 0x80) {
            unit = b0;
            i += 1;
        } else if ((b0 & 0xE0) == 0xC0 && i + 1 < len && Continuation(in[i + 1])) {
            // The lead byte gives five bits and the next one six: C3 A9 becomes 0x00E9.
            unit = static_cast<uint16_t>((b0 & 0x1F) << 6 | (in[i + 1] & 0x3F));
            i += 2;
        } else if ((b0 & 0xF0) == 0xE0 && i + 2 < len && Continuation(in[i + 1]) && Continuation(in[i + 2])) {
            // Four bits and twice six make a full 16-bit unit: E4 BD A0 becomes 0x4F60, stored as
            // 4F 60.
            unit = static_cast<uint16_t>((b0 & 0x0F) << 12 | (in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F));
            i += 3;
        } else {
            (void)CSW_Free(buffer);
            Note("SMS_UTF8ToUnicode fail");
            return false;
        }
        // The bytes are written one by one, so the order does not depend on the processor.
        buffer[n++] = static_cast<uint8_t>(unit >> 8);
        buffer[n++] = static_cast<uint8_t>(unit);
    }
    *out = buffer;
    *outLen = n;
    return true;
}

// UCS-2 high byte first to UTF-8, with a terminating 0 not counted.
bool UnicodeToUtf8(const uint8_t* in, uint16_t len, uint8_t** out, uint32_t* outLen)
{
    // A 2-byte unit grows to at most 3 bytes, so twice the input is enough, and the extra byte
    // holds the terminating 0.
    auto* buffer = static_cast<uint8_t*>(CSW_Malloc(2u * len + 1));
    if (buffer == nullptr) {
        Note("SMS_UnicodeToUtf8 no memory");
        Note("SMS_UnicodeToUtf8 fail");
        return false;
    }
    uint32_t n = 0;
    // Units are read in pairs of bytes; a single byte left at the end of an odd length is ignored.
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        const uint16_t c = static_cast<uint16_t>(in[i] << 8 | in[i + 1]);
        if (c < 0x80) {
            buffer[n++] = static_cast<uint8_t>(c);
        } else if (c < 0x800) {
            buffer[n++] = static_cast<uint8_t>(0xC0 | c >> 6);
            buffer[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else {
            // The reverse of the 3-byte case above: 0x4F60 gives E4 BD A0.
            buffer[n++] = static_cast<uint8_t>(0xE0 | c >> 12);
            buffer[n++] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
            buffer[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
    }
    buffer[n] = 0;
    *out = buffer;
    *outLen = n;
    return true;
}

// Swaps in place, and a second run restores the text. The last byte of an odd length stays where
// it is.
void SwapPairs(uint8_t* p, uint32_t len)
{
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        const uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

}  // namespace

extern "C" const char* GetCharset(Charset_t index)
{
    // The cast turns a negative index into a large one, so one comparison covers both ends. The
    // null result also serves the converters as their test for an unknown set.
    return static_cast<uint32_t>(index) < CHARSET_MAX ? kCharsetNames[index] : nullptr;
}

extern "C" bool LocalLanguage2Unicode(uint8_t* localIn, uint16_t localLenIn, Charset_t localLanguage,
                                      uint8_t** unicodeOut, uint32_t* unicodeLenOut)
{
    if (unicodeOut == nullptr || unicodeLenOut == nullptr || (localIn == nullptr && localLenIn != 0) ||
        GetCharset(localLanguage) == nullptr) {
        return false;
    }
    // UTF-8 must branch off here, as its name is not meant for the service call below.
    if (localLanguage == CHARSET_UTF_8) { return Utf8ToUnicode(localIn, localLenIn, unicodeOut, unicodeLenOut); }
    if (ML_LocalLanguage2Unicode(localIn, localLenIn, unicodeOut, unicodeLenOut, GetCharset(localLanguage)) != 0) {
        sxs_fprintf(SXS_TRC_MODULE(17) | SXS_TRC_LEVEL(10), "ML_LocalLanguage2Unicode:  local language to unicode error");
        return false;
    }
    return true;
}

extern "C" bool Unicode2LocalLanguage(uint8_t* unicodeIn, uint16_t unicodeLen, Charset_t localLanguage,
                                      uint8_t** localOut, uint32_t* localLenOut)
{
    if (localOut == nullptr || localLenOut == nullptr || GetCharset(localLanguage) == nullptr) { return false; }
    if (unicodeIn == nullptr) {
        Note("SMS_Unicode2LocalLanguage: BigEnd to LittleEnd error");
        return false;
    }
    if (localLanguage == CHARSET_UTF_8) { return UnicodeToUtf8(unicodeIn, unicodeLen, localOut, localLenOut); }
    // The buffer holds 71 units of 2 bytes. UTF-8 has already returned by now, so this limit
    // applies only to the sets that the service converts.
    if (unicodeLen > kWorkBufferBytes) {   // more than the work buffer holds: refused, not overrun
        Note("SMS_Unicode2LocalLanguage: unicode to local language error");
        return false;
    }
    uint8_t work[kWorkBufferBytes];
    // The swap works on a copy, so the caller's text keeps its byte order.
    std::memcpy(work, unicodeIn, unicodeLen);
    SwapPairs(work, unicodeLen);   // to the memory order the service reads
    if (ML_Unicode2LocalLanguage(work, unicodeLen, localOut, localLenOut, GetCharset(localLanguage)) != 0) {
        Note("SMS_Unicode2LocalLanguage: unicode to local language error");
        return false;
    }
    return true;
}

extern "C" bool LocalLanguage2UnicodeBigEndian(uint8_t* localIn, uint16_t localLenIn, Charset_t localLanguage,
                                               uint8_t** unicodeOut, uint32_t* unicodeLenOut)
{
    if (!LocalLanguage2Unicode(localIn, localLenIn, localLanguage, unicodeOut, unicodeLenOut)) { return false; }
    // Reached only after a successful conversion, when pointer and length are set. The swap is
    // done in the result's own buffer, so there is still one block to free.
    SwapPairs(*unicodeOut, *unicodeLenOut);
    return true;
}

extern "C" bool Unicode2LocalLanguageBigEndian(uint8_t* unicodeIn, uint16_t unicodeLen, Charset_t localLanguage,
                                               uint8_t** localOut, uint32_t* localLenOut)
{
    if (!Unicode2LocalLanguage(unicodeIn, unicodeLen, localLanguage, localOut, localLenOut)) { return false; }
    SwapPairs(*localOut, *localLenOut);
    return true;
}

extern "C" uint16_t GSM_8BitTo7Bit(const uint8_t* pSrc, uint8_t* pDest, uint16_t nSrcSize)
{
    // A null pointer gives 0, which a caller sees as nothing written.
    return pSrc == nullptr || pDest == nullptr ? 0 : SUL_Encode7Bit(pSrc, pDest, nSrcSize);
}

extern "C" uint16_t GSM_7BitTo8Bit(const uint8_t* pSrc, uint8_t* pDest, uint16_t nSrcSize)
{
    return pSrc == nullptr || pDest == nullptr ? 0 : SUL_Decode7Bit(pSrc, pDest, nSrcSize);
}

extern "C" const char* SMS_GetCharset(Charset_t index) { return GetCharset(index); }

extern "C" bool SMS_Unicode2LocalLanguage(uint8_t* unicodeIn, uint16_t unicodeLen, Charset_t localLanguage,
                                          uint8_t** localOut, uint32_t* localLenOut)
{
    return Unicode2LocalLanguage(unicodeIn, unicodeLen, localLanguage, localOut, localLenOut);
}

extern "C" bool SMS_LocalLanguage2Unicode(uint8_t* localIn, uint16_t localLenIn, Charset_t localLanguage,
                                          uint8_t** unicodeOut, uint32_t* unicodeLenOut)
{
    return LocalLanguage2Unicode(localIn, localLenIn, localLanguage, unicodeOut, unicodeLenOut);
}
