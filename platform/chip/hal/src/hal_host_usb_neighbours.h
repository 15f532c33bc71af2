// The USB controller's driver, which the USB host monitor sends and receives through. It joins
// the build with the USB controller: until then the references are weak and the monitor decodes
// and builds its replies, but no transfer leaves.
#pragma once

#include "cs_types.h"

extern "C" {
INT32 hal_UsbSend(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag) __attribute__((weak));
INT32 hal_UsbRecv(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag) __attribute__((weak));
BOOL hal_UsbEpTransfertDone(UINT8 ep) __attribute__((weak));
}

constexpr UINT8 HAL_HOST_USB_EP_IN = 0x81;
constexpr UINT8 HAL_HOST_USB_EP_OUT = 0x01;
