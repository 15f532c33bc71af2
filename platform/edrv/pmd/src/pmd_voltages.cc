// The supply voltages the die's regulators are set to: pad, memory card, the buck behind the
// core and the 2.4 V analog supply, and the pad supply's 1.8 V mode per profile. A code is three
// bits; a larger one is misuse and changes nothing.
#include "hal_critical_section.h"
#include "pmd_state.h"

namespace {

constexpr UINT8 kCodeMax = 7;
constexpr unsigned kCodeWidth = 3;
constexpr unsigned kPadShift = 3;      // registers 5 and 10
constexpr unsigned kMmcShift = 3;      // register 6
constexpr unsigned kBuck2Shift = 8;    // register 72
constexpr UINT8 kCoreBuck2Code = 3;
constexpr UINT16 kVPadIs1_8 = 1u << 12;   // setting 2, registers 4 and 9

void SetCode(UINT16& shadow, unsigned shift, UINT8 code)
{
    if (code > kCodeMax) { pmd_Misuse(); }
    const UINT16 mask = static_cast<UINT16>(kCodeMax << shift);
    shadow = static_cast<UINT16>((shadow & ~mask) | (UINT32{code} << shift));
}

void SetPadMode(PMD_PROFILE_MODE_T profile, QOZ_REG_MAP_T reg, BOOL vPadIs1_8)
{
    CriticalSection cs;
    UINT16& s2 = g_pmd.setting2[profile];
    s2 = vPadIs1_8 ? static_cast<UINT16>(s2 | kVPadIs1_8) : static_cast<UINT16>(s2 & ~kVPadIs1_8);
    pmd_RegWrite(reg, s2);
}

}  // namespace

extern "C" void pmd_SetPadVoltage(UINT8 code)
{
    CriticalSection cs;
    for (unsigned p = 0; p < PMD_PROFILE_MODE_QTY; ++p) { SetCode(g_pmd.setting3[p], kPadShift, code); }
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING3, g_pmd.setting3[PMD_PROFILE_MODE_NORMAL]);
    pmd_RegWrite(QOZ_ADDR_LDO_LP_SETTING3, g_pmd.setting3[PMD_PROFILE_MODE_LOWPOWER]);
}

extern "C" void pmd_SetMmcVoltage(UINT8 code)
{
    CriticalSection cs;
    SetCode(g_pmd.setting4, kMmcShift, code);
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING4, g_pmd.setting4);
}

extern "C" void pmd_SetVa24Buck2Voltage(UINT8 code)
{
    CriticalSection cs;
    SetCode(g_pmd.buck48, kBuck2Shift, code);
    pmd_RegWrite(QOZ_ADDR_LDO_BUCK_48H, g_pmd.buck48);
}

extern "C" void pmd_InitCoreVoltage(void) { pmd_SetVa24Buck2Voltage(kCoreBuck2Code); }

extern "C" void pmd_SetPadVoltageMode(BOOL vPadIs1_8)
{
    SetPadMode(PMD_PROFILE_MODE_NORMAL, QOZ_ADDR_LDO_ACTIVE_SETTING2, vPadIs1_8);
}

extern "C" void pmd_SetPadVoltageModeLP(BOOL vPadIs1_8)
{
    SetPadMode(PMD_PROFILE_MODE_LOWPOWER, QOZ_ADDR_LDO_LP_SETTING2, vPadIs1_8);
}
