// Basic types shared by the whole platform. The kernel and the stack use the short lower-case
// names, the framework, services, drivers and SDK the upper-case ones. Sizes are the chip's.
#pragma once

#include <stdint.h>
#include <stddef.h>

typedef uint8_t  u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t   s8;
typedef int16_t  s16;
typedef int32_t  s32;
typedef char     ascii;

typedef uint8_t  UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t   INT8;
typedef int16_t  INT16;
typedef int32_t  INT32;
typedef int64_t  INT64;
typedef uint8_t  BOOL;      // 8-bit on the chip, not int
typedef uint8_t  BYTE;
typedef char     CHAR;
typedef uint16_t WCHAR;
typedef void     VOID;
typedef void*    PVOID;
typedef uint32_t HANDLE;    // 32-bit opaque value

#ifndef TRUE
#define TRUE  1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL 0
#endif

#ifdef __cplusplus
static_assert(sizeof(void*) == 4, "the firmware is built for a 32-bit address space");
static_assert(sizeof(BOOL) == 1 && sizeof(HANDLE) == 4);
#endif
