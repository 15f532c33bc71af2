// What the flash holds for the boot, as the flash-image tool writes it and the boot ROM and the
// boot loader read it. On the chip these places hold code; in the host build the code is host
// code, so each holds a code record that names what runs there.
#pragma once

#include <stddef.h>

#include "cs_types.h"
#include "hx41_map.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_FLASH_TAG_ADDR        0x88000000u   // BOOT_FLASH_TAG when a program is present
#define BOOT_FLASH_AREA_ENTRY      0x88000010u   // the boot area, entered by the ROM
#define BOOT_FLASH_SECTOR_ENTRY    0x88010010u   // the firmware's entry: the boot sector
#define BOOT_FLASH_IMAGE_MAP_ADDR  0x88010100u   // the memory images the loader copies and clears
#define BOOT_FLASH_BOOT_AREA_SIZE  0x10000u

#define BOOT_CODE_RECORD_MAGIC 0x45444F43u      // "CODE"
typedef enum {
    BOOT_CODE_JUMP = 1,          // jumps on to `value` with `param` as the argument
    BOOT_CODE_HOST = 2,          // host code number `value` (BOOT_HOST_CODE_T) runs with the caller's argument
    BOOT_CODE_APP = 3,           // the user application's entry at host address `value`, written by the downloader
} BOOT_CODE_KIND_T;
typedef enum {
    BOOT_HOST_CODE_SECTOR = 1,   // boot_Sector
} BOOT_HOST_CODE_T;

typedef struct {
    UINT32 magic;
    UINT32 kind;                 // BOOT_CODE_KIND_T
    UINT32 value;
    UINT32 param;
} BOOT_CODE_RECORD_T;

// One memory image: flashStart 0 clears `size` bytes at ramStart; otherwise copies them from
// flash. Sizes are multiples of 4.
typedef struct {
    UINT32 flashStart;
    UINT32 ramStart;
    UINT32 size;
} BOOT_IMAGE_T;

#define BOOT_IMAGE_MAP_MAGIC 0x50414D49u        // "IMAP"
// In the order the boot code copies and clears them.
typedef struct {
    UINT32 magic;
    UINT32 count;                // BOOT_IMAGE_QTY
    BOOT_IMAGE_T bootSramCode, bootSramZero;              // boot_MemInit, before the PSRAM is open
    BOOT_IMAGE_T bootPsramCode, bootPsramZero;            // boot_MemInit, once it is
    BOOT_IMAGE_T dualportCode, dualportZero;              // the loader, in this order ...
    BOOT_IMAGE_T intSramCode;
    BOOT_IMAGE_T sramCode, sramUncached;
    BOOT_IMAGE_T sramUncachedZero, sramZero;
    BOOT_IMAGE_T psramCode, psramUncached;
    BOOT_IMAGE_T psramUncachedZero, psramZero;
} BOOT_IMAGE_MAP_T;
#define BOOT_IMAGE_QTY 15u

#ifdef __cplusplus
static_assert(sizeof(BOOT_CODE_RECORD_T) == 16, "written by the flash-image tool");
static_assert(sizeof(BOOT_IMAGE_MAP_T) == 8 + 12 * BOOT_IMAGE_QTY, "written by the flash-image tool");
static_assert(BOOT_FLASH_IMAGE_MAP_ADDR >= BOOT_FLASH_SECTOR_ENTRY + sizeof(BOOT_CODE_RECORD_T));
#endif

#define g_bootImageMap (*reinterpret_cast<const BOOT_IMAGE_MAP_T*>(static_cast<uintptr_t>(BOOT_FLASH_IMAGE_MAP_ADDR)))

// The host code a record names; NULL for a number this build does not know.
typedef void (*BOOT_HOST_ENTRY_T)(UINT32 param);
BOOT_HOST_ENTRY_T boot_HostCode(UINT32 code);

#ifdef __cplusplus
}
#endif
