// Doubles of the driver's neighbours and the board description of the driver's tests.
#include "pmd_test_support.h"

#include "boot_xcv.h"
#include "memd_ram.h"

std::vector<std::string> g_simCalls;
UINT32 g_managerPeriod = 0;
std::vector<FunctionTimer> g_functionTimers;
std::vector<VcoreChange> g_vcoreChanges;
unsigned g_xcvBootConfigs = 0;
std::vector<std::string> g_flashCalls;
std::optional<std::pair<UINT16, UINT16>> g_micDetWindow;

// The kernel's function timer that runs the charger manager (the tests run its cycles), the SIM
// interface and the analog SIM switch.
extern "C" {
void _sxr_StartFunctionTimer(UINT32 period, void (*function)(void*), void* param, UINT16, UINT8)
{
    if (function == pmd_ChargerManager) { g_managerPeriod = period; }
    else { g_functionTimers.push_back({period, function, param}); }
}
UINT32 _sxr_StopFunctionTimer(void (*function)(void*), UINT8)
{
    if (function == pmd_ChargerManager) { g_managerPeriod = 0; }
    std::erase_if(g_functionTimers, [function](const FunctionTimer& t) { return t.function == function; });
    return 1;
}
void hal_SimEnableSci(void) { g_simCalls.push_back("enable"); }
void hal_SimDisableSci(void) { g_simCalls.push_back("disable"); }
void hal_AbbEnableSim(UINT32 mask) { g_simCalls.push_back("switch " + std::to_string(mask)); }

// The PSRAM's timing per core-voltage key (the key in mr0) and its voltage change.
HAL_SYS_MEM_FREQ_T memd_GetRamClk(void) { return HAL_SYS_MEM_FREQ_156M; }
void memd_DdrGetTiming(UINT8 vcore, HAL_SYS_MEM_FREQ_T, HAL_DDR_TIMING_T* timing) { *timing = HAL_DDR_TIMING_T{}; timing->mr0 = vcore; }
BOOL memd_ChangeVcore(UINT16 count, const UINT16* regIdx, const UINT16* regData, const HAL_DDR_TIMING_T* timing)
{
    for (UINT16 i = 0; i < count; ++i) { g_vcoreChanges.push_back({regIdx[i], regData[i], static_cast<UINT8>(timing->mr0)}); }
    return TRUE;
}
void boot_XcvConfigure(void) { ++g_xcvBootConfigs; }
}

namespace {
BOOL MicDetWindow(UINT16* lo, UINT16* hi)
{
    if (!g_micDetWindow) { return FALSE; }
    *lo = g_micDetWindow->first;
    *hi = g_micDetWindow->second;
    return TRUE;
}

// The board's registration, as the firmware's start makes it before anything else: the chip
// support then reaches this driver's hooks (the GPADC's channel selection among them).
const PMD_CONFIG_T g_registeredConfig = BoardConfig();
const PMD_BOARD_T g_board = {&g_registeredConfig, nullptr, MicDetWindow,
                             [] { g_flashCalls.push_back("sleep"); }, [] { g_flashCalls.push_back("wake"); }};
[[maybe_unused]] const bool g_registered = (pmd_Register(&g_board), true);
}  // namespace

PMD_CONFIG_T BoardConfig()
{
    PMD_CONFIG_T cfg {};
    for (auto& p : cfg.power) { p.ldo.vorlId = PMD_LDO_NONE; }
    for (auto& l : cfg.level) { l.type = PMD_LEVEL_TYPE_NONE; l.ldo.vorlId = PMD_LDO_NONE; }
    cfg.power[PMD_POWER_CAMERA].ldo.vorlId = PMD_LDO_CAM;
    cfg.power[PMD_POWER_LCD].ldo.vorlId = PMD_LDO_LCD;
    cfg.power[PMD_POWER_LCD].powerOnState = TRUE;
    cfg.power[PMD_POWER_MIC].ldo.vorlId = PMD_LDO_MIC;
    cfg.level[PMD_LEVEL_SIM].type = PMD_LEVEL_TYPE_VORL;
    cfg.level[PMD_LEVEL_LCD].type = PMD_LEVEL_TYPE_BACKLIGHT;
    cfg.level[PMD_LEVEL_KEYPAD].type = PMD_LEVEL_TYPE_VORL;
    for (unsigned i = 0; i < 8; ++i) {
        cfg.lightLevelToBacklight[i] = static_cast<UINT8>(i * 32);
        cfg.lightLevelToPwm0[i] = static_cast<UINT8>(i * 32);
    }
    cfg.batteryGpadcChannel = 7;
    cfg.earpieceGpadcChannel = 2;
    cfg.batteryLevelChargeTermMV = 4200;
    cfg.batteryLevelRechargeMV = 4100;
    cfg.batteryLevelFullMV = 4180;
    cfg.batteryChargeTimeout = 0xFFFFFFF;
    cfg.powerOnVoltageMV = 3450;
    cfg.powerDownVoltageMV = 3400;
    cfg.batteryChargeCurrent = PMD_CHARGER_500MA;
    cfg.batteryChargeCurrentOnUsb = PMD_CHARGER_500MA;
    cfg.chargerGpadcChannel = 6;
    cfg.chargerLevelUpperLimit = 6500;
    cfg.chargerOffsetBackToNormal = 200;
    cfg.temperatureGpadcChannel = 5;
    cfg.temperatureUpperLimit = 1200;
    cfg.temperatureOffsetBackToNormal = 100;
    return cfg;
}

