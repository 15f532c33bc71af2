// The start stub: where the firmware hands control to the separately flashed user image.
#pragma once

#include "cs_types.h"

extern "C" {
// Enters the user application (Sdk_Init); the handle is not used.
void AppMain(HANDLE* pHandleMainTask);
}
