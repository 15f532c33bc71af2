// IP packets of active contexts: the uplink to SNDCP's queue, held while the stack reports
// congestion (through the network service's procedure), released in order when it ends (the glue
// of the image answers the release event);
// the downlink to the glue. UART 1 is closed here: the flow control must leave its RTS alone
// rather than stop the system.
#include <cstring>

#include "gprs_app_steps.h"
#include "gprs_internal.h"
#include "gprs_test_support.h"
#include "hal_uart.h"
#include "sim/models/uart_model.h"

namespace {

using namespace cfw_test;
using namespace gprs_test;
using GprsTransferTest = CfwTest;

constexpr UINT32 kSysCtrInd = 0x000A0A80u;

// The stack's flow control, which the network service's procedure hands to this service.
void Flow(CFW_SIM_ID sim, UINT8 status) { FromStack(kSysCtrInd, sim, {status}); }

Bytes Payload(const Bytes& buffer) { return Bytes(buffer.begin() + 3, buffer.end()); }

TEST_F(GprsTransferTest, HeldPacketsGoOutInOrderWhenTheUplinkIsReleased)
{
    std::vector<Bytes> before, during, after;
    std::vector<Bytes> packets;
    Run([&] {
        StartPacketService();
        const UINT8 queue = CreateSndcpQueue(CFW_SIM_0);
        Activate(1, CFW_SIM_0, 0x08);
        packets = {Packet(20, 1), Packet(30, 2), Packet(40, 3), Packet(50, 4)};
        EXPECT_EQ(Send(1, CFW_SIM_0, packets[0]), ERR_SUCCESS);
        before = TakeQueued(queue);
        Flow(CFW_SIM_0, 1);
        for (int i = 1; i < 4; ++i) { EXPECT_EQ(Send(1, CFW_SIM_0, packets[i]), ERR_SUCCESS); }
        during = TakeQueued(queue);
        EXPECT_EQ(gprs::HeldCount(), 3);
        Flow(CFW_SIM_0, 2);   // 5023 to the glue, which sends the held packets
        after = TakeQueued(queue);
        EXPECT_EQ(gprs::HeldCount(), 0);
        EXPECT_EQ(gprs::g.upSum[0], 140);
        EndContext(CFW_SIM_0, 0x08);
    });
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], Payload(packets[0]));
    EXPECT_TRUE(during.empty());
    ASSERT_EQ(after.size(), 3u);
    for (int i = 0; i < 3; ++i) { EXPECT_EQ(after[i], Payload(packets[i + 1])) << i; }
    const auto release = AppEvents(EV_CFW_GPRS_CTRL_RELEASE_IND);
    ASSERT_EQ(release.size(), 1u) << "the glue passes it on";
    EXPECT_EQ(release[0].nParam1, 2u);
    EXPECT_EQ(release[0].nParam2, 0u);
}

// With UART 1 open, the stack's congestion lowers the port's RTS, as the peer on the line sees
// it, so that the host stops sending IP over the serial link; the release raises it again.
TEST_F(GprsTransferTest, CongestionLowersUart1sRtsOnTheLineAndTheReleaseRaisesIt)
{
    std::vector<bool> rts;
    Run([&] {
        gprs_app::OpenUart1WithRts();
        auto line = [&] { rts.push_back(chip.Model<sim::UartModels>().Port(1).Rts()); };
        line();
        StartPacketService();
        Activate(1, CFW_SIM_0, 0x08);
        Flow(CFW_SIM_0, 1);
        line();
        Flow(CFW_SIM_0, 2);
        line();
        EndContext(CFW_SIM_0, 0x08);
        hal_UartClose(HAL_UART_1);
    });
    EXPECT_EQ(rts, (std::vector<bool>{true, false, true}));
}

TEST_F(GprsTransferTest, TheFiftySecondHeldPacketIsDroppedCountedAndStillAccepted)
{
    Run([] {
        StartPacketService();
        Activate(1, CFW_SIM_0, 0x08);
        Flow(CFW_SIM_0, 1);
        Bytes p = Packet(10, 0);
        for (int i = 0; i < 52; ++i) { EXPECT_EQ(Send(1, CFW_SIM_0, p), ERR_SUCCESS); }
        EXPECT_EQ(gprs::HeldCount(), 51);
        EXPECT_EQ(gprs::DroppedCount(), 1u);
        Bytes p2 = Packet(10, 0);
        EXPECT_EQ(Send(2, CFW_SIM_0, p2), ERR_CME_OPERATION_NOT_ALLOWED) << "CID 2 is not active";
        EXPECT_EQ(CFW_GprsSendData(1, nullptr, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EndContext(CFW_SIM_0, 0x08);
    });
}

TEST_F(GprsTransferTest, AReleasePassesOverTheOtherSimsPacketsAndStopsAtANewCongestion)
{
    std::vector<Bytes> sim0, sim1;
    Run([&] {
        StartPacketService();
        const UINT8 q0 = CreateSndcpQueue(CFW_SIM_0);
        const UINT8 q1 = CreateSndcpQueue(CFW_SIM_1);
        Activate(1, CFW_SIM_0, 0x08);
        Activate(1, CFW_SIM_1, 0x08);
        Flow(CFW_SIM_0, 1);
        Flow(CFW_SIM_1, 1);
        Bytes a = Packet(10, 0xA0), b = Packet(11, 0xB0), c = Packet(12, 0xC0);
        ASSERT_EQ(Send(1, CFW_SIM_1, a), ERR_SUCCESS);
        ASSERT_EQ(Send(1, CFW_SIM_0, b), ERR_SUCCESS);
        ASSERT_EQ(Send(1, CFW_SIM_0, c), ERR_SUCCESS);
        // SIM 0's release behind SIM 1's packet.
        gprs::g.flowCtrl[0] = CFW_GPRS_FLOW_RELEASED;
        InCfw([] { EXPECT_EQ(do_send_stored_packet(1, CFW_SIM_0), ERR_SUCCESS); });
        sim0 = TakeQueued(q0);
        EXPECT_EQ(gprs::HeldCount(), 1);
        // SIM 1 congested again: its release sends nothing and keeps the packet first.
        InCfw([] { EXPECT_EQ(do_send_stored_packet(1, CFW_SIM_1), ERR_SUCCESS); });
        EXPECT_EQ(gprs::HeldCount(), 1);
        // A status that is neither stop nor go holds new packets but lets a release run.
        Flow(CFW_SIM_1, 3);
        InCfw([] { EXPECT_EQ(do_send_stored_packet(1, CFW_SIM_1), ERR_SUCCESS); });
        EXPECT_EQ(gprs::HeldCount(), 1) << "held again at the end: one pass, no loop";
        sim1 = TakeQueued(q1);
        EndContext(CFW_SIM_0, 0x08);
        EndContext(CFW_SIM_1, 0x08);
    });
    ASSERT_EQ(sim0.size(), 2u);
    EXPECT_EQ(sim0[0][0], 0xB0);
    EXPECT_EQ(sim0[1][0], 0xC0);
    EXPECT_TRUE(sim1.empty());
}

TEST_F(GprsTransferTest, ADownlinkPacketReachesTheGlueAndItsWindowMustLieInsideTheMessage)
{
    Run([] {
        StartPacketService();
        Activate(1, CFW_SIM_0, 0x08);
        struct Case {
            UINT16 dataLen;
            UINT8 offset;
            size_t area;   // data area octets the message carries
            bool delivered;
        };
        for (const Case& c : {Case{60, 20, 60, true}, Case{20, 60, 60, false}, Case{200, 20, 60, false},
                              Case{20, 20, 20, true}}) {
            Bytes body(20 + c.area, 0);
            body[0] = 5;   // NSAPI of CID 1
            std::memcpy(&body[16], &c.dataLen, 2);
            body[18] = c.offset;
            for (size_t i = 0; i < c.area; ++i) { body[20 + i] = static_cast<UINT8>(i); }
            const size_t before = App().size();
            FromStack(kPsDataInd, CFW_SIM_0, body);
            EXPECT_EQ(App().size(), before) << "5022 is the glue's: " << c.dataLen << "/" << int(c.offset);
        }
        EXPECT_EQ(gprs::g.downSum[0], 40) << "the 40-octet packet and the empty one counted, the bad ones not";
        EndContext(CFW_SIM_0, 0x08);
    });
}

}  // namespace
