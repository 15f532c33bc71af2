// The stack's customisation: constant answers the layers ask for, the T3380 setting, and the
// GPRS data of a SIM without GPRS files.
#pragma once

#include "cs_types.h"

#define SXS_T3380_MIN_S 5
#define SXS_T3380_MAX_S 30
#define SXS_GSIM_UNAWARE_BYTES 32

extern "C" {

BOOL sxs_ProtoStackAvail(void);       // TRUE
BOOL sxs_UsimSupported(void);         // TRUE
BOOL sxs_SimLimitRfTxPower(void);     // FALSE
BOOL sxs_SimFastAtr(void);            // FALSE
BOOL sxs_PsReselect(void);            // FALSE
BOOL sxs_IsExtULTBFSupported(void);   // TRUE
u8 sxs_IsBlackListSupported(void);    // g_stack_black_list_option
BOOL sxs_AdjCellSys3(void);           // FALSE

// The black list of cells where packet access keeps failing: bit 0 lets RR fill it (0 at start).
extern u8 g_stack_black_list_option;
// T3380 of session management in seconds (30 at start).
extern u8 g_stack_sm_t3380_value;
// The setting limited to 5..30 s.
u8 sxs_Get_stack_sm_t3380_value(void);

// A SIM without GPRS files: IMSI (9 octets), KcGPRS file image (9) and LOCIGPRS file image (14),
// which mobility management reads and updates in its place.
extern u8 GsimUnaware[SXS_GSIM_UNAWARE_BYTES];

// Low-power hook of the power management; nothing to do in this system.
void PM_ProLPMDisable(void);

}
