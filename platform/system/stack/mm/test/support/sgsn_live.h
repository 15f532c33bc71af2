// A run of the stack on osmo-sgsn through the Gb double: the chip paced to the wall clock, the
// network's GPRS subscriber's card in slot 0. The stack's live tests over the double (GMM's, the
// framework's TCP/IP) share it.
#pragma once

#include <functional>
#include <span>

#include "cs_types.h"
#include "sxs_task_cfg.h"

namespace sgsn_live {

// The cell the double stands for: 001-01, LAC 1.
inline constexpr u8 kLai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};

// The double's link to the SGSN as a PCU of its own (NSEI, NSVCI and BVCI `nsei`, RAC 0 and
// `cellId` in the LAI above), its BVCs up (a fatal failure otherwise). From the scenario.
void LinkUp(u16 nsei, u16 cellId);
// The stack's configuration for GPRS on the user's demand, its capabilities built.
void GprsOnDemand();
// The card reset and its PIN verified through the "Sim" task, answered to "API" (which hands the
// answers to a framework that did not ask and lets them go), and MM's copy of what SIM open reads:
// the subscriber's IMSI, TMSI 01020304 in the LAI above, updated.
void OpenSimForTheFramework();
// MM's copy of the card without a P-TMSI: the attach names the IMSI.
void NoPTmsi();
// RR's indication of the GPRS cell in network mode II with routing area `rac`.
void GprsCell(u8 rac);

// Runs `scenario` with `stack` (300 s of simulated time at most); then MM stops the stack, the
// double closes its link and what the test tasks received is dropped. A failure unless the run
// ends with the power off.
void Run(std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario);

}  // namespace sgsn_live
