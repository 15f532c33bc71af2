// Whether the stack's tasks run: RR, the first layer started, says so when its task starts.
#include "api_task.h"

u8 api_GsmstackStarted;

extern "C" void api_SetGsmstackStarted(u8 Started) { api_GsmstackStarted = Started; }
