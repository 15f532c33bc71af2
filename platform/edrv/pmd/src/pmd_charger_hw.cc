// The die's charger: its current, its end-of-charge voltage (VFB) and its enable.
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
constexpr UINT16 kChargerPresent = 1u << 7;
constexpr UINT16 kBgLpOff = 1u << 11;          // calibration setting 1
constexpr UINT16 kBgLpOffClear = 1u << 10;
constexpr UINT8 kAllBgLpUsers = 0xFF;
constexpr UINT32 kClkUserCharger = 0;
constexpr UINT16 kEfuseBusy = 0xC000;
constexpr UINT32 kEfuseWaitTicks = 32;
constexpr UINT16 kChargerTrim = 0x70;          // setting 2, from the charger's fused page

// Setting-2 codes of the currents 50 mA to 800 mA.
constexpr UINT16 kCurrentCode[] = {0, 0, 0, 0x080, 0x080, 0x100, 0x180, 0x280, 0x300, 0x380, 0x380};
}  // namespace

PmdChargerRegs g_pmdChargerRegs;

extern "C" void pmd_PmuSetChargeCurrent(PMD_CHARGE_CURRENT_T current)
{
    if (current < PMD_CHARGER_50MA || current > PMD_CHARGER_800MA) { pmd_Misuse(); }
    CriticalSection cs;
    PmdChargerRegs& r = g_pmdChargerRegs;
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
        if (!pmd_ChargerVoltageUsable()) { return; }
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

// The die's charger set-up: charging off until the manager decides, the end-of-charge voltage at
// its highest code.
QOZ_PMU_CHR_STATUS_T pmd_PmuInitCharger()
{
    PmdChargerRegs& r = g_pmdChargerRegs;
    r = PmdChargerRegs{};
    r.bgLpUsers = kAllBgLpUsers;
    pmd_RegWrite(QOZ_ADDR_CALIBRATION_SETTING1, r.calibration1);
    r.setting1 = static_cast<UINT16>((r.setting1 & ~0x3000u) | 0x300);
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING1, r.setting1);
    pmd_RegWrite(QOZ_ADDR_CHARGER_CONTROL, r.control);
    const UINT16 trim = pmd_GetEfuseValue(PMD_EFUSE_PAGE_CHARGER) & kChargerTrim;
    r.setting2 = static_cast<UINT16>((r.setting2 & 0xFF80) | 0x800 | trim | kVfbSet | kVfbMax);
    pmd_RegWrite(QOZ_ADDR_CHARGER_SETTING2, r.setting2);
    const QOZ_PMU_CHR_STATUS_T status = pmd_GetChargerHwStatus();
    // A charger found now is handled at once; otherwise its plugging in raises the interrupt.
    pmd_ChargerIrqEnable(status != CHR_STATUS_AC_ON);
    return status;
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
