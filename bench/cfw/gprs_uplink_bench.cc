// The packet-data service's uplink: guest instructions from CFW_GprsSendData to SNDCP's queue
// per 1400-byte packet, and for a release of 51 held packets, in "CFW" on the simulated chip
// with an active context (the framework's start and the activation are in both runs and cancel
// out; the packets' removal from the queue is counted with them).
//
// `gprs_uplink_bench send N` sends N packets, `gprs_uplink_bench release N` holds and releases
// 51 packets N times; run alone it runs both under the instruction counter.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gprs_internal.h"
#include "gprs_test_support.h"
#include "insn_count.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

std::string g_mode;
long g_rounds = 0;

void Drain(UINT8 queue)
{
    while (void* block = sxr_QueueRmvFirst(queue)) { _sxr_HFree(&block); }
}

class GprsUplinkBench : public cfw_test::CfwTest {};

TEST_F(GprsUplinkBench, Run)
{
    Run([] {
        gprs_test::StartPacketService();
        const UINT8 queue = gprs_test::CreateSndcpQueue(CFW_SIM_0);
        gprs_test::Activate(1, CFW_SIM_0, 0x08);
        gprs_test::InCfw([queue] {
            gprs_test::Bytes packet = gprs_test::Packet(1400, 7);
            for (long r = 0; r < g_rounds; ++r) {
                if (g_mode == "send") {
                    (void)gprs_test::Send(1, CFW_SIM_0, packet);
                    Drain(queue);
                    continue;
                }
                gprs::g.flowCtrl[0] = CFW_GPRS_FLOW_STOPPED;
                for (UINT32 i = 0; i < CFW_GPRS_HELD_MAX; ++i) { (void)gprs_test::Send(1, CFW_SIM_0, packet); }
                gprs::g.flowCtrl[0] = CFW_GPRS_FLOW_RELEASED;
                (void)do_send_stored_packet(1, CFW_SIM_0);
                Drain(queue);
            }
        });
        gprs_test::EndContext(CFW_SIM_0, 0x08);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(brief) = true;
    if (argc == 3) {
        g_mode = argv[1];
        g_rounds = std::strtol(argv[2], nullptr, 10);
        return RUN_ALL_TESTS();
    }
    constexpr long kPackets = 200, kReleases = 10;
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {"send", std::to_string(kPackets)},
                                                                       {"send", "0"}, kPackets),
                                  "1400-byte packet sent");
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {"release", std::to_string(kReleases)}, {"release", "0"}, kReleases),
        "51 packets held and released");
    return 0;
}
