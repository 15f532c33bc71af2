// The boot-sector structure: settings and a command that one run leaves in internal SRAM for
// the boot sector of the next start.
#pragma once

#include "cs_types.h"
#include "hx41_map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    BOOT_SECTOR_CMD_NONE = 0,
    BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR = 0x4E6A821C,
    BOOT_SECTOR_CMD_ENTER_CALIB = 0x4E6A8215,
} BOOT_SECTOR_CMD_T;

typedef struct {
    UINT32 command;              // BOOT_SECTOR_CMD_T; cleared when read
    UINT32 ebcConfigValidTag;
    UINT32 ebcConfigRamTimings;
    UINT32 ebcConfigRamMode;
    UINT32 ebcExtConfigValidTag; // BOOT_SECTOR_EBC_EXT_VALID_TAG when ebcFreq is valid
    UINT32 ebcFreq;              // memory-controller clock in Hz
    UINT8 ramId;                 // index into the board's RAM configurations
    UINT8 reserved[2];
    UINT8 ebcConfigVersion;
} BOOT_SECTOR_STRUCT_T;

typedef struct {
    UINT32 storeAddress;
    UINT32 mapAddress;
    UINT32 size;                 // 32-bit words
} BOOT_SECTOR_RELOAD_CTX_T;

// Prepared by the host debugger to reload RAM images at the next start.
typedef struct {
    UINT32 validTag;
    UINT32 checkSum;             // ~validTag
    BOOT_SECTOR_RELOAD_CTX_T ctx[3];
} BOOT_SECTOR_RELOAD_STRUCT_T;

#ifdef __cplusplus
static_assert(sizeof(BOOT_SECTOR_STRUCT_T) == 28, "fixed SRAM record shared across resets");
static_assert(sizeof(BOOT_SECTOR_RELOAD_STRUCT_T) == 44, "written by the host debugger");
#endif

#define BOOT_SECTOR_EBC_EXT_VALID_TAG 0xEBC00E28u
#define BOOT_SECTOR_RELOAD_VALID_TAG  0xB0075EC6u
#define BOOT_SECTOR_RELOAD_CHECKSUM   0x4FF8A139u

#define g_bootBootSectorStruct (*reinterpret_cast<BOOT_SECTOR_STRUCT_T*>(static_cast<uintptr_t>(HX_BOOT_SECTOR_STRUCT_ADDR)))
#define g_bootSectorStructPtr HX_FIXED_WORD(HX_BOOT_SECTOR_STRUCT_PTR_ADDR)
#define g_bootSectorReloadStructPtr HX_FIXED_WORD(HX_BOOT_SECTOR_RELOAD_PTR_ADDR)

// Points the valid-structure word at the structure and marks it valid for the next start (a
// boot-mode bit that survives a soft reset).
void boot_BootSectorValidateStruct(void);
// UINT32 rather than the enumeration: callers pass the command word as the host sent it.
void boot_BootSectorSetCommand(UINT32 command);
void boot_BootSectorSetEbcFreq(UINT32 freq);
UINT8 boot_BootSectorGetEbcRamId(void);

// TRUE when `address` is word-aligned in internal SRAM, cached or uncached.
BOOL boot_IsSramWordAddress(UINT32 address);

#ifdef __cplusplus
}
#endif
