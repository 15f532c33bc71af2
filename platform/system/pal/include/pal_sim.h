// The physical layer's SIM electrical settings: per card slot, the elementary time unit (F, D),
// the clock inversion, the clock-stop mode, the data convention and the supply class, applied to
// the single SIM interface whenever the protocol layer switches it to another slot.
#pragma once

#include "cs_types.h"
#include "hal_sim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PAL_SIM_SLOT_QTY 4

typedef enum {
    PAL_SIM_ORDER_SIM_1 = 0,
    PAL_SIM_ORDER_SIM_2 = 1,
} PAL_SIM_LIST_T;

BOOL pal_SimInit(void);
BOOL pal_EnableSimCard(UINT8 sim);
void pal_SetSimIndex(UINT8 index);
void pal_SimSetEtuDuration(UINT16 F, UINT8 D);
void pal_SimClkInv(void);
void pal_SimSetClockStopMode(HAL_SIM_CLOCK_STOP_MODE_T mode);
BOOL pal_SetTS(UINT8 TS);                 // TRUE when the character must be read again
BOOL pal_SimSetSimVoltage(UINT8 level);   // 0 class A, 1 class B, 2 class C, 3 off
BOOL pal_SelectSwitch(void);

extern UINT8 g_SimIndex;
extern PAL_SIM_LIST_T g_palSimList[2];

#ifdef __cplusplus
}
#endif
