// Between the test layer's receive side and its synchronisation.
#pragma once

#include "cs_types.h"

// Forgets a search under way.
void myl1_SynchReset();
// Asks next frame's FCCH search window on `arfcn`; returns its date in the frame.
INT16 myl1_OpenFchWindow(UINT16 arfcn, UINT8 gain);

constexpr UINT8 kMyl1FchWin = 2;
constexpr UINT32 kMyl1FchPolls = 12;       // unsuccessful polls before a new search
