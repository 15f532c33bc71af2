// The descriptor entries the USB services build at run time: class-specific entries and copies
// of interface entries, from small fixed pools that live as long as the firmware (a service
// builds its descriptors once per mode).
#include <array>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_usb.h"

namespace {
constexpr UINT32 kPoolEntries = 16;
std::array<HAL_USB_CS_INTERFACE_DESCRIPTOR_T, kPoolEntries> g_csPool;
std::array<HAL_USB_INTERFACE_DESCRIPTOR_T, kPoolEntries> g_itfPool;
UINT32 g_csUsed, g_itfUsed;
}  // namespace

extern "C" HAL_USB_CS_INTERFACE_DESCRIPTOR_T* hal_UsbDescriptorNewCSInterfaceDescriptor(HAL_USB_CS_CONSTRUCTOR_T constructor,
                                                                                         HAL_USB_CALLBACK_T callback)
{
    CriticalSection cs;
    if (g_csUsed >= g_csPool.size()) { hal_DbgAssert("Usb: no room for a class-specific descriptor"); }
    HAL_USB_CS_INTERFACE_DESCRIPTOR_T& d = g_csPool[g_csUsed++];
    d = {};
    d.constructor = constructor;
    d.callback = callback;
    d.interfaceIdx = HAL_USB_CS_INTERFACE_IDX;
    return &d;
}

extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T* hal_UsbDescriptorCopyInterfaceDescriptor(const HAL_USB_INTERFACE_DESCRIPTOR_T* interface)
{
    CriticalSection cs;
    if (interface == nullptr) { return nullptr; }
    if (g_itfUsed >= g_itfPool.size()) { hal_DbgAssert("Usb: no room for an interface descriptor"); }
    g_itfPool[g_itfUsed] = *interface;
    return &g_itfPool[g_itfUsed++];
}
