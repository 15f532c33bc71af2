// The IFC and analog-block services the SIM interface driver calls, declared as their drivers
// define them. Those drivers are built elsewhere: the references are weak, so a build without
// them links, and the driver then receives by interrupt and skips the analog block's step.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_IFC_SCI_TX = 0,
    HAL_IFC_SCI_RX = 1,
} HAL_IFC_SIM_REQUEST_ID_T;
#define HAL_IFC_SIZE_8_MODE_AUTO 16
#define HAL_UNKNOWN_CHANNEL 255

UINT8 hal_IfcTransferStart(UINT32 requestId, UINT8* memStartAddr, UINT32 xferSize, UINT32 ifcMode) __attribute__((weak));
UINT32 hal_IfcGetTc(UINT32 requestId, UINT8 channel) __attribute__((weak));
void hal_IfcChannelFlush(UINT32 requestId, UINT8 channel) __attribute__((weak));
void hal_IfcChannelRelease(UINT32 requestId, UINT8 channel) __attribute__((weak));
void hal_AbbRegWrite(UINT32 addr, UINT32 data) __attribute__((weak));

#ifdef __cplusplus
}
#endif
