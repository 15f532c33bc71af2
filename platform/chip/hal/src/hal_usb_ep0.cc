// The USB driver's control endpoint: the setup, data and status stages of chapter 9's control
// transfers, the standard requests the driver answers itself (status, address, descriptors,
// configuration), and the class and vendor requests it hands to the interface and endpoint
// callbacks. Also the descriptors' wire form and the string table.
#include <array>
#include <cstring>

#include "hal_assert.h"
#include "hal_sys.h"
#include "hal_usb.h"
#include "hal_usb_internal.h"
#include "usbc.h"

namespace {
// Answers the host's control transfers on endpoint 0. hal_UsbDecodeEp0Packet receives the events:
// a SETUP packet goes to HandleSetup, which replies itself or asks the recipient's callback, and a
// finished stage moves Ep0State on through data and status back to idle. Ep0State, RequestDesc and
// Ep0Index in g_HalUsbVar carry the request from one event to the next. Choosing a configuration
// enables its endpoints and installs the callbacks that later requests and transfers reach.
constexpr UINT8 kRecipientDevice = 0, kRecipientInterface = 1, kRecipientEndpoint = 2;
constexpr UINT8 kTypeStandard = 0;
constexpr UINT8 kGetStatus = 0, kClearFeature = 1, kSetAddress = 5, kGetDescriptor = 6, kSetConfiguration = 9;
constexpr UINT8 kDescDevice = 1, kDescConfig = 2, kDescString = 3;
constexpr UINT16 kVendor = 0x1E04, kProductBase = 0x0900, kRelease = 0x3410;
constexpr UINT32 kMaxStringChars = 126;   // 2 + 2 * 126 bytes: what the length byte and the buffer hold
constexpr UINT32 kConfigMax = HAL_USB_EP0_IN_SIZE;
UINT8 g_maker[] = "Tarvisel Technologies";

struct Reply {
    UINT32 size = 0;
    bool handled = false;
};

HAL_USB_CONFIG_DESCRIPTOR_T* ConfigAt(UINT8 index)
{
    HAL_USB_DEVICE_DESCRIPTOR_T* desc = g_HalUsbVar.Desc;
    if (desc == nullptr || desc->configList == nullptr) { return nullptr; }
    for (UINT8 i = 0; desc->configList[i] != nullptr; ++i) {
        if (i == index) { return desc->configList[i]; }
    }
    return nullptr;
}

// The interface list mixes two entry types behind one pointer type, so interfaceIdx must sit at
// the same place in both. Test an entry here before reading any other field as an ordinary
// interface.
bool IsClassSpecific(const HAL_USB_INTERFACE_DESCRIPTOR_T* itf) { return itf->interfaceIdx == HAL_USB_CS_INTERFACE_IDX; }

// The callback of ordinary interface `number` of the active configuration.
HAL_USB_CALLBACK_T InterfaceCallback(UINT8 number)
{
    // Numbers count the ordinary entries alone, just as ConfigDescriptor hands them out: in a list
    // of ordinary, class-specific, ordinary, number 1 is the third entry. If the two counts
    // differed, requests would reach the wrong callback.
    const HAL_USB_CONFIG_DESCRIPTOR_T* cfg = g_HalUsbVar.Config == 0xFF ? nullptr : ConfigAt(g_HalUsbVar.Config);
    if (cfg == nullptr || cfg->interfaceList == nullptr) { return nullptr; }
    UINT8 n = 0;
    for (HAL_USB_INTERFACE_DESCRIPTOR_T** it = cfg->interfaceList; *it != nullptr; ++it) {
        if (IsClassSpecific(*it)) { continue; }
        if (n++ == number) { return (*it)->callback; }
    }
    return nullptr;
}

HAL_USB_CALLBACK_T EndpointCallback(UINT8 ep)
{
    const UINT8 n = HAL_USB_EP_NUM(ep);
    if (n == 0) { return nullptr; }
    if (ep & 0x80u) { return n < HAL_USB_EP_IN_QTY ? g_HalUsbVar.EpInCallback[n - 1] : nullptr; }
    return n < HAL_USB_EP_OUT_QTY ? g_HalUsbVar.EpOutCallback[n - 1] : nullptr;
}

HAL_USB_CALLBACK_T RecipientCallback()
{
    switch (HAL_USB_REQ_RECIPIENT(g_HalUsbVar.RequestDesc)) {
    case kRecipientInterface: return InterfaceCallback(g_HalUsbVar.Ep0Index);
    case kRecipientEndpoint:  return EndpointCallback(g_HalUsbVar.Ep0Index);
    default:                  return nullptr;
    }
}

void Put16(UINT8* at, UINT16 v)
{
    at[0] = static_cast<UINT8>(v);
    at[1] = static_cast<UINT8>(v >> 8);
}

UINT32 DeviceDescriptor(UINT8* out)
{
    const HAL_USB_DEVICE_DESCRIPTOR_T& d = *g_HalUsbVar.Desc;
    UINT8 configs = 0;
    while (d.configList != nullptr && d.configList[configs] != nullptr) { ++configs; }
    // Without a product number of its own, the device gets one from its mode and chip revision:
    // usbMode 2 and metal id 3 give 0x0900 | 0x40 | 3 = 0x0943.
    const UINT16 product = d.product != 0 ? d.product
                                          : static_cast<UINT16>(kProductBase | (d.usbMode << 5) | (hal_SysGetMetalId() & 7u));
    // Building the descriptor also fills the string table. The list is evaluated left to right, so
    // in an empty table three different texts get the indices 1, 2 and 3. Bytes 8 to 13 are filled
    // in below.
    const UINT8 bytes[18] = {18, kDescDevice, 0x10, 0x01, d.usbClass, d.usbSubClass, d.usbProto, USBC_MPS,
                             0, 0, 0, 0, 0, 0, hal_UsbAddString(g_maker), hal_UsbAddString(d.description),
                             hal_UsbAddString(d.serialNumber), configs};
    std::memcpy(out, bytes, sizeof bytes);
    Put16(out + 8, d.vendor != 0 ? d.vendor : kVendor);
    Put16(out + 10, product);
    Put16(out + 12, d.version != 0 ? d.version : kRelease);
    return sizeof bytes;
}

// The configuration, its interfaces and endpoints; a class-specific entry writes its own bytes.
UINT32 ConfigDescriptor(UINT8 index, UINT8* out)
{
    const HAL_USB_CONFIG_DESCRIPTOR_T* cfg = ConfigAt(index);
    if (cfg == nullptr) { return 0; }
    static std::array<UINT8, 2 * kConfigMax> scratch;   // room for a constructor that overruns the limit
    // Room for the header, which is written last because it holds the total size and the interface
    // count. One interface with two endpoints comes to 9 + 9 + 2 * 7 = 32 bytes.
    UINT32 size = 9;
    if (cfg->iad != nullptr) {
        std::memcpy(scratch.data() + size, cfg->iad, 8);
        size += 8;
    }
    UINT8 interfaces = 0;
    for (HAL_USB_INTERFACE_DESCRIPTOR_T** it = cfg->interfaceList; it != nullptr && *it != nullptr; ++it) {
        if (size > kConfigMax) { break; }
        if (IsClassSpecific(*it)) {
            const auto* cs = reinterpret_cast<const HAL_USB_CS_INTERFACE_DESCRIPTOR_T*>(*it);
            // The constructor writes at the current end and returns its length, so its bytes
            // appear in the descriptor exactly where the entry stands in the list.
            if (cs->constructor != nullptr) { size += cs->constructor(scratch.data() + size); }
            continue;
        }
        const HAL_USB_INTERFACE_DESCRIPTOR_T& itf = **it;
        UINT8 eps = 0;
        while (itf.epList != nullptr && itf.epList[eps] != nullptr) { ++eps; }
        const UINT8 head[9] = {9, 4, interfaces++, 0, eps, itf.usbClass, itf.usbSubClass, itf.usbProto,
                               hal_UsbAddString(itf.description)};
        std::memcpy(scratch.data() + size, head, sizeof head);
        size += sizeof head;
        for (UINT8 e = 0; e < eps && size + 7 <= scratch.size(); ++e) {
            const HAL_USB_EP_DESCRIPTOR_T& ep = *itf.epList[e];
            const UINT8 bytes[7] = {7, 5, ep.ep, static_cast<UINT8>(ep.type), USBC_MPS, 0, ep.interval};
            std::memcpy(scratch.data() + size, bytes, sizeof bytes);
            size += sizeof bytes;
        }
    }
    if (size > kConfigMax) { hal_DbgAssert("Configuration descriptor too big %i", static_cast<int>(size)); }
    const UINT8 head[9] = {9, kDescConfig, 0, 0, interfaces, cfg->configIdx, hal_UsbAddString(cfg->description),
                           cfg->attrib, cfg->maxPower};
    std::memcpy(scratch.data(), head, sizeof head);
    Put16(scratch.data() + 2, static_cast<UINT16>(size));
    std::memcpy(out, scratch.data(), size);
    return size;
}

UINT32 StringDescriptor(UINT8 index, UINT8* out)
{
    if (index == 0) {
        // String 0 is the list of languages; 0x0409, low byte first, is US English.
        const UINT8 langs[4] = {4, kDescString, 0x09, 0x04};
        std::memcpy(out, langs, sizeof langs);
        return sizeof langs;
    }
    if (index > g_HalUsbVar.NbString) { return 0; }
    const UINT8* s = g_HalUsbVar.String[index - 1];
    UINT32 chars = 0;
    while (chars < kMaxStringChars && s[chars] != 0) { ++chars; }
    out[0] = static_cast<UINT8>(2 + 2 * chars);
    out[1] = kDescString;
    // Each 8-bit character becomes a 16-bit one with a zero high byte: "AB" gives a length of 6,
    // then type 3, 'A', 0, 'B', 0.
    for (UINT32 i = 0; i < chars; ++i) {
        out[2 + 2 * i] = s[i];
        out[3 + 2 * i] = 0;
    }
    return 2 + 2 * chars;
}

Reply GetDescriptor(const HAL_USB_SETUP_T& setup)
{
    UINT8* out = g_HalUsbBufferEp0In;
    const UINT8 type = static_cast<UINT8>(setup.value >> 8);
    const UINT8 index = static_cast<UINT8>(setup.value);
    if (g_HalUsbVar.Desc == nullptr) { return {}; }
    switch (type) {
    case kDescDevice: return {DeviceDescriptor(out), true};
    case kDescConfig: return {ConfigDescriptor(index, out), true};
    case kDescString: return {StringDescriptor(index, out), true};
    default:          return {};
    }
}

Reply StandardDevice(const HAL_USB_SETUP_T& setup)
{
    switch (setup.request) {
    case kGetStatus:
        g_HalUsbBufferEp0In[0] = 1;
        g_HalUsbBufferEp0In[1] = 0;
        return {2, true};
    case kSetAddress:
        hwp_usbc->devCfg = (hwp_usbc->devCfg & ~USBC_DCFG_ADDR_MASK) |
                           ((static_cast<UINT32>(setup.value) << USBC_DCFG_ADDR_SHIFT) & USBC_DCFG_ADDR_MASK);
        return {0, true};
    case kGetDescriptor:
        return GetDescriptor(setup);
    case kSetConfiguration:
        // Value 0 deconfigures the device as long as no configuration has configIdx 0:
        // hal_UsbConfigure clears the old one first and then finds no match.
        hal_UsbConfigure(static_cast<UINT8>(setup.value));
        return {0, true};
    default:
        return {};
    }
}

void SendEp0(UINT32 size)
{
    (void)hal_UsbStartTransfert(0x80, g_HalUsbBufferEp0In, static_cast<UINT16>(size), 0);
}

void HandleSetup()
{
    HAL_USB_SETUP_T setup;
    std::memcpy(&setup, g_HalUsbBufferEp0Out, sizeof setup);
    g_HalUsbVar.RequestDesc = setup.requestDesc;
    g_HalUsbVar.Ep0Index = static_cast<UINT8>(setup.index);
    const bool in = HAL_USB_REQ_IN(setup.requestDesc) != 0;
    // The length decides whether a data stage comes first. With data, the request's direction
    // gives the stage; without, the transfer goes straight to its status stage.
    if (setup.lenght != 0) {
        g_HalUsbVar.Ep0State = in ? HAL_USB_EP0_STATE_IN : HAL_USB_EP0_STATE_OUT;
    } else {
        g_HalUsbVar.Ep0State = in ? HAL_USB_EP0_STATE_STATUS_OUT : HAL_USB_EP0_STATE_STATUS_IN;
    }
    Reply reply;
    const UINT8 recipient = HAL_USB_REQ_RECIPIENT(setup.requestDesc);
    const bool standard = HAL_USB_REQ_TYPE(setup.requestDesc) == kTypeStandard;
    if (recipient == kRecipientDevice) {
        if (standard) { reply = StandardDevice(setup); }
    } else if (recipient == kRecipientInterface || recipient == kRecipientEndpoint) {
        if (recipient == kRecipientEndpoint && standard && setup.request == kGetStatus) {
            g_HalUsbBufferEp0In[0] = 1;
            g_HalUsbBufferEp0In[1] = 0;
            reply = {2, true};
        }
        // ENDPOINT_HALT cleared; the index comes from the host, so only an endpoint the
        // controller has is touched.
        if (recipient == kRecipientEndpoint && standard && setup.request == kClearFeature && setup.value == 0 &&
            (g_HalUsbVar.Ep0Index & 0x70u) == 0) {
            hal_UsbEpStall(g_HalUsbVar.Ep0Index, FALSE);
            reply.handled = true;
        }
        // The callback is asked even when the driver has already prepared an answer. KO does not
        // take that answer back, while RUNNING leaves the rest of the transfer to the callback.
        if (HAL_USB_CALLBACK_T cb = RecipientCallback()) {
            switch (cb(HAL_USB_CALLBACK_TYPE_CMD, &setup)) {
            case HAL_USB_CALLBACK_RETURN_OK:      reply.handled = true; break;
            case HAL_USB_CALLBACK_RETURN_RUNNING: return;   // the callback finishes the request
            case HAL_USB_CALLBACK_RETURN_KO:      break;
            }
        }
    }
    switch (g_HalUsbVar.Ep0State) {
    case HAL_USB_EP0_STATE_IN:
        // The host must not get more than it asked for: an 18-byte device descriptor is cut to 8
        // if the length is 8, and sent as 18 if it is 64. An unhandled request gets an empty
        // packet.
        SendEp0(reply.handled ? (reply.size < setup.lenght ? reply.size : setup.lenght) : 0);
        break;
    case HAL_USB_EP0_STATE_OUT:
        (void)hal_UsbStartTransfert(0, g_HalUsbBufferEp0Out, HAL_USB_EP0_OUT_SIZE, 0);
        break;
    case HAL_USB_EP0_STATE_STATUS_OUT: hal_UsbStatusOut(); break;
    default:                           hal_UsbStatusIn(); break;
    }
}
}  // namespace

void hal_UsbStatusIn(void)
{
    g_HalUsbVar.Ep0State = HAL_USB_EP0_STATE_STATUS_IN;
    SendEp0(0);
}

void hal_UsbStatusOut(void)
{
    g_HalUsbVar.Ep0State = HAL_USB_EP0_STATE_STATUS_OUT;
    (void)hal_UsbStartTransfert(0, g_HalUsbBufferEp0Out, HAL_USB_EP0_OUT_SIZE, 0);
}

void hal_UsbDecodeEp0Packet(BOOL setup)
{
    if (setup) {
        // A new SETUP ends whatever control transfer was under way. Records left busy would make
        // hal_UsbStartTransfert return 1, and as SendEp0 ignores that result, the new reply would
        // simply not be sent.
        hal_UsbCancelTransfert(0);
        hal_UsbCancelTransfert(0x80);
        HandleSetup();
        return;
    }
    switch (g_HalUsbVar.Ep0State) {
    case HAL_USB_EP0_STATE_IN:
    case HAL_USB_EP0_STATE_OUT: {
        const bool in = g_HalUsbVar.Ep0State == HAL_USB_EP0_STATE_IN;
        if (HAL_USB_CALLBACK_T cb = RecipientCallback()) {
            // After an IN stage the buffer still holds the SETUP packet. Data the driver received
            // in an OUT stage has landed over it, so the callback then gets the first bytes of
            // that data.
            HAL_USB_SETUP_T s;
            std::memcpy(&s, g_HalUsbBufferEp0Out, sizeof s);
            (void)cb(HAL_USB_CALLBACK_TYPE_DATA_CMD, &s);
        }
        if (in) { hal_UsbStatusOut(); } else { hal_UsbStatusIn(); }
        break;
    }
    case HAL_USB_EP0_STATE_STATUS_IN:
    case HAL_USB_EP0_STATE_STATUS_OUT:
        // The control transfer is complete. Endpoint 0 has to be armed again here, or the next
        // SETUP packet would find no receive set up for it.
        g_HalUsbVar.Ep0State = HAL_USB_EP0_STATE_IDLE;
        hal_UsbEp0Arm();
        break;
    default:
        break;
    }
}

void hal_UsbClrConfig(void)
{
    const HAL_USB_CONFIG_DESCRIPTOR_T* cfg = g_HalUsbVar.Config == 0xFF ? nullptr : ConfigAt(g_HalUsbVar.Config);
    // Interfaces are told to stop while their endpoints still work; the endpoints are shut down
    // afterwards. With no active configuration the loop is skipped, but the endpoints are disabled
    // all the same.
    for (HAL_USB_INTERFACE_DESCRIPTOR_T** it = cfg != nullptr ? cfg->interfaceList : nullptr; it != nullptr && *it != nullptr; ++it) {
        if (!IsClassSpecific(*it) && (*it)->callback != nullptr) { (void)(*it)->callback(HAL_USB_CALLBACK_TYPE_DISABLE, nullptr); }
    }
    for (UINT8 n = 1; n < HAL_USB_EP_IN_QTY; ++n) {
        hal_UsbDisableEp(HAL_USB_EP_DIRECTION_IN(n));
        g_HalUsbVar.EpInCallback[n - 1] = nullptr;
    }
    for (UINT8 n = 1; n < HAL_USB_EP_OUT_QTY; ++n) {
        hal_UsbDisableEp(n);
        g_HalUsbVar.EpOutCallback[n - 1] = nullptr;
    }
    g_HalUsbVar.Config = 0xFF;
    g_HalUsbVar.NbInterface = 0;
}

void hal_UsbConfigure(UINT8 value)
{
    hal_UsbClrConfig();
    HAL_USB_DEVICE_DESCRIPTOR_T* desc = g_HalUsbVar.Desc;
    if (desc == nullptr || desc->configList == nullptr) { return; }
    for (UINT8 c = 0; desc->configList[c] != nullptr; ++c) {
        const HAL_USB_CONFIG_DESCRIPTOR_T* cfg = desc->configList[c];
        if (cfg->configIdx != value) { continue; }
        // Stores the position, not the host's value: configIdx 1 in the first place gives Config
        // 0. ConfigAt depends on this.
        g_HalUsbVar.Config = c;
        UINT8 interfaces = 0;
        for (HAL_USB_INTERFACE_DESCRIPTOR_T** it = cfg->interfaceList; it != nullptr && *it != nullptr; ++it) {
            if (IsClassSpecific(*it)) { continue; }
            ++interfaces;
            for (HAL_USB_EP_DESCRIPTOR_T** e = (*it)->epList; e != nullptr && *e != nullptr; ++e) {
                const UINT8 ep = (*e)->ep;
                const UINT8 n = HAL_USB_EP_NUM(ep);
                const bool in = (ep & 0x80u) != 0;
                // Endpoint 0 belongs to the driver, and the number indexes the callback arrays
                // below, so it must lie within the range for its direction.
                if (n == 0 || (ep & 0x70u) != 0 || n >= (in ? HAL_USB_EP_IN_QTY : HAL_USB_EP_OUT_QTY)) {
                    hal_DbgAssert("usbConfigure: Endpoint not valid");
                }
                hal_UsbEnableEp(ep, (*e)->type);
                (in ? g_HalUsbVar.EpInCallback : g_HalUsbVar.EpOutCallback)[n - 1] = (*e)->callback;
            }
            // Called after the interface's endpoints are enabled, so the callback can start
            // transfers on them right away.
            if ((*it)->callback != nullptr) { (void)(*it)->callback(HAL_USB_CALLBACK_TYPE_ENABLE, nullptr); }
        }
        g_HalUsbVar.NbInterface = interfaces;
        return;
    }
}

extern "C" UINT8 hal_UsbAddString(UINT8* string)
{
    if (string == nullptr) { return 0; }
    // Equal texts share one index, so asking for the same descriptor repeatedly does not fill the
    // table. Indices start at 1, since 0 means no string, which is also the answer for null.
    for (UINT8 i = 0; i < g_HalUsbVar.NbString; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(g_HalUsbVar.String[i]), reinterpret_cast<const char*>(string)) == 0) {
            return static_cast<UINT8>(i + 1);
        }
    }
    if (g_HalUsbVar.NbString >= HAL_USB_STRING_QTY) { hal_DbgAssert("Usb: Too string descriptor defined"); }
    // The table keeps the pointer, not a copy, so the text must stay valid and unchanged while the
    // host can ask for it.
    g_HalUsbVar.String[g_HalUsbVar.NbString++] = string;
    return g_HalUsbVar.NbString;
}
