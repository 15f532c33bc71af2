/* Basic types of the SDK's interface: what an application sees of the firmware's own types.
 * The SDK's headers are plain C and need nothing beyond the compiler's own headers. */
#ifndef API_TYPES_H
#define API_TYPES_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef uint32_t HANDLE;   /* an opaque 32-bit value; 0 is none */

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef enum { SIM0 = 0, SIM1 = 1, SIM_MAX = 2 } SIM_ID_t;

#endif
