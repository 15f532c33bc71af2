/* The sample application's firmware download: a package fetched over HTTP from "update.test" and
 * handed to the SDK's update, which restarts the module when the package is valid. */
#pragma once

#include "sdk_app.h"

/* Starts the download on `task` (it blocks that task while it runs) a while from now, once: the
 * steps before it have had their time. */
void ScheduleFirmwareDownload(HANDLE task);

/* The steps before the download are done: a download still waiting starts within a second. */
void HastenFirmwareDownload(HANDLE task);
