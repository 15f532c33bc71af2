// The SIM slots: their supplies and the switch that connects one to the SIM interface.
#include <cstring>

#include "hal_abb.h"
#include "hal_critical_section.h"
#include "hal_sim.h"
#include "hal_timers.h"
#include "pmd_neighbours.h"
#include "pmd_state.h"

namespace {
constexpr UINT8 kSimSlots = 4;

UINT16 SlotBit(unsigned slot) { return static_cast<UINT16>(1u << (15 - slot)); }

// A class as the caller passed it, read as a number: a value outside the enumeration is only
// examined, never used as a class.
UINT32 RawClass(const DUALSIM_SIM_VOLTAGE_T& c)
{
    UINT32 raw = 0;
    std::memcpy(&raw, &c, sizeof c);
    return raw;
}

bool SelectedSlotSupplied()
{
    return g_pmd.simSelected < kSimSlots && (g_pmd.ldoSettings & SlotBit(g_pmd.simSelected)) != 0;
}
}  // namespace

void pmd_SimInterface(bool enable)
{
    if (enable) {
        hal_SimEnableSci();
    } else {
        hal_SimDisableSci();
    }
}

extern "C" BOOL pmd_SelectSimCard(UINT8 sim)
{
    const UINT32 mask = sim < kSimSlots ? 1u << sim : 0;
    g_pmd.simSelected = sim < kSimSlots ? sim : kPmdNoSim;
    const bool supplied = SelectedSlotSupplied();
    // A slot without supply never sees the interface's clock or reset.
    if (!supplied) { pmd_SimInterface(false); }
    hal_AbbEnableSim(mask);
    if (supplied) { pmd_SimInterface(true); }
    return TRUE;
}

extern "C" DUALSIM_ERR_T pmd_FourSimSetVoltageClass(DUALSIM_SIM_VOLTAGE_T voltClass0, DUALSIM_SIM_VOLTAGE_T voltClass1,
                                                    DUALSIM_SIM_VOLTAGE_T voltClass2, DUALSIM_SIM_VOLTAGE_T voltClass3)
{
    const UINT32 classes[kSimSlots] = {RawClass(voltClass0), RawClass(voltClass1), RawClass(voltClass2), RawClass(voltClass3)};
    for (const UINT32 c : classes) {
        if (c > DUALSIM_SIM_VOLTAGE_NULL) { pmd_Misuse(); }   // before anything changes
    }
    {
        CriticalSection cs;
        for (unsigned slot = 0; slot < kSimSlots; ++slot) {
            const UINT16 bit = SlotBit(slot);
            switch (classes[slot]) {
            case DUALSIM_SIM_VOLTAGE_NULL:
                g_pmd.ldoSettings &= static_cast<UINT16>(~bit);
                break;
            case DUALSIM_SIM_VOLTAGE_CLASS_C:
                g_pmd.ldoSettings |= bit;
                g_pmd.setting5 |= bit;
                break;
            default:
                g_pmd.ldoSettings |= bit;
                g_pmd.setting5 &= static_cast<UINT16>(~bit);
                break;
            }
        }
        if (!SelectedSlotSupplied()) { pmd_SimInterface(false); }
        pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING5, g_pmd.setting5);
        pmd_RegWrite(QOZ_ADDR_LDO_LP_SETTING5, g_pmd.setting5);
        pmd_RegWrite(QOZ_ADDR_LDO_SETTINGS, g_pmd.ldoSettings);
    }
    hal_TimDelay(1);
    if (SelectedSlotSupplied()) { pmd_SimInterface(true); }
    return DUALSIM_ERR_NO;
}
