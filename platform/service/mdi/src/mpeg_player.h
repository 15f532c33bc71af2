// The MPEG file player's entries (MP3 and AAC), as the media layer installs
// them.
#pragma once

#include "mmc.h"

extern const Audio_Selector g_mpegPlayer;
