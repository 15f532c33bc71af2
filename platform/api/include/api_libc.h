/* The firmware's C library and mathematics routines, for applications that have none. */
#ifndef API_LIBC_H
#define API_LIBC_H

#include "api_types.h"

/* Large enough for the firmware's register save area. */
typedef uint32_t sdk_jmp_buf[64];
#ifdef SDK_APPLICATION
typedef sdk_jmp_buf jmp_buf;
#endif

#endif
