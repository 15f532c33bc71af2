// Doubles for layer 1's task tests: the physical layer (its calls recorded; the frame interrupt
// comes from the chip's TCU every frame once the global initialisation ran; l1_pal_double.cc),
// and the neighbour synchronisation's handlers, near job and the monitoring jobs
// (l1_job_doubles.cc).
#pragma once

#include <string>
#include <vector>

#include "cs_types.h"

namespace l1_test {

// Physical-layer calls in order, e.g. "init 0 10", "pcs 1"; frame starts and ends are counted.
std::vector<std::string>& PalCalls();
extern u32 g_frameStarts;
extern u32 g_frameEnds;
// The synchronisation requests handed to the handlers, as "synch <sim>", and the neighbour
// timer's re-plans, as "near timer <arg>".
std::vector<std::string>& SynchCalls();
// Starts of the near and monitoring jobs, as "near" or "monitoring <sim>".
std::vector<std::string>& JobStarts();
// Frames the near job's double waits between passes (2 unless a test sets it before the boot).
extern u16 g_nearWait;
// Frame-interrupt suspensions asked (deep sleep), and the AdjReport of SIM 0 when the task
// resumed the frame interrupt.
extern u32 g_suspends;
void ResetPalDouble();
void ResetJobDoubles();

}  // namespace l1_test
