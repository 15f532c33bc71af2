// Register access on the die's chip select, and the driver's state.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_ispi.h"
#include "pmd_state.h"

// Holds the register shadows: setters change bits here and write the whole word, without reading
// the die first.
PmdState g_pmd;

void pmd_Misuse() { hal_DbgAssert("View GDB"); }

// Writes the die only; a caller that keeps a shadow must update it itself.
extern "C" void pmd_RegWrite(QOZ_REG_MAP_T reg, UINT16 value)
{
    if (static_cast<UINT32>(reg) >= QOZ_ADDR_QTY) { pmd_Misuse(); }
    hal_IspiRegWrite(HAL_ISPI_CS_PMU, reg, value);
}

extern "C" void pmd_QOZWrite(QOZ_REG_MAP_T reg, UINT16 value) { pmd_RegWrite(reg, value); }
extern "C" void pmd_VorlSpiWrite(QOZ_REG_MAP_T reg, UINT16 value) { pmd_RegWrite(reg, value); }

// Reads the die itself, not a shadow.
extern "C" UINT16 pmd_VorlSpiRead(QOZ_REG_MAP_T reg)
{
    if (static_cast<UINT32>(reg) >= QOZ_ADDR_QTY) { pmd_Misuse(); }
    return hal_IspiRegRead(HAL_ISPI_CS_PMU, reg);
}
