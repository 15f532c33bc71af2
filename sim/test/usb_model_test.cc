// The USB controller model and its host: the pull-up, the host's reset and enumeration requests,
// the endpoints' DMA with the handshakes a refused or stalled endpoint gives, the charger's bus
// pattern, and the usbmon capture tshark reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/intc_model.h"
#include "sim/models/serial_models.h"
#include "sim/models/usb_host_model.h"
#include "sim/models/usbc_model.h"
#include "sys_irq.h"
#include "usbc.h"

namespace sim {
namespace {

// Both buffers are CPU addresses; the arming helpers mask them with HX_PHYSICAL_MASK before
// handing them to the DMA. They lie 0x100 bytes apart, so an IN transfer's data cannot overlap the
// 8-byte SETUP packet.
constexpr std::uint32_t kSetupBuf = 0xA2100000u;   // uncached PSRAM
constexpr std::uint32_t kInBuf = 0xA2100100u;

// Runs firmware-style register accesses against the modelled controller while the host model plays
// the other end of the cable. Nothing happens by itself: time passes when a test calls Advance,
// and a test attaches a peer, connects, then arms endpoints. Board precedes Chip because the chip
// is built on it.
struct UsbFixture : ::testing::Test {
    Board board;
    Chip chip {board};
    UsbcModel& usbc = chip.Model<UsbcModel>();
    UsbHostModel& host = chip.Model<UsbHostModel>();

    void Advance(Time t) { chip.Events().AdvanceTo(chip.Now() + t); }
    std::uint8_t* Mem(std::uint32_t address) { return CpuMemoryAt(address, BusAccess::Write); }
    // Opens the interrupt path from the interrupt controller down to the causes, then clears
    // devCtl, which lets the host see the device. Endpoint masks are left alone, so a test
    // expecting endpoint interrupts sets them itself.
    void Connect()
    {
        hwp_sysIrq->maskSet = 1u << SYS_IRQ_LINE_USBC;
        hwp_usbc->ahbCfg = USBC_AHB_GLOBAL_IRQ;
        hwp_usbc->irqMask = USBC_IRQ_BUS_RESET | USBC_IRQ_ENUM_DONE | USBC_IRQ_OUT_EP | USBC_IRQ_IN_EP |
                            USBC_IRQ_SUSPEND | USBC_IRQ_EARLY_SUSPEND;
        hwp_usbc->devCtl = 0;
    }
    // Size and address go in before ctl, because the enabling write can deliver a waiting SETUP
    // packet at once. The size word's top field allows three such packets, which is why the test
    // reads 2 after the first.
    void ArmSetup()
    {
        hwp_usbc->outEp[0].size = 0x60080008u;
        hwp_usbc->outEp[0].dmaAddr = kSetupBuf & HX_PHYSICAL_MASK;
        hwp_usbc->outEp[0].ctl = USBC_EP_CTL_ENABLE | USBC_EP_CTL_CLEAR_NAK;
    }
    // A byte count of 128 with 2 packets sends two full packets; 0 with 1 sends a single
    // zero-length packet. As with SETUP, the enabling ctl write must come last.
    void ArmIn(unsigned ep, std::uint32_t bytes, std::uint32_t packets)
    {
        hwp_usbc->inEp[ep].size = (packets << USBC_SIZE_PKT_SHIFT) | bytes;
        hwp_usbc->inEp[ep].dmaAddr = kInBuf & HX_PHYSICAL_MASK;
        hwp_usbc->inEp[ep].ctl = USBC_EP_CTL_ENABLE | USBC_EP_CTL_CLEAR_NAK | USBC_EP_CTL_ACTIVE | USBC_MPS;
    }
    bool Line() { return (chip.Model<IntcModel>().Cause() >> SYS_IRQ_LINE_USBC) & 1u; }
};

TEST_F(UsbFixture, HostResetsAfterThePullUpAndItsSetupWaitsForTheArmedEndpoint)
{
    host.Attach(UsbPeer::Host);
    Advance(Milliseconds(300));
    EXPECT_EQ(host.GetState(), UsbHostModel::State::Attached) << "controller out of reset is disconnected";

    // With the PHY off, Connect alone must not bring the host out of Attached, so both conditions
    // for the pull-up are tested separately.
    chip.Model<IspiModel>().SetRegister(1, 4, 1);   // the PHY off: no pull-up either
    Connect();
    Advance(Milliseconds(300));
    EXPECT_EQ(host.GetState(), UsbHostModel::State::Attached);

    chip.Model<IspiModel>().SetRegister(1, 4, 0xFE1E);
    Advance(Milliseconds(115));
    EXPECT_TRUE(hwp_usbc->irqStatus & USBC_IRQ_BUS_RESET);
    // Status bits are cleared by writing them as one. Both bus causes must be acknowledged before
    // the line check below can expect a low line.
    hwp_usbc->irqStatus = USBC_IRQ_BUS_RESET;
    Advance(Milliseconds(10));
    EXPECT_TRUE(hwp_usbc->irqStatus & USBC_IRQ_ENUM_DONE);
    hwp_usbc->irqStatus = USBC_IRQ_ENUM_DONE;
    EXPECT_FALSE(Line());

    // The host's first GET_DESCRIPTOR sits in the FIFO until endpoint 0 OUT is armed.
    Advance(Milliseconds(20));
    EXPECT_EQ(hwp_usbc->epIrq, 0u);
    // An endpoint event passes three masks: the endpoint cause here, the endpoint's bit in
    // epIrqMask (bit 0 for IN 0, bit 16 for OUT 0), and the OUT_EP or IN_EP bit set by Connect.
    hwp_usbc->outEpMask = USBC_EP_IRQ_DONE | USBC_EP_IRQ_SETUP;
    hwp_usbc->epIrqMask = 0x00010001u;
    ArmSetup();
    // GET_DESCRIPTOR for the device descriptor: direction IN, request 6, value 0x0100, index 0 and
    // a little-endian length of 64.
    const std::uint8_t expected[8] = {0x80, 6, 0, 1, 0, 0, 64, 0};
    EXPECT_EQ(std::memcmp(Mem(kSetupBuf), expected, 8), 0);
    EXPECT_EQ(hwp_usbc->outEp[0].irq & USBC_EP_IRQ_SETUP, USBC_EP_IRQ_SETUP);
    EXPECT_EQ(hwp_usbc->epIrq, 0x10000u);
    EXPECT_TRUE(hwp_usbc->irqStatus & USBC_IRQ_OUT_EP);
    EXPECT_TRUE(Line());
    EXPECT_EQ(hwp_usbc->outEp[0].size >> USBC_SIZE_SETUP_SHIFT, 2u);
    // Clearing the endpoint's own cause is enough to drop the line; the OUT_EP summary needs no
    // separate acknowledgement.
    hwp_usbc->outEp[0].irq = USBC_EP_IRQ_SETUP;
    EXPECT_FALSE(Line());

    // A stalled data stage fails the enumeration.
    hwp_usbc->inEp[0].ctl = USBC_EP_CTL_STALL;
    Advance(Milliseconds(1));
    EXPECT_EQ(host.GetState(), UsbHostModel::State::Failed);
}

// Bulk IN: a transfer of whole packets needs a zero-length packet (or the full length) to end on
// the host; a refused endpoint is retried once the device arms it.
TEST_F(UsbFixture, BulkInEndsOnAShortPacketAndTheCaptureCarriesEveryTransfer)
{
    const std::string pcap = ::testing::TempDir() + "usb_model_test.pcap";
    // Capture starts before Attach so that the enumeration's first request is recorded too.
    ASSERT_TRUE(host.Capture(pcap));
    host.Attach(UsbPeer::Host);
    Connect();
    Advance(Milliseconds(130));
    ASSERT_EQ(host.GetState(), UsbHostModel::State::Enumerating);

    for (unsigned i = 0; i < 128; ++i) { Mem(kInBuf)[i] = static_cast<std::uint8_t>(i); }
    UsbTransferResult got;
    bool done = false;
    host.BulkIn(1, 512, [&](const UsbTransferResult& r) {
        got = r;
        done = true;
    });
    Advance(Milliseconds(5));
    EXPECT_FALSE(done) << "an endpoint not armed NAKs";
    hwp_usbc->inEpMask = USBC_EP_IRQ_DONE;
    hwp_usbc->epIrqMask = 0x2;
    ArmIn(1, 128, 2);
    Advance(Milliseconds(1));
    EXPECT_FALSE(done) << "two full packets do not end a 512-byte read";
    EXPECT_EQ(hwp_usbc->inEp[1].irq, USBC_EP_IRQ_DONE);
    EXPECT_TRUE(Line());
    hwp_usbc->inEp[1].irq = USBC_EP_IRQ_DONE;
    // 128 bytes is short of the 512 requested and a whole number of packets, so only this empty
    // packet tells the host that the data has ended.
    ArmIn(1, 0, 1);
    Advance(Milliseconds(1));
    ASSERT_TRUE(done);
    EXPECT_EQ(got.status, 0);
    ASSERT_EQ(got.data.size(), 128u);
    EXPECT_EQ(got.data[127], 127);

    hwp_usbc->outEp[2].ctl = USBC_EP_CTL_STALL;
    host.BulkOut(2, std::vector<std::uint8_t>(31, 0x55), [&](const UsbTransferResult& r) { got = r; });
    Advance(Milliseconds(1));
    EXPECT_EQ(got.status, UsbTransferResult::kStalled);
    host.Detach();

    // Error output is merged in because popen succeeds even when the shell cannot find tshark; the
    // message then appears in the failed expectations.
    const std::string cmd = "tshark -r " + pcap + " -T fields -e usb.urb_type -e usb.endpoint_address "
                            "-e usb.data_len -e usb.urb_status 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) { out += buf; }
    pclose(p);
    // The enumeration's first request was never answered (the device was not armed): cancelled.
    EXPECT_NE(out.find("'C'\t0x80\t0\t-108"), std::string::npos) << out;
    // In these rows S is a submission and C a completion; bit 7 of the address marks IN. Status
    // -115 is a request in progress, -32 a stall.
    EXPECT_NE(out.find("'C'\t0x81\t128\t0"), std::string::npos) << out;
    EXPECT_NE(out.find("'S'\t0x02\t31\t-115"), std::string::npos) << out;
    EXPECT_NE(out.find("'C'\t0x02\t0\t-32"), std::string::npos) << out;
}

TEST_F(UsbFixture, AChargerResetsTheBusThenLeavesItIdle)
{
    host.Attach(UsbPeer::Charger);
    Connect();
    Advance(Milliseconds(140));
    const std::uint32_t causes = USBC_IRQ_BUS_RESET | USBC_IRQ_EARLY_SUSPEND | USBC_IRQ_SUSPEND;
    // ENUM_DONE is in the mask but not in the expected value, so this also proves that no
    // enumeration followed the reset. Nothing was acknowledged, so all three causes are still
    // visible together.
    EXPECT_EQ(hwp_usbc->irqStatus & (causes | USBC_IRQ_ENUM_DONE), causes);
    // Endpoint 0 is armed so that the silence afterwards cannot be put down to a request waiting
    // for the device.
    ArmSetup();
    Advance(Seconds(1));
    EXPECT_EQ(hwp_usbc->outEp[0].irq, 0u) << "a charger sends no request";
    EXPECT_EQ(host.Enumerations(), 0u);
}

}  // namespace
}  // namespace sim
