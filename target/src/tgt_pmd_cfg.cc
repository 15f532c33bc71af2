// This board's power description.
#include "tgt_pmd_cfg.h"

namespace {
constexpr PMD_LDO_ID_T Ldo(PMD_LDO_VORL_ID_T id) { return PMD_LDO_ID_T{static_cast<UINT32>(id)}; }
// 16384 ticks a second for 3600 seconds is 58,982,400; the five hours used below make 294,912,000,
// which fits in 32 bits.
constexpr UINT32 kTicksPerHour = 16384u * 3600u;

constexpr PMD_CONFIG_T MakeConfig()
{
    PMD_CONFIG_T cfg {};
    // Set before the named consumers, so that one without a line below has no supply instead of
    // whatever a zeroed id selects.
    for (PMD_CONFIG_POWER_T& p : cfg.power) { p.ldo = Ldo(PMD_LDO_NONE); }
    cfg.power[PMD_POWER_MIC].ldo = Ldo(PMD_LDO_MIC);
    cfg.power[PMD_POWER_CAMERA].ldo = Ldo(PMD_LDO_CAM);
    cfg.power[PMD_POWER_SDMMC].ldo = Ldo(PMD_LDO_MMC);
    cfg.power[PMD_POWER_LCD].ldo = Ldo(PMD_LDO_LCD);
    cfg.power[PMD_POWER_LCD].powerOnState = TRUE;
    // As with the supplies, a level without a line below is explicitly off the list of controlled
    // ones.
    for (PMD_CONFIG_LEVEL_T& l : cfg.level) { l = {PMD_LEVEL_TYPE_NONE, Ldo(PMD_LDO_NONE), 0}; }
    cfg.level[PMD_LEVEL_SIM] = {PMD_LEVEL_TYPE_VORL, Ldo(PMD_LDO_NONE), 0};
    cfg.level[PMD_LEVEL_KEYPAD] = {PMD_LEVEL_TYPE_VORL, Ldo(PMD_LDO_NONE), 0};
    cfg.level[PMD_LEVEL_LCD] = {PMD_LEVEL_TYPE_BACKLIGHT, Ldo(PMD_LDO_NONE), 0};
    cfg.level[PMD_LEVEL_VIBRATOR] = {PMD_LEVEL_TYPE_LDO, Ldo(PMD_LDO_VIBR), 0};
    for (unsigned i = 0; i < 8; ++i) {
        // Seven steps of 36 reach 252, just inside a byte; a step of 37 would give 259 and wrap to
        // 3.
        cfg.lightLevelToBacklight[i] = static_cast<UINT8>(i * 36);
        cfg.lightLevelToPwm0[i] = static_cast<UINT8>(i * 36);
        cfg.lightLevelToPwm1[i] = static_cast<UINT8>(i * 36);
    }
    cfg.batteryGpadcChannel = 7;
    cfg.earpieceDetectGpio = HAL_APO_ID_T{0, 1};   // none
    cfg.earpieceGpadcChannel = 8;                  // none
    cfg.batteryLevelChargeTermMV = 4200;
    // 100 mV under the charge's end level, so a small drop after a full charge is not yet a
    // recharge.
    cfg.batteryLevelRechargeMV = 4100;
    cfg.batteryLevelFullMV = 4180;
    cfg.batteryChargeTimeout = 5 * kTicksPerHour;
    cfg.batteryOffsetHighActivityMV = 50;
    cfg.batteryOffsetPowerDownChargeMV = 100;
    // 50 mV above the power-down level, which keeps the two thresholds from meeting.
    cfg.powerOnVoltageMV = 3450;
    cfg.powerDownVoltageMV = 3400;
    cfg.batteryChargeCurrent = 7;                  // 500 mA
    cfg.batteryChargeCurrentOnUsb = 5;             // 300 mA
    cfg.chargerGpadcChannel = 6;
    cfg.chargerLevelUpperLimit = 6500;
    cfg.chargerOffsetBackToNormal = 200;
    cfg.temperatureGpadcChannel = 5;
    cfg.temperatureUpperLimit = 1200;              // the thermistor divider's mV at about 55 degrees
    cfg.temperatureOffsetBackToNormal = 100;
    return cfg;
}

// Built at compile time, so tgt_GetPmdConfig gives a complete table even during static
// initialisation.
constexpr PMD_CONFIG_T g_tgtPmdCfg = MakeConfig();
}  // namespace

extern "C" const PMD_CONFIG_T* tgt_GetPmdConfig(void) { return &g_tgtPmdCfg; }
