// The CDC-ACM function's descriptors: the control interface, the functional descriptors (CDC
// 1.10 header, call management, abstract control management, union) and the data interface.
#include <cstring>

#include "sxr_mem.h"
#include "sxs_io.h"
#include "uat_m.h"

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(20) | SXS_TRC_LEVEL(0);
constexpr UINT8 kControlInterfaceIdx = 0;
constexpr UINT8 kIntrInterval = 255;
constexpr UINT16 kLineStateOpen = 0x0201;    // SET_CONTROL_LINE_STATE with DTR, interface 1's value
constexpr UINT16 kLineStateClosed = 0x0200;
UINT8 g_modemName[] = "Tarvisel  modem";

const UAT_CFG_T* g_uatConfig;
HAL_USB_CS_INTERFACE_DESCRIPTOR_T* g_functional;   // built once: the driver keeps it for good

constexpr UINT8 kFunctional[UAT_FUNCTIONAL_BYTES] = {
    5, 0x24, 0x00, 0x10, 0x01,   // header, CDC 1.10
    5, 0x24, 0x01, 0x00, 0x01,   // call management: no capabilities, data interface 1
    4, 0x24, 0x02, 0x00,         // abstract control management
    5, 0x24, 0x06, 0x00, 0x01,   // union: control 0, data 1
};

UINT32 usbAtFunctionalConstructor(UINT8* buffer)
{
    std::memcpy(buffer, kFunctional, sizeof kFunctional);
    return sizeof kFunctional;
}

HAL_USB_CALLBACK_RETURN_T uatIntrEpCallback(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T*)
{
    sxs_fprintf(kTrace, "UAT: interrupt endpoint event %u", static_cast<unsigned>(type));
    return HAL_USB_CALLBACK_RETURN_OK;
}

// Class requests (SET_LINE_CODING and the like) get the driver's empty data stage.
HAL_USB_CALLBACK_RETURN_T uatControlCallback(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T* setup)
{
    if (type == HAL_USB_CALLBACK_TYPE_CMD && setup != nullptr) {
        if (setup->value == kLineStateOpen) { sxs_fprintf(kTrace, "UAT: PC open serial port"); }
        if (setup->value == kLineStateClosed) { sxs_fprintf(kTrace, "UAT: PC closed serial port"); }
    }
    return HAL_USB_CALLBACK_RETURN_KO;
}

}  // namespace

extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T* uat_ControlOpen(const UAT_CONTROL_PARAMETERS_T* params)
{
    g_uatIntrEp = HAL_USB_EP_DIRECTION_IN(params->intrEpNum);
    HAL_USB_EP_DESCRIPTOR_T* eps[] = {uctls_NewInterruptEpDescriptor(g_uatIntrEp, kIntrInterval, uatIntrEpCallback)};
    return uctls_NewInterfaceDescriptor(2, 2, 1, kControlInterfaceIdx, uctls_NewEpList(eps, 1), g_modemName, uatControlCallback);
}

extern "C" void uat_ControlClose(void) {}

extern "C" HAL_USB_INTERFACE_DESCRIPTOR_T** uat_Open(const UCTLS_SERVICE_CFG_T* cfg)
{
    if (cfg == nullptr) { return nullptr; }
    g_uatConfig = &cfg->at;
    if (g_functional == nullptr) { g_functional = hal_UsbDescriptorNewCSInterfaceDescriptor(usbAtFunctionalConstructor, nullptr); }
    auto** list = static_cast<HAL_USB_INTERFACE_DESCRIPTOR_T**>(_sxr_HMalloc(4 * sizeof(void*), SXR_POOL_IDX));
    list[0] = g_uatConfig->controlCallback->open(&g_uatConfig->controlParameters);
    list[1] = reinterpret_cast<HAL_USB_INTERFACE_DESCRIPTOR_T*>(g_functional);
    list[2] = g_uatConfig->streamCallback->open(&g_uatConfig->streamParameters);
    list[3] = nullptr;
    return list;
}

extern "C" void uat_Close(void)
{
    if (g_uatConfig != nullptr) { g_uatConfig->streamCallback->close(); }
    g_uatConfig = nullptr;
}

const UCTLS_SERVICE_CALLBACK_T g_uatCallback = {uat_Open, uat_Close};
const UAT_CONTROL_CALLBACK_T g_uatctrolCallback = {uat_ControlOpen, uat_ControlClose};
