/* Text between the local character sets and UCS-2, and GSM 7-bit packing. Output buffers are
 * the firmware's; the caller frees them. */
#ifndef API_CHARSET_H
#define API_CHARSET_H

#include "api_types.h"

/* CHARSET_CP936 holds ASCII and the GB2312 characters (two bytes each) of code page 936, not the
 * rest of that code page: a character outside GB2312 (U+6F22, U+2713) does not convert, and the
 * conversion fails. */
typedef enum { CHARSET_CP936 = 0, CHARSET_ISO8859_1 = 1, CHARSET_UTF_8 = 2, CHARSET_MAX = 3 } Charset_t;

#endif
