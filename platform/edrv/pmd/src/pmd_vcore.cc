// The core voltage: one request per user, the highest in force. The memory clock's change is the
// caller that matters: it takes the register write and makes it together with the PSRAM's new
// timing, from code that does not touch the PSRAM.
#include <algorithm>
#include <iterator>

#include "hal_critical_section.h"
#include "memd_ram.h"
#include "pmd_state.h"
#include "pmd_vcore.h"

namespace {
// Only the lowest level has a code of its own; the other three share one, so a move among them
// needs no register write. The index is the level itself, so the order of entries must follow the
// enum.
constexpr UINT8 kDcdcCode[] = {6, 12, 12, 12};    // by PMD_CORE_VOLTAGE_T
constexpr UINT8 kLdoCode[] = {7, 6, 6, 6};
constexpr UINT8 kOnDcdcKey = 0x80;
}  // namespace

PmdVcore g_pmdVcore;

// The shadows survive because they mirror registers this function does not write; clearing them
// would lose the bits later updates merge into.
void pmd_VcoreReset()
{
    const UINT16 dcdc = g_pmdVcore.dcdcShadow;
    const UINT16 ldo = g_pmdVcore.ldoShadow;
    g_pmdVcore = PmdVcore{};
    g_pmdVcore.dcdcShadow = dcdc;
    g_pmdVcore.ldoShadow = ldo;
}

extern "C" UINT32 pmd_UpdateCoreVoltage(BOOL imm, UINT16* regIdx, UINT16* regData)
{
    PmdVcore& v = g_pmdVcore;
    UINT16 reg = 0;
    UINT16 value = 0;
    UINT8 code = 0;
    {
        CriticalSection cs;
        // Relies on the enum rising with the voltage. One user still asking for MEDIUM holds the
        // core there, whatever the others lower.
        const PMD_CORE_VOLTAGE_T target = *std::max_element(std::begin(v.requests), std::end(v.requests));
        if (target == v.level) { return 0; }
        code = v.ldoMode ? kLdoCode[target] : kDcdcCode[target];
        if (code == v.code) {
            v.level = target;
            return 0;
        }
        if (v.ldoMode) {
            // The LDO code sits in bits 8-11: code 7 turns 0x9600 into 0x9700.
            v.ldoShadow = static_cast<UINT16>((v.ldoShadow & ~0x0F00u) | UINT32{code} << 8);
            reg = QOZ_ADDR_LDO_BUCK_4BH;
            value = v.ldoShadow;
        } else {
            // The buck code sits in bits 12-15: code 6 turns 0xC200 into 0x6200.
            v.dcdcShadow = static_cast<UINT16>(UINT32{code} << 12 | (v.dcdcShadow & 0x0FFFu));
            reg = QOZ_ADDR_DCDC_BUCK;
            value = v.dcdcShadow;
        }
        v.level = target;
        if (!imm) {
            // The code counts as in force from here, so a return of 1 obliges the caller to write
            // regData to regIdx.
            v.code = code;
            *regIdx = reg;
            *regData = value;
            return 1;
        }
    }
    // Made after the critical section has ended; regIdx and regData stay untouched on this path.
    pmd_SetVcoreVoltageReal(code, reg, value);
    return 0;
}

extern "C" UINT32 pmd_SetCoreVoltageDelayed(PMD_CORE_VOLTAGE_USER_ID_T user, PMD_CORE_VOLTAGE_T level, UINT16* regIdx,
                                            UINT16* regData)
{
    if (static_cast<UINT32>(user) >= PMD_CORE_VOLTAGE_USER_QTY || static_cast<UINT32>(level) > PMD_CORE_VOLTAGE_BTTEST) {
        pmd_Misuse();
    }
    g_pmdVcore.requests[user] = level;
    return pmd_UpdateCoreVoltage(FALSE, regIdx, regData);
}

extern "C" PMD_CORE_VOLTAGE_T pmd_GetCoreVoltageRequest(PMD_CORE_VOLTAGE_USER_ID_T user)
{
    if (static_cast<UINT32>(user) >= PMD_CORE_VOLTAGE_USER_QTY) { pmd_Misuse(); }
    return g_pmdVcore.requests[user];
}

extern "C" UINT8 pmd_GetVoreVoltageDDRIndex(void)
{
    // Bit 7 keeps the two regulators' codes apart: 12 on the buck gives 0x8C, 7 on the LDO gives
    // 0x07.
    return static_cast<UINT8>(g_pmdVcore.code | (g_pmdVcore.ldoMode ? 0 : kOnDcdcKey));
}

extern "C" void pmd_SetVcoreVoltageReal(UINT8 coreVolt, UINT16 regIdx, UINT16 data)
{
    // Must come before the timing lookup, whose key is built from this field.
    g_pmdVcore.code = coreVolt;
    HAL_DDR_TIMING_T timing {};
    const HAL_SYS_MEM_FREQ_T freq = memd_GetRamClk();
    memd_DdrGetTiming(pmd_GetVoreVoltageDDRIndex(), freq, &timing);
    (void)memd_ChangeVcore(1, &regIdx, &data, &timing);
}
