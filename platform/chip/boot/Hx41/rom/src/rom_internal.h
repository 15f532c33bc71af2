// What the boot ROM's parts share.
#pragma once

#include "cs_types.h"

// Waits until the up-time counter moves on: one 16384 Hz tick.
void boot_RomWaitTick(void);
// Stops the ROM for good: it waits, tick after tick, for a reset.
void boot_RomHalt(void) __attribute__((noreturn));
BOOL boot_RomFlashTagPresent(void);
