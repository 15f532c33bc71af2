// The descriptor constructors: every entry on the kernel heap. The interface entries built here
// are remembered, so that cleaning a configuration frees exactly those (with their endpoints)
// and leaves the entries drivers keep for themselves.
#include <array>

#include "hal_critical_section.h"
#include "sxr_mem.h"
#include "uctls_internal.h"
#include "uctls_m.h"

namespace {

constexpr UINT32 kOwnedMax = 32;
// A null slot is free. An entry built while all 32 are taken is not recorded, and cleaning then
// treats it like one a driver keeps.
std::array<HAL_USB_INTERFACE_DESCRIPTOR_T*, kOwnedMax> g_owned {};

// A heap copy of `value`.
template <typename T>
T* NewEntry(const T& value)
{
    T* entry = static_cast<T*>(_sxr_HMalloc(sizeof(T), SXR_POOL_IDX));
    *entry = value;
    return entry;
}

// Bit 7 is the direction, so it is masked off first: 0x81 is endpoint 1 IN and passes, while 0x80
// is endpoint 0, the control endpoint, and is refused.
bool ValidEp(UINT8 ep)
{
    const UINT8 n = ep & 0x7Fu;
    return n >= 1 && n <= 15;
}

// A refused endpoint number gives null, which uctls_NewEpList leaves out of its list.
HAL_USB_EP_DESCRIPTOR_T* NewEp(UINT8 ep, HAL_USB_EP_TYPE_T type, UINT8 interval, HAL_USB_CALLBACK_T callback)
{
    if (!ValidEp(ep)) { return nullptr; }
    return NewEntry(HAL_USB_EP_DESCRIPTOR_T {ep, type, interval, callback});
}

// Takes `entry` out of the owned set; false when it was not built here.
bool Disown(HAL_USB_INTERFACE_DESCRIPTOR_T* entry)
{
    CriticalSection cs;
    for (auto& owned : g_owned) {
        if (owned == entry) {
            // The slot is emptied before the caller frees the entry, so a later heap block at the
            // same address cannot be mistaken for it.
            owned = nullptr;
            return true;
        }
    }
    return false;
}

// _sxr_HFree takes the address of a pointer; it gets that of the local copy, so the caller's own
// pointer is not touched.
void Free(void* block) { _sxr_HFree(&block); }

}  // namespace

// Clears the slots without freeing what they point to.
void uctls_ForgetInterfaces()
{
    CriticalSection cs;
    g_owned.fill(nullptr);
}

extern "C" HAL_USB_DEVICE_DESCRIPTOR_T* uctls_NewDeviceDescriptor(UINT8 usbClass, UINT8 usbSubClass, UINT8 usbProto,
                                                                  UINT16 vendor, UINT16 product, UINT16 version,
                                                                  HAL_USB_CONFIG_DESCRIPTOR_T** configList,
                                                                  UINT8* serialnumber, UINT8* description)
{
    // The structure holds the description before the serial number, the reverse of the parameter
    // order.
    return NewEntry(HAL_USB_DEVICE_DESCRIPTOR_T {usbClass, usbSubClass, usbProto, vendor, product, version, configList,
                                                 description, serialnumber, 0});
}

extern "C" HAL_USB_CONFIG_DESCRIPTOR_T* uctls_NewConfigDescriptor(UINT8 maxPower, UINT8 attributes,
                                                                  HAL_USB_INTERFACE_DESCRIPTOR_T** interfaceList,
                                                                  UINT8* description)
{
    // Attributes come before maxPower in the structure, again the reverse of the parameters.
    return NewEntry(HAL_USB_CONFIG_DESCRIPTOR_T {attributes, maxPower, nullptr, interfaceList, description, 0});
}

extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T* uctls_NewInterfaceDescriptor(UINT8 usbClass, UINT8 usbSubClass, UINT8 usbProto,
                                                                        UINT8 interfaceIdx,
                                                                        HAL_USB_EP_DESCRIPTOR_T** epList,
                                                                        UINT8* description, HAL_USB_CALLBACK_T callback)
{
    auto* d = NewEntry(HAL_USB_INTERFACE_DESCRIPTOR_T {usbClass, usbSubClass, usbProto, epList, description, callback,
                                                       interfaceIdx});
    // The lock covers just the search for a free slot, so that two builders cannot claim the same
    // one; the allocation is done before it.
    CriticalSection cs;
    for (auto& owned : g_owned) {
        if (owned == nullptr) {
            owned = d;
            break;
        }
    }
    return d;
}

extern "C" HAL_USB_EP_DESCRIPTOR_T* uctls_NewBulkEpDescriptor(UINT8 ep, HAL_USB_CALLBACK_T callback)
{
    return NewEp(ep, HAL_USB_EP_TYPE_BULK, 0, callback);
}

extern "C" HAL_USB_EP_DESCRIPTOR_T* uctls_NewInterruptEpDescriptor(UINT8 ep, UINT8 interval, HAL_USB_CALLBACK_T callback)
{
    return NewEp(ep, HAL_USB_EP_TYPE_INTERRUPT, interval, callback);
}

// Packs the non-null entries to the front and ends them with NULL: {null, A, B} with count 3
// becomes A, B, NULL in a block of four. Without the packing, a reader that stops at the first
// NULL would miss A and B.
extern "C" HAL_USB_EP_DESCRIPTOR_T** uctls_NewEpList(HAL_USB_EP_DESCRIPTOR_T* const* eps, UINT32 count)
{
    auto** list = static_cast<HAL_USB_EP_DESCRIPTOR_T**>(_sxr_HMalloc((count + 1) * sizeof(void*), SXR_POOL_IDX));
    UINT32 used = 0;
    for (UINT32 i = 0; i < count; ++i) {
        if (eps[i] != nullptr) { list[used++] = eps[i]; }
    }
    list[used] = nullptr;
    return list;
}

extern "C" void uctls_ChangeDeviceDescriptor(HAL_USB_DEVICE_DESCRIPTOR_T* dev, UINT8 usbClass, UINT16 vendor, UINT16 product)
{
    dev->usbClass = usbClass;
    dev->vendor = vendor;
    dev->product = product;
}

// Keeps the pointer, not a copy, so the string must outlive its use in the descriptor. Null leaves
// the device without a serial number.
extern "C" void uctls_ChangeDeviceDescriptorSerialNmber(HAL_USB_DEVICE_DESCRIPTOR_T* dev, UINT8* serialNumber)
{
    dev->serialNumber = serialNumber;
}

extern "C" void uctls_CleanInterfaceListDescriptor(HAL_USB_INTERFACE_DESCRIPTOR_T** list)
{
    if (list == nullptr) { return; }
    for (UINT32 i = 0; list[i] != nullptr; ++i) {
        HAL_USB_INTERFACE_DESCRIPTOR_T* itf = list[i];
        // Disown compares addresses without reading the entry, so one that is listed twice is
        // freed at its first place and skipped at the second.
        if (!Disown(itf)) { continue; }
        if (itf->epList != nullptr) {
            // The endpoints go before the array that holds their pointers, and the array before
            // the interface entry that points to it.
            for (UINT32 e = 0; itf->epList[e] != nullptr; ++e) { Free(itf->epList[e]); }
            Free(itf->epList);
        }
        Free(itf);
    }
    // The array is freed even when some of its entries were left to their drivers, so the caller
    // must drop its pointer.
    Free(list);
}
