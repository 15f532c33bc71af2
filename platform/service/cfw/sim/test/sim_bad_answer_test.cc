// Answers no card should give, in seeded loops: status words, FCPs, EF DIR and PBR records,
// directory answers with random octets and lengths past their end. Whatever the start-up, the
// PIN entry and the stages make of them, each ends and the next SIM request is served.
#include <gtest/gtest.h>

#include <random>

#include "cfw_events.h"
#include "sim_script.h"

namespace {

using namespace sim_test;

class SimBadAnswerTest : public cfw_test::CfwTest {};

TEST_F(SimBadAnswerTest, GarbageFromTheCardNeverStopsTheSimService)
{
    constexpr unsigned kSeeds = 60;
    Run([&] {
        ScriptedCard first = GsmCard();
        cfw_test::PowerOn();
        ListenAsShell();
        first.Drive();
        for (unsigned seed = 1; seed <= kSeeds; ++seed) {
            std::mt19937 rng(seed);
            ScriptedCard card = seed % 2 != 0 ? UsimCard(seed % 4 == 1) : GsmCard(seed % 4 == 2);
            card.corrupt = [&rng](UINT32 id, Bytes& body) {
                if (rng() % 3 != 0) { return; }
                const size_t first = id == API_SIM_RESET_CNF ? 1 : 0;   // the reset's result octet stays
                for (size_t i = first; i < body.size(); ++i) {
                    if (i < 2 + first || rng() % 4 == 0) { body[i] = static_cast<UINT8>(rng()); }
                }
            };
            card.Boot();
            UINT8 pin[] = {'1', '2', '3', '4'};
            (void)CFW_SimEnterAuthenticationEX(pin, 4, nullptr, 0, 0, 0x26, CFW_SIM_0);
            card.Drive();
            (void)CFW_SimInitStage1(CFW_SIM_0);
            card.Drive();
            (void)CFW_SimInitStage3(CFW_SIM_0);
            card.Drive();
            (void)CFW_SimGetPrefOperatorList(0x27, CFW_SIM_0);
            card.Drive();
            for (const COS_EVENT& ev : AppEvents(EV_CFW_SIM_GET_PREF_OPERATOR_LIST_RSP)) {
                if (((ev.nParam3 >> 8) & 0xFF) == 0 && ev.nParam1 != 0) { (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ev.nParam1))); }
            }
            // The card behaves again: the next request is served.
            card.corrupt = nullptr;
            cfw_test::App().clear();
            ASSERT_EQ(CFW_SimGetProviderId(0x28, CFW_SIM_0), ERR_SUCCESS);
            card.Drive();
            const auto got = AppEvents(EV_CFW_SIM_GET_PROVIDER_ID_RSP);
            ASSERT_EQ(got.size(), 1u) << "seed " << seed;
            if (((got[0].nParam3 >> 8) & 0xFF) == 0) { (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(got[0].nParam1))); }
        }
    });
}

}  // namespace
