// What the device manager's doubles saw: the microphone's opens and whether music sounds.
#pragma once

#include "cs_types.h"

namespace mdi_test {
extern int g_micOpens;
extern BOOL g_musicPlaying;
}
