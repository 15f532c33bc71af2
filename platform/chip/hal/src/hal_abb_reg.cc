// Register access to the analog baseband die, with the read-back page a read above register 31
// needs, and the debug host's shadow window on the registers.
#include "hal_abb.h"
#include "hal_critical_section.h"
#include "hal_ispi.h"

UINT32 g_abbSpiRegValue[ABB_SPI_REG_VALUE_QTY];
BOOL g_abbSpiRegCheckRegistered;

namespace {
constexpr UINT32 kRegReadPage = 31;
constexpr UINT32 kWriteRequest = 1u << 31;
constexpr UINT32 kReadRequest = 1u << 30;
constexpr UINT32 kReadAllRequest = 1u << 29;

// The register an entry of the debug window stands for.
UINT32 RegisterOfEntry(UINT32 k)
{
    if (k < 32) { return k; }
    if (k < 64) { return 0x100 + k; }
    return 208 + k;
}
}  // namespace

extern "C" void hal_AbbIspiWrite(UINT32 regIdx, UINT32 value) { hal_IspiRegWrite(HAL_ISPI_CS_ABB, regIdx, value); }
extern "C" UINT32 hal_AbbIspiRead(UINT32 regIdx) { return hal_IspiRegRead(HAL_ISPI_CS_ABB, regIdx); }

extern "C" void hal_AbbIspiReadOutputSelect(UINT32 addr)
{
    const UINT32 page = (hal_AbbIspiRead(kRegReadPage) & 0xFFFEu) | (addr >= 32 ? 1u : 0u);
    hal_AbbIspiWrite(kRegReadPage, page);
}

extern "C" BOOL hal_AbbRegWrite(UINT32 addr, UINT32 data)
{
    CriticalSection cs;
    hal_IspiRegWrite(HAL_ISPI_CS_ABB, addr & 0xFFFFu, data & 0xFFFFu);
    return TRUE;
}

extern "C" BOOL hal_AbbRegRead(UINT32 addr, UINT32* pData)
{
    CriticalSection cs;
    hal_AbbIspiReadOutputSelect(addr);
    *pData = hal_IspiRegRead(HAL_ISPI_CS_ABB, addr);
    return TRUE;
}

extern "C" void abb_SpiRegValueInit(void)
{
    for (UINT32& entry : g_abbSpiRegValue) { entry = 0; }
}

// The HAL's idle work serves the window once it is registered (hal_SysProcessIdle).
extern "C" void abb_RegisterSpiRegCheckFunc(void)
{
    if (g_abbSpiRegCheckRegistered) { return; }
    abb_SpiRegValueInit();
    g_abbSpiRegCheckRegistered = TRUE;
}

extern "C" void abb_SpiRegCheck(void)
{
    // Served from every idle pass, and nearly always with nothing asked: one look over the
    // window for a request before the register-by-register pass.
    UINT32 requests = 0;
    for (const UINT32 entry : g_abbSpiRegValue) { requests |= entry; }
    if ((requests & (kWriteRequest | kReadRequest | kReadAllRequest)) == 0) { return; }
    const bool readAll = (g_abbSpiRegValue[0] & kReadAllRequest) != 0;
    g_abbSpiRegValue[0] &= ~kReadAllRequest;
    for (UINT32 k = 0; k < ABB_SPI_REG_VALUE_QTY; ++k) {
        UINT32& entry = g_abbSpiRegValue[k];
        const UINT32 reg = RegisterOfEntry(k);
        if (entry & kWriteRequest) {
            (void)hal_AbbRegWrite(reg, entry & 0xFFFFu);
            entry &= ~kWriteRequest;
        }
        if (readAll || (entry & kReadRequest)) {
            UINT32 value = 0;
            (void)hal_AbbRegRead(reg, &value);
            entry = (entry & 0xFFFF0000u & ~kReadRequest) | (value & 0xFFFFu);
        }
    }
}
