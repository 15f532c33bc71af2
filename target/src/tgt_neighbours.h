// Services of other components that the target calls, declared as those components define them.
// Components not yet part of the build are weak references: their registration is left out,
// and a missing factory store reads and writes as failing.
#pragma once

#include "cs_types.h"

#define HX_NOT_YET_BUILT __attribute__((weak))

#ifdef __cplusplus
extern "C" {
#endif

void calib_RegisterYourself(void) HX_NOT_YET_BUILT;
void sx_RegisterYourself(void) HX_NOT_YET_BUILT;
void std_RegisterYourself(void) HX_NOT_YET_BUILT;
void rfd_RegisterYourself(void) HX_NOT_YET_BUILT;
void memd_RegisterYourself(void) HX_NOT_YET_BUILT;
void pmd_RegisterYourself(void) HX_NOT_YET_BUILT;
void bcpu_RegisterYourself(void) HX_NOT_YET_BUILT;
void pal_RegisterYourself(void) HX_NOT_YET_BUILT;
void stack_RegisterYourself(void) HX_NOT_YET_BUILT;
void vpp_RegisterYourself(void) HX_NOT_YET_BUILT;
void aud_RegisterYourself(void) HX_NOT_YET_BUILT;
void ars_RegisterYourself(void) HX_NOT_YET_BUILT;
void vois_RegisterYourself(void) HX_NOT_YET_BUILT;

// Factory record: 0 on success.
INT32 FACTORY_ReadField(UINT32 offset, UINT32 size, UINT8* buff) HX_NOT_YET_BUILT;
INT32 FACTORY_SyncReadField(UINT32 offset, UINT32 size, UINT8* buff) HX_NOT_YET_BUILT;
INT32 FACTORY_SyncWriteField(UINT32 offset, UINT32 size, UINT8* buff) HX_NOT_YET_BUILT;

#ifdef __cplusplus
}
#endif
