// Opening and initialisation of the physical layer, frame-interrupt suspension around
// low-power sleep, and the relays of the frame, BCPU and SIM interrupts to the handlers layer 1
// registers.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PAL_INIT_GLOBAL = 0,                       // once: transceiver, mailbox and BCPU start
    PAL_INIT_SYNCHRO = 1,
    PAL_INIT_ASYNCHRO = 2,
    PAL_INIT_ASYNCHRO_WITH_RESETXCV = 3,
    PAL_INIT_ASYNCHRO_WITH_ONSITE_CALIB = 4,
} PAL_INIT_T;

// Interrupt ids of `pal_SetUsrVector` and `pal_SetUsrVectorMsk`.
enum { PAL_DSP_IRQ = 0, PAL_FINT_IRQ = 1, PAL_SIM_IRQ = 2 };

// A relayed interrupt: the frame handler gets 1, the BCPU handler one MBOX_DSP_* cause per
// call, the SIM handler the bit number of one SIM cause per call.
typedef void (*PAL_USR_HANDLER_T)(UINT32 arg);

typedef struct {
    PAL_USR_HANDLER_T fintHandler;
    PAL_USR_HANDLER_T simHandler;
    PAL_USR_HANDLER_T dspHandler;
} PAL_HANDLERS_T;

typedef struct {
    UINT16 T1;
    UINT8 T2;
    UINT8 T3;
} pal_GsmCounters_t;

// `pal_FintSuspend` with this count stops the frame interrupt and the TCU instead of skipping.
#define PAL_FINT_SUSPEND_STOP 0xFFFF

void pal_Open(void);
void pal_Initialisation(PAL_INIT_T type, UINT8 BandMap);
void pal_SetGsmCounters(pal_GsmCounters_t* counters);

void pal_FintSuspend(UINT16 frameQty);
void pal_FintResume(void);
UINT16 pal_GetElapsedTime(void);           // frames slept; the GSM counters follow them
void pal_Sleep(void);
void pal_RfSleep(void);
void pal_RfWakeUp(void);

void pal_SetUsrVector(UINT8 interruptId, PAL_USR_HANDLER_T handler);
void pal_SetUsrVectorMsk(UINT8 interruptId, UINT32 mask);

extern PAL_HANDLERS_T g_palHandlers;
// The on-site calibration's initialisation sets the RF driver's g_Calib_OnSite (rfd_xcv.h).

#ifdef __cplusplus
}
#endif
