// The flash driver's write cache runs on the framework's lock and heap, which sit above it: the
// framework hands them down. Called before each memd_Init.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void COS_RegisterFlashCache(void);

#ifdef __cplusplus
}
#endif
