// The boot's power set-up, before the PSRAM is opened: the transceiver's boot settings, the
// die reset, both bucks and the core voltage (DC-DC, code 12: the PSRAM's boot timing key).
#include "boot_xcv.h"
#include "hal_timers.h"
#include "pmd_state.h"
#include "pmd_vcore.h"

namespace {
constexpr UINT16 kResetPulse = 1, kResetRelease = 0x8001;
constexpr UINT16 kLdoBoot = 0x9600, kDcdcBoot = 0xC200;
constexpr UINT16 kBuck1Boot = 0x90AE, kBuck2Boot = 0x10AE;
// Both profiles replace all three bits: normal gets 100, low power 110.
constexpr UINT16 kBuckBits = 0xE000;                       // setting 1 bits 13-15
constexpr UINT16 kBuckNormal = 0x8000, kBuckLowPower = 0xC000;
// Clears bits 6-11 and sets 6, 7, 8 and 11. Bits 3-5, the pad voltage code, keep their value.
constexpr UINT16 kPadBootKeep = 0xF03F, kPadBoot = 0x9C0;
constexpr UINT16 kIrqBoot = 1;
}  // namespace

// Shadowed registers get their shadow updated first and are then written from it, so that later
// read-modify-write changes, such as pmd_SetPadVoltage, start from the boot's values.
extern "C" void pmd_SetVcoreToDefaultVolt(void)
{
    boot_XcvConfigure();
    pmd_RegWrite(QOZ_ADDR_PMU_RESET, kResetPulse);
    hal_SysWaitMicrosecond(1000);
    pmd_RegWrite(QOZ_ADDR_PMU_RESET, kResetRelease);
    PmdVcore& v = g_pmdVcore;
    // Puts the state at MEDIUM, code 12 on the buck, which the writes below must match.
    pmd_VcoreReset();
    // Bits 8-11 become 6, the LDO code for MEDIUM, although the core runs from the buck.
    v.ldoShadow = static_cast<UINT16>((v.ldoShadow & 0xFF) | kLdoBoot);
    pmd_RegWrite(QOZ_ADDR_LDO_BUCK_4BH, v.ldoShadow);
    // The top four bits become 12, the code pmd_VcoreReset has just recorded; a different value
    // here would make the PSRAM timing key wrong.
    v.dcdcShadow = static_cast<UINT16>((v.dcdcShadow & 0xFF) | kDcdcBoot);
    pmd_RegWrite(QOZ_ADDR_DCDC_BUCK, v.dcdcShadow);
    pmd_RegWrite(QOZ_ADDR_LDO_BUCK1, kBuck1Boot);
    pmd_RegWrite(QOZ_ADDR_LDO_BUCK2, kBuck2Boot);
    UINT16* s1 = g_pmd.setting1;
    s1[PMD_PROFILE_MODE_NORMAL] = static_cast<UINT16>((s1[PMD_PROFILE_MODE_NORMAL] & ~kBuckBits) | kBuckNormal);
    s1[PMD_PROFILE_MODE_LOWPOWER] = static_cast<UINT16>((s1[PMD_PROFILE_MODE_LOWPOWER] & ~kBuckBits) | kBuckLowPower);
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING1, s1[PMD_PROFILE_MODE_NORMAL]);
    pmd_RegWrite(QOZ_ADDR_LDO_LP_SETTING1, s1[PMD_PROFILE_MODE_LOWPOWER]);
    UINT16* s3 = g_pmd.setting3;
    for (unsigned p = 0; p < PMD_PROFILE_MODE_QTY; ++p) { s3[p] = static_cast<UINT16>((s3[p] & kPadBootKeep) | kPadBoot); }
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING3, s3[PMD_PROFILE_MODE_NORMAL]);
    pmd_RegWrite(QOZ_ADDR_LDO_LP_SETTING3, s3[PMD_PROFILE_MODE_LOWPOWER]);
    g_pmd.calibration2 = static_cast<UINT16>(g_pmd.calibration2 & ~1u);
    pmd_RegWrite(QOZ_ADDR_CALIBRATION_SETTING2, g_pmd.calibration2);
    // Replaces the whole shadow, unlike the merges above: bits set earlier are dropped.
    g_pmd.irqSettings = kIrqBoot;
    pmd_RegWrite(QOZ_ADDR_IRQ_SETTINGS, g_pmd.irqSettings);
    hal_SysWaitMicrosecond(2000);
}
