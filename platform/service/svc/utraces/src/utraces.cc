/*
 * Offers the host monitor's interface to the USB control service as a null-terminated list of one
 * entry, and closes the monitor with the mode.
 */
#include "utraces_m.h"

#include "hal_host_usb.h"
#include "sxr_mem.h"

extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T** utraces_Open(const UCTLS_SERVICE_CFG_T*)
{
    auto** list = static_cast<HAL_USB_INTERFACE_DESCRIPTOR_T**>(_sxr_HMalloc(2 * sizeof(void*), SXR_POOL_IDX));
    list[0] = hal_HostUsbOpen();
    list[1] = nullptr;
    return list;
}

extern "C" void utraces_Close(void) { hal_HostUsbClose(); }

const UCTLS_SERVICE_CALLBACK_T g_utracesCallback = {utraces_Open, utraces_Close};
