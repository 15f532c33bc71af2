// Layer 1's per-SIM states and substates, its 22 job slots and the constant descriptors of the
// frame jobs that fill them. l1_Ctx.Job[slot] holds the kernel job number, L1_NO_JOB none.
#pragma once

#include "cs_types.h"
#include "sxr_jbsd.h"

// l1_Ctx.State of a SIM. Dedicated and packet transfer are "busy": one radio serves both SIMs.
enum : u8 {
    L1_STATE_NULL = 0,        // nothing runs for the SIM
    L1_STATE_SEARCH = 1,      // power scan and synchronisation
    L1_STATE_IDLE = 2,        // camped on a serving cell
    L1_STATE_DEDICATED = 4,   // SDCCH or TCH
    L1_STATE_PACKET = 8,      // packet transfer
};
// l1_Ctx.SubState bits.
#define L1_SUBSTATE_POWER_SCAN    0x0002u   // a power scan is under way
#define L1_SUBSTATE_OTHER_NEAR    0x0020u   // dedicated: the other SIM's neighbour work may run
#define L1_SUBSTATE_RECONFIRM     0x0040u   // re-confirmation of the serving cell after a re-base
#define L1_SUBSTATE_KEEP_NC_MEAS  0x0200u   // a state change leaves network-controlled measurement
#define L1_SUBSTATE_PACKET        0x8000u

// The argument of l1a_ChangeState: state << 16 | substate; with L1_STATE_SIM_IN_ARG the SIM
// index travels in bits 29-30 (the deferred form).
#define L1_STATE_ARG(state, sub)  (((u32)(state) << 16) | (u16)(sub))
#define L1_STATE_SIM_IN_ARG       0x80000000u
#define L1_STATE_ARG_SIM(sim)     (L1_STATE_SIM_IN_ARG | ((u32)(sim) << 29))

// Job slots.
enum : u8 {
    L1_POWER_JOB = 0,
    L1_MONITORING_JOB = 1,        // monitoring A: SIM 0
    L1_MONITORING_B_JOB = 2,      // monitoring B: SIM 1
    L1_NEAR_JOB = 3,
    L1_CCHCONTROL_JOB = 4,
    L1_CCH_JOB = 5,               // 5 + SIM
    L1_CCHB_JOB = 6,
    L1_PCCH_JOB = 7,              // packet common control channels: never filled
    L1_BCCH_JOB = 8,              // 8 + SIM
    L1_BCCHB_JOB = 9,
    L1_PBCCH_JOB = 10,            // packet broadcast channel: never filled
    L1_RACH_JOB = 11,
    L1_CONNECT_JOB = 12,
    L1_HO_JOB = 13,               // the new channel of an assignment or handover
    L1_HO_ACCESS_JOB = 14,
    L1_UL_TBF_SETUP_JOB = 15,
    L1_DL_TBF_SETUP_JOB = 16,
    L1_PDCH_JOB = 17,
    L1_TBF_RELEASE_JOB = 18,
    L1_PTCCH_JOB = 19,
    L1_CBCH_JOB = 20,             // 20 + SIM
    L1_CBCHB_JOB = 21,
    L1_JOB_LAST = 22,
};
#define L1_NO_JOB 0xFFu
#define L1_JOB_BIT(slot) (1u << (slot))
// The SIM's own slots.
#define L1_CCH_SLOT(sim)        (L1_CCH_JOB + (sim))
#define L1_BCCH_SLOT(sim)       (L1_BCCH_JOB + (sim))
#define L1_CBCH_SLOT(sim)       (L1_CBCH_JOB + (sim))
#define L1_MONITORING_SLOT(sim) (L1_MONITORING_JOB + (sim))
// Slots 15 to 19: the jobs of a TBF context.
#define L1_TBF_JOBS_MAP 0x000F8000u

// Descriptor Ids (sxr_JbDesc_t.Id).
#define L1_POWER_JOB_ID        0x01
#define L1_NEAR_JOB_ID         0x03
#define L1_RACH_JOB_ID         0x08
#define L1_SDCCH_JOB_ID        0x09
#define L1_TCH_JOB_ID          0x0A
#define L1_HO_ACCESS_JOB_ID    0x0B
#define L1_TBF_SETUP_JOB_ID    0x0C
#define L1_PDCH_JOB_ID         0x0D
#define L1_TBF_RELEASE_JOB_ID  0x0E
#define L1_PS_JOB_ID           0x0F   // every "Ps job" is stopped by Id 0x0F under mask 0x0F
#define L1_PTCCH_JOB_ID        0x10
#define L1_CCHCONTROL_JOB_ID   0x12
#define L1_CCHA_JOB_ID         0x13
#define L1_CCHB_JOB_ID         0x14
#define L1_MONITORING_A_JOB_ID 0x15
#define L1_MONITORING_B_JOB_ID 0x16
#define L1_BCCHA_JOB_ID        0x17
#define L1_BCCHB_JOB_ID        0x18
#define L1_CBCHA_JOB_ID        0x1F
#define L1_CBCHB_JOB_ID        0x20

// Layer-1 job events (of the kernel's 16).
#define L1_EVT_EQUALIZATION  0    // the frame's normal-burst results are ready
#define L1_EVT_USF           1    // the frame's uplink state flags are decoded
#define L1_EVT_NEAR_FREE     2    // a coming frame is free for the near job
#define L1_EVT_HO_ACCESS     3    // an uplink frame is handed to the handover-access job
#define L1_EVT_UL_PS_DONE    4    // long-lived: the packet sends holding the uplink set-up are done
#define L1_EVT_DL_PS_DONE    5
#define L1_EVT_MONITORING_B  6    // end of frame for monitoring job B
#define L1_EVT_DUMMY_PCH     12   // the dummy-paging verdict is in DummyResult

#ifdef __cplusplus
extern "C" {
#endif

// Descriptors of the jobs whose bodies exist; the other slots join with their Parts' jobs.
extern const sxr_JbDesc_t l1s_NearJbDesc;
extern const sxr_JbDesc_t l1s_MonitoringAJbDesc;
extern const sxr_JbDesc_t l1s_MonitoringBJbDesc;

// Job bodies and exits. The near job is the neighbour synchronisation's; the monitoring jobs
// belong to neighbour monitoring.
void l1s_NearJob(void* Data);
void l1s_ExitNearJob(void* Data, u8 JobNb, u8 Mode);
void l1s_MonitoringJob(void* Data);
void l1s_ExitMonitoringA(void* Data, u8 JobNb, u8 Mode);
void l1s_ExitMonitoringB(void* Data, u8 JobNb, u8 Mode);

#ifdef __cplusplus
}
#endif
