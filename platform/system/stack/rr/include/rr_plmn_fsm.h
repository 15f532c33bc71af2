// The PLMN machine rri_P of each SIM: which PLMN the idle cell machine must look for, the
// outcome of location and routing area updating, the forbidden lists, the background procedures
// (network list for the user, periodic HPLMN search, search from limited service) and the
// registration reports. It talks to the cell machine only through RR's internal events.
#pragma once

#include "cs_types.h"
#include "fsm.h"

// States (index in rri_PFSM).
#define RRI_PGENE 0
#define RRI_PNULL 1
#define RRI_PWCS  2   // waiting for a cell of the searched PLMN
#define RRI_PCAMP 3   // camped, normal service
#define RRI_PLTD  4   // camped, limited service
#define RRI_PNSVC 5   // no service
#define RRI_PCONN 6   // a dedicated or packet connection exists
#define RRI_P_STATE_NB 7

// rri_Data_t.PSelProc: the background procedures.
#define RRI_PROC_SCAN  0x01
#define RRI_PROC_LIST  0x02
#define RRI_PROC_HPLMN 0x04
#define RRI_PROC_LTD   0x08

// Band sets of a start: P-GSM, E-GSM and 1800 together with 850 or 1900 are searched as two sets.
#define RRI_BAND_CALIB 0xEC   // the bands a start without bands (calibration) searches

#ifdef __cplusplus
extern "C" {
#endif

extern const FsmState_t rri_PFSM[RRI_P_STATE_NB];

// The band sets to search for Band on a layer 1 with (TriBand 1) or without tri-band search.
void rri_SetReqBand(u8 Band, u8 TriBand);
// Timer periods in ticks: of RR_NSVC_TIM_EXP after the n-th no-service cycle, of
// RR_LTDSVC_TIM_EXP for a limited-service count.
u32 rri_NSvcPeriod(u8 Cycle);
u32 rri_LtdSvcPeriod(u8 Count);
// Starts RR_LTDSVC_TIM_EXP for the current count, then counts the cycle.
void rr_StartLTDTimer(void);

// Direct handlers of the user's list requests: the cell-list mode set or left, then the PLMN
// machine.
void rri_NwPlmnListReq(void);
void rri_CellListReq(void);

#ifdef __cplusplus
}
#endif
