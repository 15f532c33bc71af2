// Conversion between local character sets and UCS-2 through a registry of character-set
// tables. "ISO8859_1" and "cp936" (ASCII plus the two-byte GB2312 codes) are built in; the
// default code page names the set used when a caller gives none. Results are allocated from
// the framework heap (CSW_Malloc) and owned by the caller.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum : UINT32 {
    ML_SUCCESS = 0,
    ML_FAILED = 3,            // no memory, no such set, or a character the set cannot convert
    ML_ALREADY_REGISTERED = 12,
};

typedef struct ML_Table {
    const char* charset;
    // UCS-2 value to local bytes: the byte count, or a negative value.
    INT32 (*uni2char)(UINT16 uni, UINT8* out, UINT32 boundlen);
    // Local bytes to a UCS-2 value: the bytes consumed, or a negative value.
    INT32 (*char2uni)(const UINT8* rawstring, UINT32 boundlen, UINT16* uni);
    const UINT8* charset2lower;   // case tables; may be NULL
    const UINT8* charset2upper;
    struct ML_Table* next;
} ML_Table;

INT32 ML_Init(void);
UINT32 ML_RegisterTable(ML_Table* ML);
void ML_SetCodePage(const char* nCharset);
ML_Table* ML_FindTable(const char* charset);

// Local text to UCS-2, each value high byte first; nCharset NULL: the default code page.
UINT32 ML_LocalLanguage2Unicode(const UINT8* in, UINT32 in_len, UINT8** out, UINT32* out_len, const char* nCharset);
// The same with each value low byte first.
UINT32 ML_LocalLanguage2UnicodeBigEnding(const UINT8* in, UINT32 in_len, UINT8** out, UINT32* out_len,
                                         const char* nCharset);
// UCS-2 in memory order (16-bit little-endian) to local text in the named set (NULL: the
// default code page); an odd length leaves a byte that is no character and fails.
UINT32 ML_Unicode2LocalLanguage(const UINT8* in, UINT32 in_len, UINT8** out, UINT32* out_len, const char* nCharset);

#ifdef __cplusplus
}
#endif
