// The PC tools' window onto the die's registers, served from the idle task: a tool sets request
// bits in a register's word and reads the word back once the idle task has been through.
#include "pmd_neighbours.h"
#include "pmd_state.h"

namespace {
constexpr UINT32 kWriteRequest = 1u << 31;    // write bits 0-15 to the register
constexpr UINT32 kReadRequest = 1u << 30;     // read the register into bits 0-15
constexpr UINT32 kReadAll = 1u << 29;         // word 0 only: read every register
constexpr UINT32 kValueMask = 0xFFFF;
bool g_pmdSpiRegCheckRegistered = false;
}  // namespace

extern "C" {

// On the chip these words lie in uncached PSRAM, so the host tool sees what the idle task wrote
// without a cache flush; here they are plain host memory the tool reaches by address.
volatile UINT32 g_pmdSpiRegValue[QOZ_ADDR_QTY];

void pmd_SpiRegCheck(void)
{
    const UINT32 first = g_pmdSpiRegValue[0];
    const bool readAll = (first & kReadAll) != 0;
    g_pmdSpiRegValue[0] = first & ~kReadAll;
    for (UINT32 reg = 0; reg < QOZ_ADDR_QTY; ++reg) {
        UINT32 word = g_pmdSpiRegValue[reg];
        const auto addr = static_cast<QOZ_REG_MAP_T>(reg);
        if (word & kWriteRequest) {
            pmd_RegWrite(addr, static_cast<UINT16>(word & kValueMask));
            word &= ~kWriteRequest;
        }
        if (readAll || (word & kReadRequest)) {
            word = (word & ~(kValueMask | kReadRequest)) | pmd_VorlSpiRead(addr);
        }
        g_pmdSpiRegValue[reg] = word;
    }
}

void pmd_RegisterSpiRegCheckFunc(void)
{
    if (g_pmdSpiRegCheckRegistered) { return; }
    g_pmdSpiRegCheckRegistered = sxs_RegisterDebugIdleHookFunc(pmd_SpiRegCheck) != FALSE;
}

}
