// Opening and closing the driver: the shadows from the board's description written out, the
// consumers and levels at their start states.
#include <algorithm>
#include <initializer_list>

#include "hal_ana_gpadc.h"
#include "hal_assert.h"
#include "hal_aud.h"
#include "hal_critical_section.h"
#include "hal_gpio.h"
#include "hal_timers.h"
#include "pmd_charger.h"
#include "pmd_state.h"

namespace {
constexpr UINT32 kOpenEvent = 0x9999A244;
constexpr UINT32 kDieReadyEvent = 0x77770006;
constexpr UINT16 kVBlLedOff = 1u << 2;       // setting 1
constexpr UINT16 kBuckBits = 0xE000;         // setting 1: buck 1's enables, set at boot
constexpr UINT16 kRgbLedOff = 1u << 0;       // setting 2
constexpr UINT16 kVPadIs1_8 = 1u << 12;      // setting 2
constexpr UINT16 kVIbrIs1_8 = 1u << 7, kVMmcIs1_8 = 1u << 8, kVLcdIs1_8 = 1u << 9, kVCamIs1_8 = 1u << 10,
                 kVRfIs1_8 = 1u << 11;
constexpr UINT16 kLed1Default = 0xAA;
constexpr UINT16 kThermalDefault = 0xFE00;
constexpr UINT16 kPowerOffLdos = 0x1FC7;
constexpr UINT32 kCloseSettleTicks = 16384;
constexpr UINT16 kIrqDefault = 5;
constexpr UINT8 kPadVoltageActive = 7;
constexpr UINT8 kMmcVoltageActive = 1;
constexpr UINT16 kHpDetectDefault = 3;
constexpr UINT16 kDeactiveIrq = 0x354;
constexpr UINT32 kRfLowPowerOpen = 0x3200, kRfLowPowerClosed = 0x3300;
constexpr UINT16 kBuck1Sleep = 0xF084;

void SetBit(UINT16& shadow, UINT16 bit, bool on)
{
    shadow = on ? static_cast<UINT16>(shadow | bit) : static_cast<UINT16>(shadow & ~bit);
}

// The die's own set-up: the buck-2 voltage, the pad and memory-card voltages, the interrupt and
// headset-detection settings, the touch screen, the speaker amplifier and the charger.
void InitDie()
{
    pmd_InitCoreVoltage();
    pmd_SetPadVoltage(kPadVoltageActive);
    pmd_SetMmcVoltage(kMmcVoltageActive);
    g_pmd.irqSettings = 0;
    pmd_RegIrqSettingSet(kIrqDefault);
    g_pmd.hpDetect = 0;
    pmd_RegHpDetectSettingSet(kHpDetectDefault);
    (void)hal_HstSendEvent(kDieReadyEvent);
    pmd_InitTouchScreen();
    pmd_InitSpeakerPa();
    pmd_InitCharger();
}
}  // namespace

const PMD_BOARD_T* g_pmdBoard = nullptr;

extern "C" const PMD_BOARD_T* pmd_Board(void) { return g_pmdBoard; }

extern "C" void pmd_Open(const PMD_CONFIG_T* cfg)
{
    (void)pmd_VorlSpiRead(QOZ_ADDR_REVISION_ID);
    (void)hal_HstSendEvent(kOpenEvent);
    pmd_RegisterSpiRegCheckFunc();
    if (cfg == nullptr) { pmd_Misuse(); }
    // A restart in the same process finds the previous run's state: start from the die's reset,
    // keeping what the boot set up (the bucks' enables, the pad supply).
    const PmdState boot = g_pmd;
    g_pmd = PmdState{};
    for (unsigned p = 0; p < PMD_PROFILE_MODE_QTY; ++p) {
        g_pmd.setting1[p] = static_cast<UINT16>(boot.setting1[p] & kBuckBits);
        g_pmd.setting3[p] = boot.setting3[p];
    }
    g_pmd.calibration2 = boot.calibration2;
    g_pmd.cfg = cfg;
    pmd_ClearLowPowerClockUsers();   // a charger still plugged in asks again at its start
    // Nothing requested yet: the start states below are the first requests.
    std::ranges::fill(g_pmdMapAccess.powerInfo, FALSE);
    std::ranges::fill(g_pmdMapAccess.levelInfo, 0u);
    const UINT32 alwaysOn[PMD_PROFILE_MODE_QTY] = {cfg->ldoEnableNormal, cfg->ldoEnableLowPower};
    for (unsigned p = 0; p < PMD_PROFILE_MODE_QTY; ++p) {
        g_pmd.setting1[p] &= static_cast<UINT16>(~alwaysOn[p]);
        if ((alwaysOn[p] & kVBlLedOff) == 0) { SetBit(g_pmd.setting2[p], kRgbLedOff, (g_pmd.setting1[p] & kVBlLedOff) != 0); }
        UINT16& s2 = g_pmd.setting2[p];
        SetBit(s2, kVPadIs1_8, false);
        SetBit(s2, kVIbrIs1_8, !cfg->ldoIbrIs2_8);
        SetBit(s2, kVMmcIs1_8, !cfg->ldoMMCIs2_8);
        SetBit(s2, kVLcdIs1_8, !cfg->ldoLcdIs2_8);
        SetBit(s2, kVCamIs1_8, !cfg->ldoCamIs2_8);
        SetBit(s2, kVRfIs1_8, !cfg->ldoRfIs2_8);
    }
    for (unsigned id = 0; id < PMD_POWER_ID_QTY; ++id) {
        if (id == PMD_POWER_USB) { continue; }
        pmd_EnablePower(static_cast<PMD_POWER_ID_T>(id), cfg->power[id].powerOnState);
        // A GPIO switching a supply starts as an input: it drives the level just set from now on.
        if (cfg->power[id].ldo.type == PMD_LDO_ID_TYPE_IO) { hal_GpioSetOut(cfg->power[id].ldo.pin); }
    }
    for (unsigned id = 0; id < PMD_LEVEL_ID_QTY; ++id) {
        pmd_SetLevel(static_cast<PMD_LEVEL_ID_T>(id), cfg->level[id].powerOnState);
    }
    pmd_RegWrite(QOZ_ADDR_LDO_SETTINGS, g_pmd.ldoSettings);
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING1, g_pmd.setting1[PMD_PROFILE_MODE_NORMAL]);
    pmd_RegWrite(QOZ_ADDR_LDO_LP_SETTING1, g_pmd.setting1[PMD_PROFILE_MODE_LOWPOWER]);
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING2, g_pmd.setting2[PMD_PROFILE_MODE_NORMAL]);
    pmd_RegWrite(QOZ_ADDR_LDO_LP_SETTING2, g_pmd.setting2[PMD_PROFILE_MODE_LOWPOWER]);
    pmd_RegWrite(QOZ_ADDR_LED_SETTING1, kLed1Default);
    pmd_RegWrite(QOZ_ADDR_THERMAL_CALIBRATION, kThermalDefault);
    pmd_RegWrite(QOZ_ADDR_LED_SETTING5, g_pmd.ledSetting5);
    g_pmd.rgbLedAtOpen = static_cast<UINT16>(g_pmd.setting5 & kPmdRgbLedOutputBits);
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING5, g_pmd.setting5);
    pmd_RegWrite(QOZ_ADDR_MISC_CONTROL, g_pmd.misc);
    (void)pmd_SelectSimCard(kPmdNoSim);
    if (cfg->batteryGpadcChannel < HAL_ANA_GPADC_CHAN_QTY) {
        hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(cfg->batteryGpadcChannel), HAL_ANA_GPADC_ATP_2S);
    }
    InitDie();
    g_pmd.open = true;
    pmd_IrqLineEnable();
    pmd_OpenEarDetect();
}

extern "C" UINT32 pmd_ConfigureRfLowPower(BOOL, BOOL) { return g_pmd.open ? kRfLowPowerOpen : kRfLowPowerClosed; }

extern "C" BOOL pmd_IsOpen(void) { return g_pmd.open ? TRUE : FALSE; }

extern "C" void pmd_Close(void)
{
    if (!g_pmd.open) { return; }
    for (const PMD_LEVEL_ID_T id : {PMD_LEVEL_LCD, PMD_LEVEL_SUB_LCD, PMD_LEVEL_KEYPAD, PMD_LEVEL_LED0, PMD_LEVEL_LED1,
                                    PMD_LEVEL_LED2, PMD_LEVEL_LED3}) {
        pmd_SetLevel(id, 0);
    }
    g_pmd.ldoSettings = 0;
    pmd_RegWrite(QOZ_ADDR_LDO_SETTINGS, 0);
    pmd_RegWrite(QOZ_ADDR_LDO_POWER_OFF_SETTING2, kPowerOffLdos);
    hal_TimDelay(kCloseSettleTicks);
    hal_AudForcePowerDown();
    pmd_GpadcDisable();
    pmd_RestoreChargerAtPowerOff();
    g_pmd.hpDetect |= kHpDetectDefault;
    pmd_RegWrite(QOZ_ADDR_HP_DETECT_SETTING, g_pmd.hpDetect);
    g_pmd.open = false;
}

extern "C" void pmd_Deactive(void)
{
    g_pmd.irqSettings = kDeactiveIrq;
    pmd_RegWrite(QOZ_ADDR_IRQ_SETTINGS, g_pmd.irqSettings);
    pmd_RegWrite(QOZ_ADDR_LDO_BUCK1, kBuck1Sleep);
}

extern "C" void pmd_SetPowerMode(UINT32) {}
