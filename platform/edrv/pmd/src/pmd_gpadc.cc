// The die's GPADC control: one channel at a time.
#include "hal_ana_gpadc.h"
#include "hal_critical_section.h"
#include "pmd_state.h"

namespace {
constexpr UINT16 kGpadcOn = 1u << 0;
// Clears bits 1 to 8, the channel bits, and keeps the on bit and the interval.
constexpr UINT16 kGpadcKeep = 0xFE01;
constexpr UINT16 kGpadcEnable = 0x1001;
}  // namespace

extern "C" void pmd_GpadcEnableChannel(UINT32 channel)
{
    if (channel >= HAL_ANA_GPADC_CHAN_QTY) { return; }
    CriticalSection cs;
    // Clearing the old channel bit first keeps one channel selected: from 0, channel 2 gives
    // 0x1001 | 8 = 0x1009.
    g_pmd.gpadc2 = static_cast<UINT16>((g_pmd.gpadc2 & kGpadcKeep) | kGpadcEnable | (2u << channel));
    pmd_RegWrite(QOZ_ADDR_GPADC2, g_pmd.gpadc2);
}

extern "C" void pmd_GpadcSetInterval(UINT32 interval)
{
    CriticalSection cs;
    // The interval is cut to three bits, so 8 wraps to 0; 3 becomes 0x6000.
    g_pmd.gpadc2 = static_cast<UINT16>((g_pmd.gpadc2 & 0x1FFF) | (interval & 7u) << 13);
    pmd_RegWrite(QOZ_ADDR_GPADC2, g_pmd.gpadc2);
}

extern "C" void pmd_GpadcDisable(void)
{
    CriticalSection cs;
    // The channel bit stays set, so pmd_GpadcChannelEnabled has to test the on bit as well.
    g_pmd.gpadc2 &= static_cast<UINT16>(~kGpadcOn);
    pmd_RegWrite(QOZ_ADDR_GPADC2, g_pmd.gpadc2);
}

extern "C" BOOL pmd_GpadcChannelEnabled(UINT32 channel)
{
    if (channel >= HAL_ANA_GPADC_CHAN_QTY) { return FALSE; }
    return (g_pmd.gpadc2 & kGpadcOn) != 0 && (g_pmd.gpadc2 & (2u << channel)) != 0 ? TRUE : FALSE;
}

extern "C" UINT32 pmd_GetBatteryGpadcChannel(void)
{
    // Without a configuration the answer is one past the last channel, which
    // pmd_GpadcEnableChannel ignores.
    return g_pmd.cfg != nullptr ? g_pmd.cfg->batteryGpadcChannel : static_cast<UINT32>(HAL_ANA_GPADC_CHAN_QTY);
}

extern "C" UINT32 pmd_GetEarpieceGpadcChannel(void)
{
    return g_pmd.cfg != nullptr ? g_pmd.cfg->earpieceGpadcChannel : static_cast<UINT32>(HAL_ANA_GPADC_CHAN_QTY);
}
