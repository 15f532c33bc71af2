// What the mailbox services, the opening and the initialisation share inside the layer.
#pragma once

#include <array>

#include "cs_types.h"
#include "hal_clk.h"
#include "sxs_io.h"

// Bytes of a block per coding scheme (CS-1 to CS-4; control blocks use CS-1) and of a
// circuit-data block per rate index of the TCH mode byte.
constexpr std::array<UINT8, 4> palSizeFromCs = {23, 34, 40, 54};
constexpr std::array<UINT8, 4> palSizeFromCSD = {9, 15, 30, 37};

// The layer's vote for the system clock.
constexpr UINT32 kPalClockVoter = HAL_FourCC("PAL ");

// Trace level of the layer's text traces.
constexpr UINT32 kPalTrace = SXS_TRC_MODULE(1) | SXS_TRC_LEVEL(0);

// Clears the mailbox and fills its RF half from the drivers' parameters, votes the layer's
// clock, marks RF enabled and masks the BCPU's interrupts.
void palHwInit(void);
// Starts the BCPU and waits, interrupts masked, for its handshake; a silent or failing BCPU is
// fatal.
void palStartBcpu(void);
