/* Text between the local character sets and UCS-2, and GSM 7-bit packing. Output buffers are
 * the firmware's; the caller frees them. */
#ifndef API_CHARSET_H
#define API_CHARSET_H

#include "api_types.h"

typedef enum { CHARSET_CP936 = 0, CHARSET_ISO8859_1 = 1, CHARSET_UTF_8 = 2, CHARSET_MAX = 3 } Charset_t;

#endif
