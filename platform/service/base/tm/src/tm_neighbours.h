// What the time service takes from its neighbours.
#pragma once

#include "cs_types.h"

extern "C" {
void COS_SetLastError(UINT32 nErrCode);
}
