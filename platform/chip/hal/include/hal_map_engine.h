// The map engine: a table of every module's version record and access pointer, in internal SRAM,
// whose address stands in a fixed SRAM word where the host tools look for it.
#pragma once

#include "cs_types.h"
#include "hal_error.h"
#include "hx41_ram_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_MAP_ID_HAL = 0, HAL_MAP_ID_PAL = 1, HAL_MAP_ID_SPAL = 2, HAL_MAP_ID_SPP = 3, HAL_MAP_ID_SPC = 4,
    HAL_MAP_ID_RFD = 5, HAL_MAP_ID_FREE1 = 6, HAL_MAP_ID_AT = 7, HAL_MAP_ID_MEMD = 8, HAL_MAP_ID_PMD = 9,
    HAL_MAP_ID_STACK = 10, HAL_MAP_ID_VPP = 11, HAL_MAP_ID_SX = 12, HAL_MAP_ID_STD = 13, HAL_MAP_ID_LCDD = 14,
    HAL_MAP_ID_ARS = 15, HAL_MAP_ID_APS = 16, HAL_MAP_ID_VOIS = 17, HAL_MAP_ID_CALIB = 18, HAL_MAP_ID_GTES = 19,
    HAL_MAP_ID_FLASH_PROG = 20, HAL_MAP_ID_CSW = 21, HAL_MAP_ID_MMI = 22, HAL_MAP_ID_AUD = 23, HAL_MAP_ID_MDI = 24,
    HAL_MAP_ID_BTD = 25,
    HAL_MAP_ID_COUNT = 26,
} HAL_MAP_ID_T;

typedef struct {
    UINT32 revision;
    UINT32 number;
    UINT32 date;            // decimal yyyymmdd
    const CHAR* string;
} HAL_MAP_VERSION_T;

typedef struct {
    const HAL_MAP_VERSION_T* version;
    VOID* access;           // module-specific, read by the host tools
} HAL_MAP_MODULE_T;

typedef struct {
    HAL_MAP_MODULE_T modules[HAL_MAP_ID_COUNT];
} HAL_MAP_TABLE_T;

#ifdef __cplusplus
static_assert(sizeof(HAL_MAP_TABLE_T) == 8 * HAL_MAP_ID_COUNT, "read by the host tools");
#endif

// The table, in uncached internal SRAM.
#define g_halMapTable (*reinterpret_cast<HAL_MAP_TABLE_T*>(static_cast<uintptr_t>(HX_HAL_MAP_TABLE_ADDR)))

// Clears the slots and publishes the table's address in the fixed SRAM word.
void hal_MapEngineOpen(void);
// HAL_ERR_BAD_PARAMETER for an id of HAL_MAP_ID_COUNT or more, which changes nothing.
[[nodiscard]] HAL_ERR_T hal_MapEngineRegisterModule(HAL_MAP_ID_T id, const HAL_MAP_VERSION_T* version, VOID* access);
void hal_MapEnginePrintModuleVersion(HAL_MAP_ID_T id);
void hal_MapEnginePrintAllModulesVersion(void);
// Registers the HAL's own version record with g_halMapAccess (hal_map_access.h) as access.
void hal_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
