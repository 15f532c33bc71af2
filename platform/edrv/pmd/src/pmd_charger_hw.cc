// The die's charger: its current, its end-of-charge voltage (VFB) and its enable.
#include "hal_ana_gpadc.h"
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_timers.h"
#include "pmd_charger.h"
#include "pmd_state.h"

namespace {
constexpr UINT16 kVfbMin = 4, kVfbMax = 14;
constexpr UINT16 kVfbSet = 1u << 10;
constexpr UINT16 kCurrentSet = 1u << 12;
constexpr UINT16 kCurrentKeep = 0xEC7F;
constexpr UINT16 kControlCurrentOn = 3u << 12;
constexpr UINT16 kChargeEnable = 3u << 14;
constexpr UINT16 kChargerPresent = 1u << 7;
constexpr UINT16 kBgLpOff = 1u << 11;          // calibration setting 1
constexpr UINT16 kBgLpOffClear = 1u << 10;
constexpr UINT8 kAllBgLpUsers = 0xFF;
constexpr UINT32 kClkUserCharger = 0;
constexpr UINT16 kEfuseBusy = 0xC000;
constexpr UINT32 kEfuseWaitTicks = 32;
constexpr UINT16 kChargerTrim = 0x70;          // setting 2, from the charger's fused page
constexpr UINT16 kSetting1Cleared = 0x3000;
constexpr UINT16 kSetting1Idle = 0x300;
constexpr UINT16 kCalibrationBit14 = 1u << 14;
// The look for a battery behind a charger found at start-up.
constexpr UINT16 kCheckOutput = 1u << 14;      // setting 1, while looking
constexpr UINT32 kCheckSettleTicks = 819;      // 50 ms at each output setting
constexpr UINT32 kCheckReadings = 500;
constexpr UINT32 kReadingGapUs = 300;
constexpr UINT32 kReadTries = 8;
constexpr UINT16 kNoReading = 0xFFFF;
constexpr UINT16 kFullBatteryMv = 4200;
constexpr UINT16 kUnloadedDropMv = 300;
constexpr UINT32 kCheckPeriodTicks = 8192;     // 0.5 s between looks
constexpr UINT32 kNoBatteryEvent = 0xBA44DEC4;
constexpr UINT32 kNoBatteryEventEvery = 61;    // looks between two reports to the host

// Setting-2 codes of the currents 50 mA to 800 mA.
constexpr UINT16 kCurrentCode[] = {0, 0, 0, 0x080, 0x080, 0x100, 0x180, 0x280, 0x300, 0x380, 0x380};
}  // namespace

PmdChargerRegs g_pmdChargerRegs;

extern "C" void pmd_PmuSetChargeCurrent(PMD_CHARGE_CURRENT_T current)
{
    if (current < PMD_CHARGER_50MA || current > PMD_CHARGER_800MA) { pmd_Misuse(); }
    CriticalSection cs;
    PmdChargerRegs& r = g_pmdChargerRegs;
    g_pmdChargerState.current = current;
    r.setting2 = static_cast<UINT16>((r.setting2 & kCurrentKeep) | kCurrentSet | kCurrentCode[current]);
    if ((r.control & kCurrentSet) == 0) {
        r.control |= kControlCurrentOn;
        pmd_RegWrite(QOZ_ADDR_CHARGER_CONTROL, r.control);
    }
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING2, r.setting2);
}

extern "C" BOOL pmd_SetChargerVfb(PMD_CHARGER_VFB_T vfb)
{
    CriticalSection cs;
    PmdChargerRegs& r = g_pmdChargerRegs;
    UINT16 code = r.setting2 & 0xF;
    switch (vfb) {
    case PMD_CHARGER_VFB_MIN: code = kVfbMin; break;
    case PMD_CHARGER_VFB_MAX: code = kVfbMax; break;
    case PMD_CHARGER_VFB_INC:
        if (code >= kVfbMax) { return FALSE; }
        ++code;
        break;
    case PMD_CHARGER_VFB_DEC:
        if (code <= kVfbMin) { return FALSE; }
        --code;
        break;
    default:
        return FALSE;
    }
    r.setting2 = static_cast<UINT16>((r.setting2 & ~0xFu) | code | kVfbSet);
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING2, r.setting2);
    return TRUE;
}

UINT16 pmd_ChargerVfbCode() { return g_pmdChargerRegs.setting2 & 0xF; }

extern "C" void pmd_ForceChargerFinished(BOOL stop)
{
    CriticalSection cs;
    PmdChargerRegs& r = g_pmdChargerRegs;
    if (stop) {
        r.control = static_cast<UINT16>((r.control & 0xBFFF) | 0x8000);
    } else {
        if (!pmd_GetChargerVoltageValidity()) { return; }
        r.control |= 0xC000;
    }
    pmd_RegWrite(QOZ_ADDR_CHARGER_CONTROL, r.control);
}

UINT16 pmd_GetEfuseValue(PMD_EFUSE_PAGE_T page)
{
    const UINT16 r = pmd_VorlSpiRead(QOZ_ADDR_EFUSE_OPT_SETTING1);
    const UINT16 select = static_cast<UINT16>((page & 3u) << 12 | (r & 0xCFFF));
    pmd_RegWrite(QOZ_ADDR_EFUSE_OPT_SETTING1, select);
    pmd_RegWrite(QOZ_ADDR_EFUSE_OPT_SETTING1, select | kEfuseBusy);
    hal_TimDelay(kEfuseWaitTicks);
    pmd_RegWrite(QOZ_ADDR_EFUSE_OPT_SETTING1, static_cast<UINT16>(((page << 12) & 0x3FFF) | (r & 0xFFF)));
    return pmd_VorlSpiRead(QOZ_ADDR_EFUSE_OUT);
}

extern "C" QOZ_PMU_CHR_STATUS_T pmd_GetChargerHwStatus(void)
{
    return (pmd_VorlSpiRead(QOZ_ADDR_CHARGER_STATUS) & kChargerPresent) != 0 ? CHR_STATUS_AC_ON : CHR_STATUS_AC_OFF;
}

namespace {
// The converter's reading of a reference voltage as the die fused it: an exponent n in bits
// 10-13 adds 1 << (n - 1); 10 bits kept.
UINT16 GpadcReference(UINT16 fused)
{
    const unsigned n = (fused >> 10) & 0xF;
    return static_cast<UINT16>((n > 0 ? fused | 1u << (n - 1) : fused) & 0x3FF);
}

// The charger's settings while it is idle: the die's default charger bits, and calibration bit
// 14 cleared.
void IdleSettings()
{
    PmdChargerRegs& r = g_pmdChargerRegs;
    r.setting1 |= kSetting1Idle;
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING1, r.setting1);
    r.calibration1 &= static_cast<UINT16>(~kCalibrationBit14);
    pmd_RegWrite(QOZ_ADDR_CALIBRATION_SETTING1, r.calibration1);
}

// The average of `count` battery readings, each read again until it is valid; 0xFFFF when a
// reading stays invalid for kReadTries conversions: a dead converter ends the wait instead of
// holding start-up forever.
UINT16 AverageBatteryMv(UINT32 count)
{
    UINT32 sum = 0;
    for (UINT32 i = 0; i < count; ++i) {
        UINT16 mv = kNoReading;
        for (UINT32 tries = 0; mv == kNoReading; ++tries) {
            if (tries == kReadTries) { return kNoReading; }
            mv = pmd_GetGpadcBatteryLevel();
        }
        sum += mv;
        hal_SysWaitMicrosecond(kReadingGapUs);
    }
    return static_cast<UINT16>(sum / count);
}

// One look for a battery behind the charger. The charger is switched to its highest output
// voltage, then to its lowest: a battery holds the pin at its own voltage, while an unloaded
// output follows the setting down. Readings above 4.2 V at the highest setting that drop by
// more than 300 mV at the lowest mean nothing is there. A converter without valid readings
// cannot tell: the look passes rather than hold start-up for good.
bool BatteryBehindCharger()
{
    PmdChargerRegs& r = g_pmdChargerRegs;
    const UINT16 setting1 = r.setting1;
    const UINT16 setting2 = r.setting2;
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING1, setting1 | kCheckOutput);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MIN);
    hal_TimDelay(kCheckSettleTicks);
    const UINT16 high = AverageBatteryMv(kCheckReadings);
    bool found = true;
    if (high != kNoReading && high > kFullBatteryMv) {
        (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
        hal_TimDelay(kCheckSettleTicks);
        const UINT16 low = AverageBatteryMv(kCheckReadings);
        found = low == kNoReading || low + kUnloadedDropMv >= high;
    }
    r.setting2 = setting2;
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING2, r.setting2);
    r.setting1 = setting1;
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING1, r.setting1);
    return found;
}
}  // namespace

// The die's charger set-up: charging off until the manager decides, the converter calibrated,
// the end-of-charge voltage at its highest code. With a charger plugged, start-up waits here
// until a battery is found behind it: a module running from the charger alone would fall over
// at its first transmission.
QOZ_PMU_CHR_STATUS_T pmd_PmuInitCharger()
{
    PmdChargerRegs& r = g_pmdChargerRegs;
    r = PmdChargerRegs{};
    r.bgLpUsers = kAllBgLpUsers;
    r.setting1 = static_cast<UINT16>(r.setting1 & ~kSetting1Cleared);
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING1, r.setting1);
    pmd_RegWrite(QOZ_ADDR_CHARGER_CONTROL, r.control);
    // The converter's references, fused on the die: the battery is read from here on.
    hal_AnaGpadcSetCalibData(GpadcReference(pmd_GetEfuseValue(PMD_EFUSE_PAGE_VBAT_3P4)),
                             GpadcReference(pmd_GetEfuseValue(PMD_EFUSE_PAGE_VBAT_4P2)));
    pmd_UsbDownloadByMicDetect();        // may restart into the boot monitor
    IdleSettings();
    const UINT16 trim = pmd_GetEfuseValue(PMD_EFUSE_PAGE_CHARGER) & kChargerTrim;
    r.setting2 = static_cast<UINT16>((r.setting2 & 0xFF80) | 0x800 | trim | kVfbSet | kVfbMax);
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING2, r.setting2);
    if (pmd_GetChargerHwStatus() != CHR_STATUS_AC_ON) {
        pmd_ChargerIrqEnable(true);      // its plugging in raises the interrupt
        return CHR_STATUS_AC_OFF;
    }
    for (UINT32 attempt = 0; !BatteryBehindCharger(); ++attempt) {
        if (attempt % kNoBatteryEventEvery == 0) { (void)hal_HstSendEvent(kNoBatteryEvent); }
        hal_TimDelay(kCheckPeriodTicks);
    }
    // The charger found now is handled at once: its interrupt masked and acknowledged.
    pmd_ChargerIrqEnable(false);
    return CHR_STATUS_AC_ON;
}

// Before the power goes: charging off, the smallest current and the highest end-of-charge code,
// so that a charger left plugged starts from safe settings.
void pmd_RestoreChargerAtPowerOff()
{
    pmd_PmuSetChargeCurrent(PMD_CHARGER_50MA);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
    {
        CriticalSection cs;
        PmdChargerRegs& r = g_pmdChargerRegs;
        r.control = static_cast<UINT16>(r.control & ~kChargeEnable);
        pmd_RegWrite(QOZ_ADDR_CHARGER_CONTROL, r.control);
    }
    IdleSettings();
}

extern "C" void pmd_ChargerSetBgLpMode(PMD_BG_LP_MODE_USER_ID_T user, BOOL on)
{
    if (user >= PMD_BG_LP_MODE_USER_QTY) { pmd_Misuse(); }
    CriticalSection cs;
    PmdChargerRegs& r = g_pmdChargerRegs;
    const bool wasOn = r.bgLpUsers == kAllBgLpUsers;
    const UINT8 bit = static_cast<UINT8>(1u << user);
    r.bgLpUsers = on ? static_cast<UINT8>(r.bgLpUsers | bit) : static_cast<UINT8>(r.bgLpUsers & ~bit);
    const bool nowOn = r.bgLpUsers == kAllBgLpUsers;
    if (nowOn == wasOn) { return; }
    r.calibration1 = nowOn ? static_cast<UINT16>(r.calibration1 & ~kBgLpOff)
                           : static_cast<UINT16>((r.calibration1 | kBgLpOff) & ~kBgLpOffClear);
    pmd_RegWrite(QOZ_ADDR_CALIBRATION_SETTING1, r.calibration1);
}

void pmd_PmuChargerPlugin()
{
    pmd_EnableClk4mAvdd3InLpMode(kClkUserCharger, TRUE);
    pmd_ChargerSetBgLpMode(PMD_BG_LP_MODE_USER_CHARGER, FALSE);
}

void pmd_PmuChargerPlugout()
{
    pmd_EnableClk4mAvdd3InLpMode(kClkUserCharger, FALSE);
    pmd_ChargerSetBgLpMode(PMD_BG_LP_MODE_USER_CHARGER, TRUE);
}
