// The USB host monitor on the USB driver: its vendor interface (a bulk pair) for the USB
// controller service's list, and the driver's transfers installed as the monitor's. Kept apart
// from the monitor's idle work, so that a build serving the monitor without USB does not take
// in the driver.
#include "hal_host_usb.h"
#include "hal_sys.h"
#include "hal_usb.h"

namespace {
constexpr UINT8 kEpIn = 0x81;
constexpr UINT8 kEpOut = 0x01;
constexpr HAL_HOST_USB_TRANSPORT_T kDriverTransport = {hal_UsbSend, hal_UsbRecv, hal_UsbEpTransfertDone,
                                                       hal_UsbEpRxTransferedSize, hal_UsbHostActive};
HAL_USB_EP_DESCRIPTOR_T g_monitorIn {kEpIn, HAL_USB_EP_TYPE_BULK, 0, nullptr};
HAL_USB_EP_DESCRIPTOR_T g_monitorOut {kEpOut, HAL_USB_EP_TYPE_BULK, 0, nullptr};
HAL_USB_EP_DESCRIPTOR_T* g_monitorEps[] = {&g_monitorIn, &g_monitorOut, nullptr};
HAL_USB_INTERFACE_DESCRIPTOR_T g_halHostUsbInterface {0xFF, 0, 0, g_monitorEps, nullptr, hal_HostUsbCallback, 0};
}  // namespace

extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T* hal_HostUsbOpen(void)
{
    g_halHostUsbContext.MonitorMode = HAL_HOST_USB_MODE_SX;
    hal_HostUsbSetTransport(&kDriverTransport);
    hal_HostUsbInit();
    return &g_halHostUsbInterface;
}

extern "C" HAL_USB_CALLBACK_RETURN_T hal_HostUsbCallback(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T*)
{
    switch (type) {
    case HAL_USB_CALLBACK_TYPE_ENABLE:
        hal_UsbEpEnableInterrupt(kEpIn, FALSE);
        hal_UsbEpEnableInterrupt(kEpOut, FALSE);
        hal_HostUsbInit();
        g_halUsbHostEnable = TRUE;
        return HAL_USB_CALLBACK_RETURN_KO;
    case HAL_USB_CALLBACK_TYPE_DISABLE:
        hal_HostUsbClose();
        return HAL_USB_CALLBACK_RETURN_KO;
    case HAL_USB_CALLBACK_TYPE_CMD:
        return HAL_USB_CALLBACK_RETURN_OK;
    default:
        return HAL_USB_CALLBACK_RETURN_KO;
    }
}

