// What the bring-up's files share.
#pragma once

#include "bal.h"
#include "sxs_io.h"

namespace bal {

// The services' trace module; level 1 is switched on at the start of the bring-up.
constexpr u32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(1);
constexpr u32 kErrorTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;

// The flash block device and the flash file system at "/": they must come up, or the system
// stops.
void MountFlashFileSystem();
// The FS_ API: its devices, a blank flash volume formatted, the root volume mounted.
void MountFatRoot();

// A device event for its handler (it gets forHandler), or else forMain for the main task (the
// SDK's default task): TRUE unless dropped.
BOOL ToHandlerOrMainTask(UINT32 handler, COS_EVENT* forHandler, COS_EVENT* forMain);

// Creates and starts the three system-service tasks.
void StartSystemTasks();

}  // namespace bal
