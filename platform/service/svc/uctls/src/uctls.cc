// The USB controller service: the device descriptor built once at open, the configuration
// rebuilt from the board's service list at each mode change, and the cable followed through
// the charger status the client reports (a host counts as there at its second descriptor
// request; a port that never asks is a plain charger, and the driver closes after 10 s).
#include <cstring>

#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "hal_assert.h"
#include "hx41_ram_layout.h"
#include "uctls_internal.h"
#include "uctls_m.h"

// uctls_Open takes this from CLOSE to OPEN, a connected cable to CHARGER, and the driver's
// descriptor requests on to SPEED_ENUM and CONNECTED; losing the cable brings it back to OPEN.
UCTLS_STATUS_T g_UctlsStatus = UCTLS_STATUS_CLOSE;
UINT8 g_UctlsMbx = UCTLS_NO_MBX;
// -1 until the first change of mode, which therefore has no services to close.
INT32 g_UctlsId = -1;
UINT8 g_UctlsModeNum;
UCTLS_CHARGER_STATUS_T g_UctlsChargerStatus = UCTLS_CHARGER_STATUS_DISCONNECTED;
HAL_USB_DEVICE_DESCRIPTOR_T* g_UctlsDeviceDesc;
// The two bulk buffers sit back to back at a fixed RAM address, IN starting right where OUT ends;
// the assert below keeps the layout's size and the service's own in step, so both agree on that
// boundary.
UINT8* const g_UsbBulkOut = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_UCTLS_BULK_BUFFERS));
UINT8* const g_UsbBulkIn = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_UCTLS_BULK_BUFFERS + HX_UCTLS_BULK_BUFFER_SIZE));
static_assert(HX_UCTLS_BULK_BUFFER_SIZE == UCTLS_BULK_BUFFER_SIZE);

namespace {

constexpr UINT32 kInterfaceListEntries = 16;   // the last one stays NULL
constexpr UINT8 kCdcClass = 2;
constexpr UINT16 kCdcVendor = 0x0525;
constexpr UINT16 kCdcProduct = 0xA4A7;
UINT8 g_description[] = "Tarvisel";
UINT8 g_defaultSerial[] = "USB Controller 1.0";

struct UctlsMsg {
    MsgHead_t head;
    UINT32 body;
};
static_assert(sizeof(UctlsMsg) == 12);

// Posts an event to the client's mailbox, or drops it when there is none. uctls_GetDescriptor
// calls this in interrupt context, so it has to stay free of waits.
void Tell(UCTLS_BODY_MSG_T what)
{
    if (g_UctlsMbx == UCTLS_NO_MBX) { return; }
    auto* msg = static_cast<UctlsMsg*>(_sxr_HMalloc(sizeof(UctlsMsg), SXR_POOL_IDX));
    msg->head = MsgHead_t {UCTLS_MSG_HEADER_ID, 0};
    msg->body = what;
    sxr_Send(msg, g_UctlsMbx, 0);
}

HAL_USB_CONFIG_DESCRIPTOR_T* Config() { return g_UctlsDeviceDesc->configList[0]; }

const UCTLS_SERVICE_LIST_T& List(INT32 mode) { return tgt_GetUctlsConfig()[mode]; }

void StopNotDetectedTimer() { _sxr_StopFunctionTimer(uctls_UsbDeviceNotDetected, 0); }

}  // namespace

// Drops the descriptor pointer without freeing it, which fits a start where the heap begins
// afresh; the next uctls_Open then builds a new one.
extern "C" void uctls_ResetState(void)
{
    g_UctlsStatus = UCTLS_STATUS_CLOSE;
    g_UctlsMbx = UCTLS_NO_MBX;
    g_UctlsId = -1;
    g_UctlsModeNum = 0;
    g_UctlsChargerStatus = UCTLS_CHARGER_STATUS_DISCONNECTED;
    g_UctlsDeviceDesc = nullptr;
}

extern "C" void uctls_Open(UINT8 mbx, UINT16 usbVendor, UINT16 usbProduct, UINT16 usbVersion, UINT8* usbSerialNumber)
{
    if (g_UctlsStatus != UCTLS_STATUS_CLOSE) { return; }
    const UCTLS_SERVICE_LIST_T* lists = tgt_GetUctlsConfig();
    UINT8 count = 0;
    // The table ends at the first list whose first service is empty, so that entry must stay last:
    // this board's three modes give a count of 3.
    while (lists != nullptr && lists[count].servicesList[0].serviceCallback != nullptr) { ++count; }
    g_UctlsModeNum = count;
    g_UctlsMbx = mbx;
    if (count > 0 && g_UctlsDeviceDesc == nullptr) {
        uctls_ForgetInterfaces();
        auto** configs = static_cast<HAL_USB_CONFIG_DESCRIPTOR_T**>(_sxr_HMalloc(2 * sizeof(void*), SXR_POOL_IDX));
        // USB counts this current in units of 2 mA, hence 50. The interface list stays empty until
        // uctls_ChangeMode fills it.
        configs[0] = uctls_NewConfigDescriptor(50, 0, nullptr, nullptr);   // 100 mA, bus powered
        configs[1] = nullptr;
        g_UctlsDeviceDesc = uctls_NewDeviceDescriptor(0, 0, 0, usbVendor, usbProduct, usbVersion, configs,
                                                      usbSerialNumber, g_description);
    }
    g_UctlsStatus = UCTLS_STATUS_OPEN;
    g_UctlsChargerStatus = UCTLS_CHARGER_STATUS_DISCONNECTED;
}

// Closes the old mode's services, frees their interface entries, then opens the new mode's
// services and gathers what they return into one list. The device and configuration entries are
// edited in place, not rebuilt. With a host attached it sleeps, so it has to run in a task.
extern "C" void uctls_ChangeMode(UCTLS_ID_T mode)
{
    if (g_UctlsDeviceDesc == nullptr) { hal_DbgAssert("UCTLS: change of mode before open"); }
    // The host leaves first, so that it can no longer reach the old functions while they are
    // taken down and their entries freed; it comes back to enumerate the new configuration.
    const bool hostAttached = g_UctlsStatus == UCTLS_STATUS_CHARGER || g_UctlsStatus == UCTLS_STATUS_SPEED_ENUM ||
                              g_UctlsStatus == UCTLS_STATUS_CONNECTED;
    if (hostAttached) { hal_UsbReset(TRUE); }
    if (mode == UCTLS_ID_UCDCACM) {
        uctls_ChangeDeviceDescriptor(g_UctlsDeviceDesc, kCdcClass, kCdcVendor, kCdcProduct);
        uctls_ChangeDeviceDescriptorSerialNmber(g_UctlsDeviceDesc, nullptr);
    } else {
        uctls_ChangeDeviceDescriptor(g_UctlsDeviceDesc, 0, 0, 0);
    }
    // The cast makes a negative mode fail the same test; with three modes, 0 to 2 pass. The check
    // comes before mode is used as an index into the board's table.
    if (static_cast<UINT32>(mode) >= g_UctlsModeNum) {
        hal_DbgAssert("Invalid UCTLS ID: %u (shoud < %u)", static_cast<unsigned>(mode), static_cast<unsigned>(g_UctlsModeNum));
    }
    if (g_UctlsId >= 0) {
        for (const UCTLS_SERVICE_T& s : List(g_UctlsId).servicesList) {
            if (s.serviceCallback != nullptr && s.serviceCallback->close != nullptr) { s.serviceCallback->close(); }
        }
    }
    g_UctlsDeviceDesc->usbMode = static_cast<UINT8>(mode);
    HAL_USB_CONFIG_DESCRIPTOR_T* config = Config();
    // Only after the services have closed, since their entries go here. The call frees the array
    // too, so the pointer is cleared at once.
    if (config->interfaceList != nullptr) {
        uctls_CleanInterfaceListDescriptor(config->interfaceList);
        config->interfaceList = nullptr;
    }
    g_UctlsId = mode;
    // Configuration value 0 means "not configured" on USB, so the values start at 1: mode 0 is
    // offered as configuration 1, mode 2 as 3.
    config->configIdx = static_cast<UINT8>(mode + 1);

    const UCTLS_SERVICE_LIST_T& list = List(mode);
    if (list.servicesList[0].serviceCallback != nullptr) {
        const UINT32 bytes = kInterfaceListEntries * sizeof(void*);
        auto** interfaces = static_cast<HAL_USB_INTERFACE_DESCRIPTOR_T**>(_sxr_HMalloc(bytes, SXR_POOL_IDX));
        // With every slot zeroed, the list ends in NULL after whichever entry turns out to be the
        // last.
        std::memset(static_cast<void*>(interfaces), 0, bytes);
        UINT32 used = 0;
        for (const UCTLS_SERVICE_T& s : list.servicesList) {
            if (s.serviceCallback == nullptr || s.serviceCallback->open == nullptr) { continue; }
            HAL_USB_INTERFACE_DESCRIPTOR_T** got = s.serviceCallback->open(&s.serviceCfg);
            if (got == nullptr) { continue; }
            for (UINT32 i = 0; got[i] != nullptr; ++i) {
                // used may grow to 15: at used = 15 a further entry would take the sixteenth slot,
                // which has to remain the terminator.
                if (used + 1 >= kInterfaceListEntries) { hal_DbgAssert("UCTLS: more than %u interfaces", kInterfaceListEntries - 1); }
                interfaces[used++] = got[i];
            }
            void* array = got;
            // Just the array the service returned is freed; the entries it pointed to live on in
            // interfaces until the next change of mode.
            _sxr_HFree(&array);
        }
        config->interfaceList = interfaces;
        config->iad = nullptr;
    }
    if (hostAttached) {
        // Holds the device off the bus long enough for the host to notice the disconnect before it
        // is let back in.
        sxr_Sleep(UCTLS_RECONNECT_TICKS);
        hal_UsbReset(FALSE);
    }
}

extern "C" void uctls_ChargerStatus(UCTLS_CHARGER_STATUS_T status)
{
    // A repeated report is ignored, so the driver and the timer are started once per plug-in.
    if (status == g_UctlsChargerStatus || g_UctlsStatus == UCTLS_STATUS_CLOSE) { return; }
    g_UctlsChargerStatus = status;
    if (status == UCTLS_CHARGER_STATUS_CONNECTED) {
        // Status and timer are set before the driver opens, because its first descriptor request
        // can arrive from the interrupt at once: uctls_GetDescriptor must find CHARGER, and a
        // timer it can stop.
        g_UctlsStatus = UCTLS_STATUS_CHARGER;
        _sxr_StartFunctionTimer(UCTLS_NOT_DETECTED_TICKS, uctls_UsbDeviceNotDetected, nullptr, 0, 0);
        hal_UsbOpen(uctls_GetDescriptor);
        return;
    }
    uctls_ChangeDeviceDescriptor(g_UctlsDeviceDesc, 0, 0, 0);
    uctls_ChangeDeviceDescriptorSerialNmber(g_UctlsDeviceDesc, g_defaultSerial);
    hal_UsbClose();
    Tell(UCTLS_MSG_USB_DEVICE_DISCONNECTED);
    g_UctlsStatus = UCTLS_STATUS_OPEN;
    StopNotDetectedTimer();
}

// In the driver's interrupt context.
extern "C" HAL_USB_DEVICE_DESCRIPTOR_T* uctls_GetDescriptor(BOOL SPEED_ENUM)
{
    // The first request counts only with SPEED_ENUM set; the next one, whatever its flag, reports
    // the device connected and stops the timer. Further requests change nothing and just get the
    // descriptor.
    if (g_UctlsStatus == UCTLS_STATUS_CHARGER && SPEED_ENUM) {
        g_UctlsStatus = UCTLS_STATUS_SPEED_ENUM;
    } else if (g_UctlsStatus == UCTLS_STATUS_SPEED_ENUM) {
        Tell(UCTLS_MSG_USB_DEVICE_CONNECTED);
        g_UctlsStatus = UCTLS_STATUS_CONNECTED;
        StopNotDetectedTimer();
    }
    return g_UctlsDeviceDesc;
}

// Closes the driver and leaves the charger status alone, so unplugging is still seen as a change
// and handled in uctls_ChargerStatus.
extern "C" void uctls_UsbDeviceNotDetected(void*)
{
    hal_UsbClose();
}
