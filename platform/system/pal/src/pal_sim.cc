/*
 * Keeps a separate set of SIM interface settings for each card slot, so that one controller can be
 * switched between cards. Setters act on the slot selected by g_SimIndex, recording each value and
 * passing it to the HAL. pal_EnableSimCard selects a slot and writes its recorded settings back
 * before enabling the card. pal_SimInit must come first, since it fills in the defaults.
 */
#include "pal_sim.h"

#include "dualsimd.h"
#include "hal_assert.h"
#include "hal_timers.h"
#include "sxs_io.h"

UINT8 g_SimIndex = 0;
// Maps a card's position, 0 or 1, to its slot number, which indexes the per-slot arrays.
PAL_SIM_LIST_T g_palSimList[2] = {PAL_SIM_ORDER_SIM_1, PAL_SIM_ORDER_SIM_2};

namespace {

constexpr UINT8 kDirect = 0x3B;
constexpr UINT8 kInverse = 0x3F;
constexpr UINT8 kSupplyOff = 3;
constexpr UINT32 kClockStopWaitTicks = 16;
constexpr u32 kPalTrace = SXS_TRC_MODULE(1) | SXS_TRC_LEVEL(0);

UINT16 g_palEtuParaF[PAL_SIM_SLOT_QTY];
UINT8 g_palEtuParaD[PAL_SIM_SLOT_QTY];
UINT8 g_palEtuClkInvFlag[PAL_SIM_SLOT_QTY];
HAL_SIM_CLOCK_STOP_MODE_T g_palSimClkStopMode[PAL_SIM_SLOT_QTY];
UINT8 g_TS[PAL_SIM_SLOT_QTY];
UINT8 g_SimVoltLevel[PAL_SIM_SLOT_QTY] = {kSupplyOff, kSupplyOff, kSupplyOff, kSupplyOff};

void DefaultSlot(UINT8 slot)
{
    // F/D is the bit length in card clocks: 372/1 gives 372 until other parameters are set.
    g_palEtuParaF[slot] = 372;
    g_palEtuParaD[slot] = 1;
    g_palEtuClkInvFlag[slot] = 1;
    g_palSimClkStopMode[slot] = HAL_SIM_CLOCK_NO_STOP;
    g_TS[slot] = kDirect;
}

UINT8 Slot()
{
    // pal_SetSimIndex stores its argument unchecked, so an out-of-range index falls back to slot 0
    // here.
    return g_SimIndex < PAL_SIM_SLOT_QTY ? g_SimIndex : 0;
}

}  // namespace

extern "C" {

BOOL pal_SimInit(void)
{
    for (PAL_SIM_LIST_T slot : g_palSimList) {
        DefaultSlot(static_cast<UINT8>(slot));
        g_SimVoltLevel[slot] = kSupplyOff;
    }
    hal_SimOpen();
    (void)drv_simInitVolt(Slot(), 1);
    return TRUE;
}

BOOL pal_EnableSimCard(UINT8 sim)
{
    if (sim >= 2) { return FALSE; }
    const UINT8 slot = static_cast<UINT8>(g_palSimList[sim]);
    g_SimIndex = slot;
    hal_SimSetEtuDuration(g_palEtuParaF[slot], g_palEtuParaD[slot], g_palEtuClkInvFlag[slot]);
    hal_SimSetClockStopMode(g_palSimClkStopMode[slot]);
    hal_SimSetDataConvFormat(g_TS[slot]);
    // A clock still running with a stop pending is left to stop before the switch.
    const UINT32 start = hal_TimGetUpTime();
    // The wait is bounded: after 16 ticks the switch goes ahead even if the clock still runs. The
    // unsigned difference stays right when the tick counter wraps.
    while (g_palSimClkStopMode[slot] != HAL_SIM_CLOCK_NO_STOP && hal_SimGetClkStatus() &&
           hal_TimGetUpTime() - start < kClockStopWaitTicks) {
    }
    return drv_SetSimEnable(static_cast<DUALSIM_SIM_CARD_T>(slot), 1) == DUALSIM_ERR_NO ? TRUE : FALSE;
}

void pal_SetSimIndex(UINT8 index)
{
    g_SimIndex = index;
}

void pal_SimSetEtuDuration(UINT16 F, UINT8 D)
{
    const UINT8 slot = Slot();
    hal_SimSetEtuDuration(F, D, g_palEtuClkInvFlag[slot]);
    g_palEtuParaF[slot] = F;
    g_palEtuParaD[slot] = D;
}

void pal_SimClkInv(void)
{
    const UINT8 slot = Slot();
    g_palEtuClkInvFlag[slot] ^= 1;
    hal_SimSetEtuDuration(g_palEtuParaF[slot], g_palEtuParaD[slot], g_palEtuClkInvFlag[slot]);
}

void pal_SimSetClockStopMode(HAL_SIM_CLOCK_STOP_MODE_T mode)
{
    g_palSimClkStopMode[Slot()] = mode;
    hal_SimSetClockStopMode(mode);
}

// TRUE asks for another look at the TS, as the convention was switched or the byte was bad; FALSE
// means it was accepted.
BOOL pal_SetTS(UINT8 TS)
{
    const UINT8 slot = Slot();
    const UINT8 format = hal_SimGetDataConvFormat();
    // The conventions reverse bit order and polarity: 0x3B reversed is 0xDC, inverted 0x23.
    if (format == 1 && TS == 0x23) {          // a direct TS read in the inverse convention
        hal_SimSetDataConvFormat(kDirect);
        g_TS[slot] = kDirect;
        return TRUE;
    }
    if (format == 2 && TS == 0x03) {          // an inverse TS read in the direct convention
        hal_SimSetDataConvFormat(kInverse);
        g_TS[slot] = kInverse;
        return TRUE;
    }
    if (format != 1 && format != 2) { hal_DbgAssert("Unsupported SIM data convention"); }
    if (TS == kDirect || TS == kInverse) {
        g_TS[slot] = TS;
        return FALSE;
    }
    sxs_fprintf(kPalTrace, " Bad TS \n");
    return TRUE;
}

BOOL pal_SimSetSimVoltage(UINT8 level)
{
    const UINT8 slot = Slot();
    if (level > kSupplyOff) { return FALSE; }
    // Recorded before the driver call, so a failed call still leaves the new level here.
    g_SimVoltLevel[slot] = level;
    const auto v = [](UINT8 l) { return static_cast<DUALSIM_SIM_VOLTAGE_T>(l); };
    // The driver takes the levels of all four slots, so the other three are repeated unchanged.
    return foursim_SetSimVoltage(v(g_SimVoltLevel[0]), v(g_SimVoltLevel[1]), v(g_SimVoltLevel[2]), v(g_SimVoltLevel[3]), slot) ==
                   DUALSIM_ERR_NO
               ? TRUE
               : FALSE;
}

BOOL pal_SelectSwitch(void)
{
    return FALSE;
}

}  // extern "C"
