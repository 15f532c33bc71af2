// Bad input from the stack never stops the framework or reads outside a message: seeded random
// PCOs, QoS values, results, modifications, offers and downlink bodies of every length, at an
// active context and at one being activated.
#include <random>

#include "gprs_internal.h"
#include "gprs_test_support.h"

namespace {

using namespace cfw_test;
using namespace gprs_test;
using GprsBadInputTest = CfwTest;

Bytes Random(std::mt19937& rng, size_t maxLength)
{
    Bytes b(rng() % (maxLength + 1));
    for (auto& o : b) { o = static_cast<UINT8>(rng()); }
    return b;
}

TEST(GprsBadInput, RandomPcosAndQosReadInsideTheirLengths)
{
    std::mt19937 rng(20261214);
    for (int i = 0; i < 20000; ++i) {
        Bytes pco = Random(rng, 260);
        if (!pco.empty() && (rng() & 1)) { pco[0] = 0x80; }
        if (pco.size() > 3 && (rng() & 1)) { pco[1] = 0x80, pco[2] = 0x21; }
        UINT32 pair[2] = {0, 0};
        gprs::ReadDnsServers(pco.data(), static_cast<UINT32>(pco.size()), pair);
        Bytes qos = Random(rng, 20);
        CFW_GPRS_QOS q{};
        (void)CFW_GprsApi2Qos(&q, qos.data(), static_cast<UINT8>(qos.size()));
        EXPECT_LT(q.nMean, 32);
    }
}

TEST_F(GprsBadInputTest, RandomStackMessagesLeaveTheFrameworkRunning)
{
    const UINT32 ids[] = {kSmIndexInd, kActivateCnf, kActivateRej, kActivateInd, kModifyInd,
                          kDeactivateInd, kDeactivateCnf, kPsDataInd};
    Run([&] {
        StartPacketService();
        std::mt19937 rng(54);
        for (int round = 0; round < 3; ++round) {
            Activate(1, CFW_SIM_0, 0x08);
            ASSERT_EQ(CFW_GprsAct(1, 2, 0x30, CFW_SIM_0), ERR_SUCCESS);   // left activating
            for (int i = 0; i < 300; ++i) {
                Bytes body = Random(rng, 400);
                // Aim most at the contexts: their transaction or NSAPI first.
                if (!body.empty() && (rng() % 4 != 0)) { body[0] = (rng() & 1) ? 0x08 : 5; }
                FromStack(ids[rng() % std::size(ids)], CFW_SIM_0, body);
            }
            // Whatever is left ends here.
            (void)CFW_GprsAct(0, 1, 0x31, CFW_SIM_0);
            FromStack(kDeactivateCnf, CFW_SIM_0, {0x08});
            FromStack(kDeactivateInd, CFW_SIM_0, {0x00, 0x24});
        }
    });
}

}  // namespace
