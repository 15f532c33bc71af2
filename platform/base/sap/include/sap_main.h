// The firmware's entry after boot and the start-up steps it runs.
#pragma once

#include "cs_types.h"

extern "C" {

// The firmware's start, called by the boot loader once the HAL is open: the two heaps, the
// kernel and the task set (sxs_StartAll), the five cluster pools, sap_InitUsr, a trace of the
// tasks, then scheduling. Never returns.
//
// On the chip this is the C entry `main`. The host build links the firmware into programs that
// have a host main of their own (the simulator's runner, the test programs), so there the same
// function carries the link name sap_FirmwareMain; callers write main() as on the chip.
int main(void) __asm__("sap_FirmwareMain");

// The user part of start-up, between the cluster pools and scheduling.
void sap_InitUsr(void);

}
