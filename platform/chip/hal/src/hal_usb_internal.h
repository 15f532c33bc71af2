// What the USB driver's files share: the control state machine calls the transfers and the
// endpoint configuration, the interrupt handler both.
#pragma once

#include "hal_usb.h"

UINT8 hal_UsbStartTransfert(UINT8 ep, UINT8* data, UINT16 size, UINT32 flag);   // 0 started, 1 busy
void hal_UsbResetTransfert(void);
void hal_UsbCancelTransfert(UINT8 ep);
void hal_UsbConfigure(UINT8 index);     // SET_CONFIGURATION
void hal_UsbClrConfig(void);
void hal_UsbDecodeEp0Packet(BOOL setup);
void hal_UsbEp0Arm(void);               // setup reception armed
void hal_UsbStatusIn(void);
void hal_UsbStatusOut(void);
