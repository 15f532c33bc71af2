// The GPRS stack over the air on the network on loopback, as its live tests run it: the real
// "Sim", MM with GMM, SM, SNDCP, LLC, RLU, RLD and RR with its MAC above the layer-1 stand-in as
// osmo-bts-trx's transceiver, osmo-pcu, osmo-sgsn and osmo-ggsn behind it; the tasks above the
// stack ("API", and "CFW" where the framework runs) are the test's.
#pragma once

#include <array>

#include "l1_standin.h"
#include "lap.h"
#include "llc.h"
#include "mm_evt.h"
#include "mm_task.h"
#include "rld.h"
#include "rlu.h"
#include "rr_task.h"
#include "sim_task.h"
#include "sm.h"
#include "snd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace gprs_air {

inline constexpr std::array<sxs_TaskCfg_t, 13> kStack = {
    sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
    sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
    sxs_StackTask(SXS_TASK_RLD, rld_TaskParse),
    sxs_StackTask(SXS_TASK_RLU, rlu_TaskParse),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse),
    sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_SM, sm_TaskParse),
    sxs_StackTask(SXS_TASK_SNDCP, snd_TaskParse),
    sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<MM_CC_MBX>),
    sxs_StackTask(SXS_TASK_SS, task_bench::kRecorder<MM_SS_MBX>),
    sxs_StackTask(SXS_TASK_SMS, task_bench::kRecorder<MM_SMS_MBX>),
};

// The cell on the air (a fatal failure otherwise); the stack configured for GPRS on demand with
// one-phase access; the card opened through "Sim" and MM's copy of it as SIM open reads it, the
// subscriber's IMSI without a P-TMSI (the attach names the IMSI).
void OpenTheCard();
// The stack started: RR camped on the live cell with its GPRS parameters (a fatal failure
// otherwise), MM's location update done and the chip settled after it.
void StartAndCamp();
// The stand-in coded every block; the stack stopped and the stand-in's link closed.
void StopStack();

}  // namespace gprs_air
