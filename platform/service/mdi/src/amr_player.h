// The AMR file player's entries, as the media layer installs them.
#pragma once

#include "mmc.h"

extern const Audio_Selector g_amrPlayer;
