// Services of other components that the target calls: the built ones through their owners'
// headers, the others declared here as those components will define them. Components not part
// of a program are weak references: their registration is left out, and a missing factory store
// reads and writes as failing.
#pragma once

#include "cs_types.h"
#include "factory.h"
#include "sap_map.h"

// Built, but not in every program that runs the target's tables.
#pragma weak sx_RegisterYourself
#pragma weak std_RegisterYourself
#pragma weak FACTORY_ReadField
#pragma weak FACTORY_SyncReadField
#pragma weak FACTORY_SyncWriteField

#define HX_NOT_YET_BUILT __attribute__((weak))

#ifdef __cplusplus
extern "C" {
#endif

void calib_RegisterYourself(void) HX_NOT_YET_BUILT;
void rfd_RegisterYourself(void) HX_NOT_YET_BUILT;
// The flash driver's: its header cannot be included beside the target's flash configuration yet.
void memd_RegisterYourself(void) HX_NOT_YET_BUILT;
void bcpu_RegisterYourself(void) HX_NOT_YET_BUILT;
void pal_RegisterYourself(void) HX_NOT_YET_BUILT;
void stack_RegisterYourself(void) HX_NOT_YET_BUILT;
void vpp_RegisterYourself(void) HX_NOT_YET_BUILT;
void aud_RegisterYourself(void) HX_NOT_YET_BUILT;
void ars_RegisterYourself(void) HX_NOT_YET_BUILT;
void vois_RegisterYourself(void) HX_NOT_YET_BUILT;

#ifdef __cplusplus
}
#endif
