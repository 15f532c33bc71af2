// The USB device driver against the controller model and its host: enumeration read back from
// the host's capture by tshark, the control requests' edge cases, IN transfers with and without
// the zero-length packet, and a charger told from a host.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hal_fixture.h"
#include "hal_sys.h"
#include "hal_usb.h"
#include "sim/models/usb_host_model.h"
#include "sim/tshark_fields.h"

namespace {

using sim::UsbHostModel;
using sim::UsbTransferResult;

constexpr UINT32 kInBuffer = 0xA2312000u;   // uncached PSRAM the controller's DMA reaches

// Callback tallies shared by the interface and endpoint callbacks, which have no user argument to
// carry a context; the fixture clears them for each test.
struct Counts {
    int enable = 0, disable = 0, transmitEnd = 0, cmd = 0;
};
Counts g_counts;

HAL_USB_CALLBACK_RETURN_T InterfaceCb(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T*)
{
    if (type == HAL_USB_CALLBACK_TYPE_ENABLE) { ++g_counts.enable; }
    if (type == HAL_USB_CALLBACK_TYPE_DISABLE) { ++g_counts.disable; }
    if (type == HAL_USB_CALLBACK_TYPE_CMD) { ++g_counts.cmd; }
    return HAL_USB_CALLBACK_RETURN_KO;
}

HAL_USB_CALLBACK_RETURN_T EpCb(HAL_USB_CALLBACK_EP_TYPE_T type, HAL_USB_SETUP_T*)
{
    if (type == HAL_USB_CALLBACK_TYPE_TRANSMIT_END) { ++g_counts.transmitEnd; }
    return HAL_USB_CALLBACK_RETURN_OK;
}

// Writes into the driver's buffer and returns the byte count, which has to agree with the
// descriptor's own first byte, 5, because a host steps through descriptors by that length.
UINT32 FunctionalBytes(UINT8* out)
{
    const UINT8 header[5] = {5, 0x24, 0x00, 0x10, 0x01};   // a CDC header functional descriptor
    std::memcpy(out, header, sizeof header);
    return sizeof header;
}

// Bit 7 of an endpoint address is the direction: 0x81 is IN 1, 0x02 is OUT 2 and 0x83 is IN 3.
HAL_USB_EP_DESCRIPTOR_T g_bulkIn {0x81, HAL_USB_EP_TYPE_BULK, 0, EpCb};
HAL_USB_EP_DESCRIPTOR_T g_bulkOut {0x02, HAL_USB_EP_TYPE_BULK, 0, EpCb};
HAL_USB_EP_DESCRIPTOR_T g_notify {0x83, HAL_USB_EP_TYPE_INTERRUPT, 16, nullptr};
HAL_USB_EP_DESCRIPTOR_T* g_bulkPair[] = {&g_bulkIn, &g_bulkOut, nullptr};
HAL_USB_EP_DESCRIPTOR_T* g_notifyOnly[] = {&g_notify, nullptr};
UINT8 g_storageName[] = "Storage";
HAL_USB_INTERFACE_DESCRIPTOR_T g_storage {8, 6, 0x50, g_bulkPair, g_storageName, InterfaceCb, 0};
HAL_USB_INTERFACE_DESCRIPTOR_T g_control {2, 2, 1, g_notifyOnly, nullptr, InterfaceCb, 0};
HAL_USB_INTERFACE_DESCRIPTOR_T g_data {10, 0, 0, g_bulkPair, nullptr, InterfaceCb, 1};

HAL_USB_INTERFACE_DESCRIPTOR_T* g_storageList[] = {&g_storage, nullptr};
// Null also closes these lists, so entry [1] has to be filled before this one is used, or the data
// interface behind it would not be reached.
HAL_USB_INTERFACE_DESCRIPTOR_T* g_acmList[] = {&g_control, nullptr, &g_data, nullptr};   // [1]: the class-specific entry
HAL_USB_CONFIG_DESCRIPTOR_T g_storageCfg {0x80, 250, nullptr, g_storageList, nullptr, 1};
HAL_USB_CONFIG_DESCRIPTOR_T g_acmCfg {0x80, 250, nullptr, g_acmList, nullptr, 1};
HAL_USB_CONFIG_DESCRIPTOR_T* g_storageCfgs[] = {&g_storageCfg, nullptr};
HAL_USB_CONFIG_DESCRIPTOR_T* g_acmCfgs[] = {&g_acmCfg, nullptr};
UINT8 g_product[] = "Module";
UINT8 g_serial[200];
HAL_USB_DEVICE_DESCRIPTOR_T g_device;

HAL_USB_DEVICE_DESCRIPTOR_T* DeviceCb(BOOL) { return &g_device; }

class UsbTest : public HalTest {
protected:
    UsbTest()
    {
        doubles::g.systRate = 104000000;   // the clocks exist
        g_counts = {};
        g_device = {0, 0, 0, 0, 0, 0, g_storageCfgs, g_product, nullptr, 1};
        capture = ::testing::TempDir() + "hal_usb_test.pcap";
        EXPECT_TRUE(host.Capture(capture));
    }

    // The driver opened, the host attached; the firmware idles until `until` holds.
    sim::RunResult OpenAndRun(sim::UsbPeer peer, std::function<bool()> until, sim::Time limit = sim::Seconds(2))
    {
        // The condition is tested before each sleep and again only after an interrupt, so it must
        // be one that an interrupt accompanies. Callers check for StopReason::Returned, since a
        // run that stops in another way has not met the condition.
        return Run([&] {
            hal_UsbOpen(DeviceCb);
            host.Attach(peer);
            while (!until()) { WaitForInterrupt(); }
        }, limit);
    }

    std::string Tshark(const std::string& fields, const std::string& filter)
    {
        return sim::TsharkFields(capture, fields, filter);
    }

    UsbHostModel& host = chip.Model<UsbHostModel>();
    std::string capture;
};

TEST_F(UsbTest, EnumerationInStorageShapeIsReadBackByTshark)
{
    auto r = OpenAndRun(sim::UsbPeer::Host, [&] { return host.GetState() == UsbHostModel::State::Configured; });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    // The low three bits come from the chip's metal id: with id 2 the product is 0x0900 | 0x20 | 2
    // = 0x0922.
    const UINT16 product = static_cast<UINT16>(0x0900 | (1 << 5) | (hal_SysGetMetalId() & 7));
    char expected[64];
    std::snprintf(expected, sizeof expected, "0x1e04\t0x%04x\n", product);
    // Asked twice (64 bytes at address 0, then 18): each answer is the whole 18 bytes.
    EXPECT_EQ(Tshark("usb.idVendor usb.idProduct", "usb.bDescriptorType == 1 && usb.bLength == 18"),
              std::string(expected) + expected);
    // The 9-byte request gets only the header, with the whole length.
    EXPECT_EQ(Tshark("usb.wTotalLength usb.data_len", "usb.bDescriptorType == 2 && usb.urb_type == 'C'"), "32\t9\n32\t32\n");
    EXPECT_EQ(Tshark("usb.bInterfaceClass usb.bInterfaceSubClass usb.bInterfaceProtocol", "usb.bDescriptorType == 4"),
              "0x08\t0x06\t0x50\n");
    // Bytes 14, 15 and 16 of a device descriptor are the string indexes of manufacturer, product
    // and serial number, so each text is fetched by the index the device itself reported.
    EXPECT_EQ(host.String(host.DeviceDescriptor().at(14)), "Tarvisel Technologies");
    EXPECT_EQ(host.String(host.DeviceDescriptor().at(15)), "Module");
    EXPECT_EQ(g_counts.enable, 1);
    EXPECT_EQ(g_HalUsbVar.NbInterface, 1);
    EXPECT_EQ(doubles::g.usbClockVote, 104000000u);
}

TEST_F(UsbTest, AClassSpecificEntryAddsItsBytesWithoutAnInterfaceNumber)
{
    g_acmList[1] = reinterpret_cast<HAL_USB_INTERFACE_DESCRIPTOR_T*>(hal_UsbDescriptorNewCSInterfaceDescriptor(FunctionalBytes, nullptr));
    g_device.configList = g_acmCfgs;
    g_device.usbMode = 0;
    std::memset(g_serial, 'S', sizeof g_serial - 1);   // 199 characters: cut to 126
    g_device.serialNumber = g_serial;
    auto r = OpenAndRun(sim::UsbPeer::Host, [&] { return host.GetState() == UsbHostModel::State::Configured; });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    const auto& cfg = host.ConfigDescriptor();
    // In order: configuration 9, control interface 9, its endpoint 7, class-specific bytes 5, data
    // interface 9, two bulk endpoints 14, 53 in all. The class-specific bytes thus begin at 25 and
    // the data interface at 30, with its number at offset 2 (32) and its class at offset 5 (35).
    ASSERT_EQ(cfg.size(), 9u + 9 + 7 + 5 + 9 + 14);
    EXPECT_EQ(cfg[4], 2) << "two interfaces";
    EXPECT_EQ(std::vector<UINT8>(cfg.begin() + 25, cfg.begin() + 30), (std::vector<UINT8>{5, 0x24, 0x00, 0x10, 0x01}));
    EXPECT_EQ(cfg[32], 1) << "the data interface is number 1";
    EXPECT_EQ(cfg[35], 10);
    // A string descriptor's length is one byte and counts two header bytes plus two per character:
    // 126 characters make 254, and 127 would make 256.
    EXPECT_EQ(host.String(host.DeviceDescriptor().at(16)), std::string(126, 'S'));
    EXPECT_EQ(g_counts.enable, 2);
}

// 128 bytes on IN 1: with the flag the host's read ends on a zero-length packet; without it the
// device is done after two packets and the host's read goes on waiting.
TEST_F(UsbTest, ABulkInOfTwoWholePacketsEndsWithAZeroLengthPacketOnlyWhenAsked)
{
    struct Case { UINT32 flag; bool hostDone; };
    for (const Case c : {Case{TRUE, true}, Case{FALSE, false}}) {
        SCOPED_TRACE(c.flag);
        // Needed in each round: a count left from the first would end the second round's wait at
        // once.
        g_counts = {};
        bool done = false;
        UsbTransferResult got;
        auto r = OpenAndRun(sim::UsbPeer::Host, [&] { return host.GetState() == UsbHostModel::State::Configured; });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        // The read asks for more than the 128 bytes sent, so only a packet shorter than 64 bytes
        // can complete it. It is queued before the send, and its callback writes to this round's
        // locals.
        host.BulkIn(1, 512, [&](const UsbTransferResult& res) {
            got = res;
            done = true;
        });
        r = Run([&] {
            UINT8* buffer = reinterpret_cast<UINT8*>(kInBuffer);
            for (int i = 0; i < 128; ++i) { buffer[i] = static_cast<UINT8>(i); }
            EXPECT_EQ(hal_UsbSend(1, buffer, 128, c.flag), 128);
            EXPECT_EQ(hal_UsbSend(1, buffer, 128, c.flag), -1) << "busy";
            while (g_counts.transmitEnd == 0) { WaitForInterrupt(); }
            hal_UsbClose();
        }, sim::Seconds(1));
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        EXPECT_EQ(done, c.hostDone);
        if (c.hostDone) { EXPECT_EQ(got.data.size(), 128u); }
        host.Detach();
    }
}

// Control requests of every recipient, type, request and length, from a seeded generator: each
// is answered (data, an empty stage or a stall) and the device still enumerates afterwards.
TEST_F(UsbTest, ControlRequestsOfEveryKindAreAnsweredAndTheDeviceStaysUsable)
{
    auto r = OpenAndRun(sim::UsbPeer::Host, [&] { return host.GetState() == UsbHostModel::State::Configured; });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    // The fixed seed gives the same sequence of requests in each run, so a failure can be
    // repeated.
    std::mt19937 random(60);
    int asked = 0, answered = 0;
    const auto ask = [&](const sim::UsbSetupPacket& setup) {
        ++asked;
        // Bit 7 marks an IN request, which carries no data from the host; an OUT request must
        // bring exactly the number of bytes its setup announces.
        host.Control(setup, std::vector<UINT8>((setup.requestType & 0x80) ? 0 : setup.length, 0x5A),
                     [&](const UsbTransferResult& res) {
                         EXPECT_TRUE(res.status == 0 || res.status == UsbTransferResult::kStalled) << res.status;
                         EXPECT_LE(res.data.size(), HAL_USB_EP0_IN_SIZE);
                         ++answered;
                     });
    };
    // Requests aimed at the edges first: endpoints the device does not have, descriptors it does
    // not hold, the longest length.
    for (const sim::UsbSetupPacket& setup : {sim::UsbSetupPacket{0x02, 1, 0, 0x7F, 0}, sim::UsbSetupPacket{0x02, 1, 0, 0xFF, 0},
                                             sim::UsbSetupPacket{0x82, 0, 0, 0x8F, 2}, sim::UsbSetupPacket{0x80, 6, 0x03C8, 0x0409, 255},
                                             sim::UsbSetupPacket{0x80, 6, 0x0207, 0, 0xFFFF}, sim::UsbSetupPacket{0x80, 6, 0x0200, 0, 0xFFFF},
                                             sim::UsbSetupPacket{0x00, 9, 0x0033, 0, 0}, sim::UsbSetupPacket{0x00, 9, 0x0001, 0, 0}}) {
        // Fields are type, request, value, index, length: {0x02, 1, 0, 0x7F, 0} clears a feature
        // on endpoint 0x7F, and {0x80, 6, 0x0207, 0, 0xFFFF} asks for configuration descriptor 7
        // with the longest length.
        ask(setup);
    }
    for (int i = 0; i < 300; ++i) {
        const bool in = random() & 1;
        sim::UsbSetupPacket setup;
        // Mask 0x63 keeps the two type bits and recipients 0 to 3; the direction comes from in,
        // because the length below depends on it.
        setup.requestType = static_cast<UINT8>((in ? 0x80 : 0) | (random() & 0x63));
        setup.request = static_cast<UINT8>(random());
        setup.value = static_cast<UINT16>(random());
        setup.index = static_cast<UINT16>(random());
        setup.length = static_cast<UINT16>(in ? random() % 600 : random() % 65);
        // Sent at random it would move the device to an address the host does not use. Skipped
        // requests are not counted, so the wait compares with asked and not with a fixed total.
        if ((setup.requestType & 0x7F) == 0 && setup.request == 5) { continue; }   // SET_ADDRESS: the host's own
        ask(setup);
    }
    r = Run([&] { while (answered < asked) { WaitForInterrupt(); } }, sim::Seconds(20));
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message << " answered " << answered << " of " << asked;
    UsbTransferResult device;
    // A stalled answer would leave data empty and the loop below waiting, so a device that has
    // stopped serving descriptors shows up as a run that does not return.
    host.Control({0x80, 6, 0x0100, 0, 18}, {}, [&](const UsbTransferResult& res) { device = res; });
    r = Run([&] { while (device.data.empty()) { WaitForInterrupt(); } }, sim::Seconds(1));
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(device.data.size(), 18u);
}

TEST_F(UsbTest, AChargerIsToldFromAHostByItsResetAndSuspend)
{
    g_usbdetect = TRUE;
    // Waits on the driver's own flag, as a charger never enumerates and the Configured state used
    // elsewhere would not come.
    auto r = OpenAndRun(sim::UsbPeer::Charger, [] { return g_usbCharging != FALSE; });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(g_usbpdpn, 0x1C00u);
    EXPECT_EQ(host.Enumerations(), 0u);
    g_usbdetect = FALSE;
}

}  // namespace
