// The slot settings through the real power-management driver: its SIM switch (the analog
// baseband's level shifters) and its slot supplies (the power die's LDO settings) reach the SIM
// interface model over the internal SPI, so a card is switched to and powered as on the module.
#include "hal_fixture.h"
#include "pal_sim_reset.h"
#include "sim/models/serial_models.h"
#include "sim/models/sim_if_model.h"
#include "sim_irq_recorder.h"

namespace {

class PalSimPowerTest : public HalTest {
protected:
    PalSimPowerTest()
    {
        sim_irq::Reports().clear();
        chip.Model<sim::SimIfModel>().Insert(0, sim_irq::DefaultCard());
        chip.Model<sim::SimIfModel>().Insert(1, sim_irq::DefaultCard());
    }
};

TEST_F(PalSimPowerTest, TheRealPowerDriverSwitchesAndSuppliesTheSlots)
{
    struct Seen {
        bool atr;
        std::uint32_t selected;
        sim::SimSupply supplies[2];
        std::uint16_t shifters;
    };
    std::vector<Seen> seen;
    const sim::RunResult r = Run([&] {
        pal_SimInit();
        sim_irq::ReportAll();
        for (UINT8 slot : {1, 0}) {
            const bool atr = pal_test::ResetCard(slot);
            const auto& model = chip.Model<sim::SimIfModel>();
            seen.push_back({atr, model.SelectedSlots(), {model.Supply(0), model.Supply(1)},
                            chip.Model<sim::IspiModel>().Register(1, 1)});
        }
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    ASSERT_EQ(seen.size(), 2u);
    // Slot 1 first: switched through the level shifters, supplied at 1.8 V, the other slot off.
    EXPECT_TRUE(seen[0].atr);
    EXPECT_EQ(seen[0].selected, 2u);
    EXPECT_EQ(seen[0].shifters, 0x4249);
    EXPECT_EQ(seen[0].supplies[1], sim::SimSupply::ClassC);
    EXPECT_EQ(seen[0].supplies[0], sim::SimSupply::Off);
    // Then slot 0 on its own.
    EXPECT_TRUE(seen[1].atr);
    EXPECT_EQ(seen[1].selected, 1u);
    EXPECT_EQ(seen[1].shifters, 0x0249);
    EXPECT_EQ(seen[1].supplies[0], sim::SimSupply::ClassC);
}

}  // namespace
