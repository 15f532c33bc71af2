// The character-set family (slots 146-152) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" const char* GetCharset(Charset_t index) { return sdk::NotSupported("character set", "GetCharset", nullptr); }

extern "C" bool Unicode2LocalLanguage(uint8_t* unicodeIn, uint16_t unicodeLen, Charset_t localLanguage, uint8_t** localOut, uint32_t* localLenOut)
{
    return sdk::NotSupported("character set", "Unicode2LocalLanguage", false);
}

extern "C" bool LocalLanguage2Unicode(uint8_t* localIn, uint16_t localLenIn, Charset_t localLanguage, uint8_t** unicodeOut, uint32_t* unicodeLenOut)
{
    return sdk::NotSupported("character set", "LocalLanguage2Unicode", false);
}

extern "C" bool Unicode2LocalLanguageBigEndian(uint8_t* unicodeIn, uint16_t unicodeLen, Charset_t localLanguage, uint8_t** localOut, uint32_t* localLenOut)
{
    return sdk::NotSupported("character set", "Unicode2LocalLanguageBigEndian", false);
}

extern "C" bool LocalLanguage2UnicodeBigEndian(uint8_t* localIn, uint16_t localLenIn, Charset_t localLanguage, uint8_t** unicodeOut, uint32_t* unicodeLenOut)
{
    return sdk::NotSupported("character set", "LocalLanguage2UnicodeBigEndian", false);
}

extern "C" uint16_t GSM_8BitTo7Bit(const uint8_t* pSrc, uint8_t* pDest, uint16_t nSrcSize)
{
    return sdk::NotSupported("character set", "GSM_8BitTo7Bit", uint16_t{0});
}

extern "C" uint16_t GSM_7BitTo8Bit(const uint8_t* pSrc, uint8_t* pDest, uint16_t nSrcSize)
{
    return sdk::NotSupported("character set", "GSM_7BitTo8Bit", uint16_t{0});
}
