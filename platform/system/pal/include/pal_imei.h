// The IMEISV of each SIM's identity: the factory's value when it is a valid one, otherwise a
// default per SIM; and the physical layer's version record for the host tools.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PAL_IMEISV_SIZE 9

BOOL pal_CheckImei(const UINT8* imeisv);
BOOL pal_GetFactoryImei(UINT8 sim, UINT8* imeisv);   // a SIM index above 3 is fatal
UINT8* pal_GetImei(UINT8 sim);
void pal_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
