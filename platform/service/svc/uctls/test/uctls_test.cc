// The USB controller service through the driver, the controller model and the host model: each
// mode's enumeration read back by tshark, the client's messages, a mode change while connected,
// a plain charger, and the cable reported twice.
#include <cstdio>
#include <vector>

#include "hal_sys.h"
#include "hal_usb.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "hal_timers.h"
#include "sim/chip.h"
#include "sim/models/usbc_model.h"
#include "sim_kernel.h"
#include "uctls_m.h"
#include "umss_m.h"
#include "uat_m.h"
#include "usb_service_fixture.h"
#include "usb_storage_doubles.h"

namespace {

using usb_test::UsbServiceTest;
using State = sim::UsbHostModel::State;

// Every test runs its body in a simulated task through RunInTask, except the fatal-mode one, which
// needs the result of the whole boot. The bodies drive the service through uctls_Open,
// uctls_ChangeMode and uctls_ChargerStatus, and check it from the host model's descriptors, the
// client mailbox and the service's globals. Bodies that connected a peer detach the host before
// they return.
class UctlsTest : public UsbServiceTest {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees storage contents or hooks
    // left by another.
    UctlsTest() { usb_test::ResetStorage(64, 64); }

    // The body word of the next client message, -1 when none within `ticks`.
    static int NextMessage(UINT8 mbx, UINT32 ticks = 16384)
    {
        // The mailbox is polled before sxr_Wait is called, because sxr_Wait would block the test
        // when no message comes. The count is read again after the poll, since the lambda's copy
        // is gone by then.
        int body = -1;
        WaitFor([&] {
            sxr_SbxInfo_t info;
            sxr_GetSbxInfo(mbx, &info);
            return info.NbAvailMsg != 0;
        }, ticks);
        sxr_SbxInfo_t info;
        sxr_GetSbxInfo(mbx, &info);
        if (info.NbAvailMsg == 0) { return body; }
        UINT32 evt[4];
        void* msg = sxr_Wait(evt, mbx);
        EXPECT_EQ(static_cast<MsgHead_t*>(msg)->Id, UCTLS_MSG_HEADER_ID);
        // The body is the third 32-bit word of the message. The receiver owns the block, so it is
        // freed here once the word has been copied out.
        body = static_cast<int>(reinterpret_cast<UINT32*>(msg)[2]);
        _sxr_HFree(&msg);
        return body;
    }

    // The product id carries the mode from bit 5 up and the low three bits of the metal id. Mode 1
    // on metal id 2 gives 0x0900 | 0x20 | 2 = 0x0922.
    std::string Expected(const char* format, unsigned mode)
    {
        char text[64];
        std::snprintf(text, sizeof text, format, 0x0900u | (mode << 5) | (hal_SysGetMetalId() & 7u));
        return text;
    }
};

struct ModeCase {
    unsigned mode;
    const char* interfaces;   // class, subclass, protocol of each interface, as tshark prints them
    unsigned interfaceCount;
};

TEST_F(UctlsTest, EachModeEnumeratesWithItsInterfacesAsTsharkReadsThem)
{
    const ModeCase cases[] = {
        {UCTLS_ID_TRACE, "0xff\t0x00\t0x00\n", 1},
        {UCTLS_ID_UMSS, "0x08\t0x06\t0x50\n", 1},
        {UCTLS_ID_UCDCACM, "0x02,0x0a\t0x02,0x00\t0x01,0x00\n", 2},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        host.Detach();
        // Each mode records into its own file, so the tshark filters below see one mode's
        // enumeration only.
        capture = ::testing::TempDir() + "uctls_mode" + std::to_string(c.mode) + ".pcap";
        ASSERT_TRUE(host.Capture(capture));
        usb_test::ResetUsbServices();
        RunInTask([&] {
            ASSERT_TRUE(OpenAndConnect(c.mode));
            EXPECT_EQ(host.String(host.DeviceDescriptor().at(14)), "Tarvisel Technologies");
            // Byte 4 of a configuration descriptor is bNumInterfaces.
            EXPECT_EQ(host.ConfigDescriptor().at(4), c.interfaceCount);
            // The value is the mode plus one because configuration value 0 means "not configured"
            // in USB; mode 0 must therefore answer with 1.
            EXPECT_EQ(host.ConfigDescriptor().at(5), c.mode + 1) << "bConfigurationValue";
            // bMaxPower counts in units of 2 mA, so 50 stands for 100 mA.
            EXPECT_EQ(host.ConfigDescriptor().at(8), 50) << "100 mA";
            uctls_ChargerStatus(UCTLS_CHARGER_STATUS_DISCONNECTED);
            host.Detach();
        });
        // tshark joins repeated fields of one packet with commas, which is why the two-interface
        // mode expects pairs such as 0x02,0x0a on a single line.
        EXPECT_EQ(Tshark("usb.bInterfaceClass usb.bInterfaceSubClass usb.bInterfaceProtocol", "usb.bDescriptorType == 4"), c.interfaces);
        if (c.mode == UCTLS_ID_UCDCACM) {
            // Only the first printed line is compared, 19 characters here and 14 in the branch
            // without the class column, so a repeated read of the device descriptor does no harm.
            EXPECT_EQ(Tshark("usb.idVendor usb.idProduct usb.bDeviceClass", "usb.bDescriptorType == 1 && usb.bLength == 18").substr(0, 19),
                      "0x0525\t0xa4a7\t0x02\n");
            const auto& cfg = host.ConfigDescriptor();
            ASSERT_GE(cfg.size(), 9u + 9 + 7 + 19);
            // The functional descriptors start at 9 (configuration) + 9 (interface) + 7 (endpoint)
            // = 25 and take 5 + 5 + 4 + 5 = 19 bytes, hence the range 25 to 44. The last one, the
            // union, ties control interface 0 to data interface 1.
            EXPECT_EQ(std::vector<UINT8>(cfg.begin() + 25, cfg.begin() + 44),
                      (std::vector<UINT8>{5, 0x24, 0, 0x10, 1, 5, 0x24, 1, 0, 1, 4, 0x24, 2, 0, 5, 0x24, 6, 0, 1}))
                << "the functional descriptors after the control interface and its endpoint";
        } else {
            EXPECT_EQ(Tshark("usb.idVendor usb.idProduct", "usb.bDescriptorType == 1 && usb.bLength == 18").substr(0, 14),
                      Expected("0x1e04\t0x%04x\n", c.mode));
        }
    }
}

TEST_F(UctlsTest, TheConfigurationHeaderAloneCarriesTheWholeLength)
{
    RunInTask([&] {
        ASSERT_TRUE(OpenAndConnect(UCTLS_ID_UMSS));
        // A standard GET_DESCRIPTOR for configuration 0, cut to the 9-byte header. Hosts read this
        // first and size their second request from wTotalLength.
        const sim::UsbTransferResult r = Control(0x80, 6, 0x0200, 0, 9);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.data.size(), 9u);
        // Configuration, interface and two bulk endpoints make 32 bytes, although only 9 were
        // returned.
        EXPECT_EQ(r.data[2] | (r.data[3] << 8), 9 + 9 + 7 + 7) << "wTotalLength";
    });
}

TEST_F(UctlsTest, TheClientHearsOfTheHostAndAModeChangeReconnectsAsTheNewFunction)
{
    RunInTask([&] {
        const UINT8 mbx = sxr_NewMailBox();
        ASSERT_TRUE(OpenAndConnect(UCTLS_ID_UMSS, mbx));
        EXPECT_EQ(NextMessage(mbx), UCTLS_MSG_USB_DEVICE_CONNECTED);
        EXPECT_EQ(g_UctlsStatus, UCTLS_STATUS_CONNECTED);
        uctls_ChargerStatus(UCTLS_CHARGER_STATUS_CONNECTED);   // reported again: nothing changes
        EXPECT_EQ(g_UctlsStatus, UCTLS_STATUS_CONNECTED);
        EXPECT_EQ(NextMessage(mbx, 1000), -1);

        // The count is taken before the change, because the host is already Configured from the
        // first mode and that state alone would end the wait too early.
        const unsigned before = host.Enumerations();
        const UINT32 start = hal_TimGetUpTime();
        uctls_ChangeMode(UCTLS_ID_UCDCACM);
        EXPECT_GE(hal_TimGetUpTime() - start, UCTLS_RECONNECT_TICKS) << "the device stays away for 8000 ticks";
        ASSERT_TRUE(WaitFor([&] { return host.Enumerations() > before && host.GetState() == State::Configured; }));
        EXPECT_EQ(host.DeviceDescriptor().at(4), 2) << "device class";
        EXPECT_EQ(host.DeviceDescriptor().at(8) | (host.DeviceDescriptor().at(9) << 8), 0x0525);
        EXPECT_EQ(host.DeviceDescriptor().at(10) | (host.DeviceDescriptor().at(11) << 8), 0xA4A7);
        EXPECT_EQ(host.DeviceDescriptor().at(16), 0) << "no serial number";
        EXPECT_EQ(g_umssBoMbx, UMSS_NO_MBX) << "mass storage closed with its task";
        EXPECT_NE(g_uatTaskMbx, UAT_NO_MBX);

        uctls_ChargerStatus(UCTLS_CHARGER_STATUS_DISCONNECTED);
        EXPECT_EQ(NextMessage(mbx), UCTLS_MSG_USB_DEVICE_DISCONNECTED);
        EXPECT_EQ(g_UctlsStatus, UCTLS_STATUS_OPEN);
        host.Detach();
    });
}

// At namespace scope so that the captureless close hook can reach it; the test clears it first
// because it outlives the fixture.
std::vector<bool> g_pulledUpAtClose;

// The device leaves the bus before the old mode's functions are taken down and their entries
// freed: the host can no longer reach them while the new ones are built.
TEST_F(UctlsTest, AModeChangeDisconnectsTheHostBeforeTheOldFunctionsGo)
{
    g_pulledUpAtClose.clear();
    RunInTask([&] {
        ASSERT_TRUE(OpenAndConnect(UCTLS_ID_UMSS));
        ASSERT_TRUE(sim::Chip::Current().Model<sim::UsbcModel>().PulledUp());
        usb_test::Storage().cardStatus = MCD_STATUS_OPEN;   // the card the host has been reading
        // Installed only after the connection is up, and removed right after the mode change, so
        // that only closes made by uctls_ChangeMode are recorded.
        usb_test::Storage().onCardClose = [] {
            g_pulledUpAtClose.push_back(sim::Chip::Current().Model<sim::UsbcModel>().PulledUp());
        };
        uctls_ChangeMode(UCTLS_ID_UCDCACM);
        usb_test::Storage().onCardClose = nullptr;
        uctls_ChargerStatus(UCTLS_CHARGER_STATUS_DISCONNECTED);
        host.Detach();
    });
    // Comparing the whole vector also checks that the card was closed exactly once; a missing or
    // second close fails as well.
    EXPECT_EQ(g_pulledUpAtClose, std::vector<bool>{false});
}

TEST_F(UctlsTest, APlainChargerThatNeverEnumeratesClosesTheDriverAfterTenSeconds)
{
    RunInTask([&] {
        uctls_Open(UCTLS_NO_MBX, 0, 0, 0, nullptr);
        uctls_ChangeMode(UCTLS_ID_UMSS);
        uctls_ChargerStatus(UCTLS_CHARGER_STATUS_CONNECTED);
        host.Attach(sim::UsbPeer::Charger);
        // The two sleeps bracket the timeout by 1000 ticks on either side: the first ends before
        // it, the second takes the total to UCTLS_NOT_DETECTED_TICKS + 1000.
        sxr_Sleep(UCTLS_NOT_DETECTED_TICKS - 1000);
        EXPECT_TRUE(g_usb_control) << "still open before 10 s";
        sxr_Sleep(2000);
        EXPECT_FALSE(g_usb_control) << "closed after 10 s";
        EXPECT_EQ(g_UctlsStatus, UCTLS_STATUS_CHARGER);
        EXPECT_EQ(host.Enumerations(), 0u);
        host.Detach();
    });
}

TEST_F(UctlsTest, EndpointConstructorsRefuseNumbersOutsideOneToFifteen)
{
    RunInTask([&] {
        // Bit 7 is the direction. 0x00 and 0x80 name endpoint 0 in both directions, 0x10 and 0x90
        // name 16, and 0x7F has excess number bits set.
        for (UINT8 ep : {0x00, 0x80, 0x10, 0x90, 0x7F}) {
            EXPECT_EQ(uctls_NewBulkEpDescriptor(ep, nullptr), nullptr) << int(ep);
            EXPECT_EQ(uctls_NewInterruptEpDescriptor(ep, 1, nullptr), nullptr) << int(ep);
        }
        // 0x8F is IN endpoint 15, the highest number accepted.
        HAL_USB_EP_DESCRIPTOR_T* in = uctls_NewBulkEpDescriptor(0x8F, nullptr);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->type, HAL_USB_EP_TYPE_BULK);
        void* block = in;
        _sxr_HFree(&block);
    });
}

TEST_F(UctlsTest, AModeTheBoardDoesNotListIsFatal)
{
    const sim::RunResult r = sx_sim::RunBoot(chip, [] {
        uctls_Open(UCTLS_NO_MBX, 0, 0, 0, nullptr);
        uctls_ChangeMode(UCTLS_ID_MAX);
    });
    // The refusal stops the simulated chip, so it is read from the boot's result. The message is
    // matched literally, and both 3s in it follow UCTLS_ID_MAX.
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    EXPECT_NE(r.message.find("Invalid UCTLS ID: 3 (shoud < 3)"), std::string::npos) << r.message;
}

}  // namespace
