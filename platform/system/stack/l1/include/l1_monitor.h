// Received-level measurements outside the serving cell's blocks: the power scan of many carriers
// (L1_POWER_REQ, answered once), the continuous monitoring of the neighbour list with its
// periodic L1_MONITOR_IND, the network-controlled reports of GPRS (L1_NC_MONITOR_IND) and the
// packet measurement parameters that drive the C value and interference filters. Levels are
// positive attenuations (minus dBm); reports carry RXLEV.
#pragma once

#include "cs_types.h"
#include "sxr_jbsd.h"

#define L1_POWER_JOB_PRIORITY 137
#define L1_MONITOR_RING_TOTAL 1099   // ring entries shared by the carriers of a list
#define L1_NO_SERVING_IDX 0xFFu

#ifdef __cplusplus
extern "C" {
#endif

struct Msg_t;

// RXLEV of a level: 110 - level, 0 from 110 on, 63 below 48.
u8 l1_RxLev(u32 Level);

// ---- Power scan ----
typedef struct {
    struct Msg_t* Msg;   // the L1_POWER_REQ, reused for the answer
    u16 NbMeas;          // samples per carrier
} l1a_PowerCtx_t;

extern const sxr_JbDesc_t l1s_PowerJbDesc;
void l1a_PowerReq(struct Msg_t* Msg);
void l1a_PowerRsp(l1a_PowerCtx_t* Ctx);
void l1s_PowerJob(void* Data);
void l1s_ExitPowerJob(void* Data, u8 JobNb, u8 Mode);

// ---- Neighbour monitoring ----
void l1a_MonitorReq(struct Msg_t* Msg);
void l1a_ExtdMonitorReq(struct Msg_t* Msg);
// A camped SIM's stored list applied again (the CCH-control job after a cell change): the
// serving carrier's place and the idle rates follow the new serving cell.
void l1a_ReapplyMonitorReq(u32 SimId);
// Builds and sends the SIM's report; the argument is SIM x 2 + 1.
void l1a_MonitorInd(u8 SendReport);
// The same neighbour values for the other SIM, with its own serving values.
void l1a_Report2Peer(u32 SimId, struct Msg_t* MonitorInd, struct Msg_t* MonitorInd2);
// The dedicated jobs' report at their measurement period: posted to the task.
void l1s_MeasReport(u32 SimId);

// ---- Network-controlled measurement and packet measurement parameters ----
void l1a_NcMonitorReq(struct Msg_t* Msg);
void l1a_NcMonitorStart(bool ResetMeas, bool ForceRestart, u32 SimId);
void l1a_NcMonitorInd(u32 TimerId);
// What a state change does to the SIM's network-controlled measurement.
void l1a_NcStateChange(u8 State, u16 SubState, u32 SimId);
void l1a_PMeasCtrlReq(struct Msg_t* Msg);
void l1s_ChangePMeasCtrl(u8 State, u32 SimId);

#ifdef __cplusplus
}
#endif
