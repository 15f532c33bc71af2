// USB traces: the host monitor's vendor bulk pair as the trace mode's only interface.
#pragma once

#include "uctls_m.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const UCTLS_SERVICE_CALLBACK_T g_utracesCallback;

HAL_USB_INTERFACE_DESCRIPTOR_T** utraces_Open(const UCTLS_SERVICE_CFG_T* cfg);
void utraces_Close(void);

#ifdef __cplusplus
}
#endif
