// Clock requests of the framework and the services: each resource votes a minimum system clock
// under a code of its own, and withdraws its vote with CSW_SYS_FREQ_32K so that the system may
// sleep. The chip runs at the highest vote.
#pragma once

#include "cs_types.h"

typedef UINT32 CSW_LP_RESOURCE_T;
#define CSW_LP_RESOURCE_LCDBACKLIGHT  0u
#define CSW_LP_RESOURCE_KEYBACKLIGHT  1u
#define CSW_LP_RESOURCE_AUDIO_PLAYER  4u
#define CSW_LP_RESOURCE_CSW           7u    // the framework task, while it handles a message
#define CSW_LP_RESOURCE_UNUSED_1      8u    // the SDK's standing request
#define CSW_LP_RESOURCE_COUNT         10u

typedef UINT32 CSW_SYS_FREQ_T;
#define CSW_SYS_FREQ_32K    32768u      // withdraws the request
#define CSW_SYS_FREQ_78M    78000000u
#define CSW_SYS_FREQ_104M   104000000u
#define CSW_SYS_FREQ_312M   312000000u

#ifdef __cplusplus
extern "C" {
#endif

// Votes freq for the resource (0 to 8); any other resource stops the system.
void csw_SetResourceActivity(CSW_LP_RESOURCE_T resource, CSW_SYS_FREQ_T freq);

#ifdef __cplusplus
}
#endif
