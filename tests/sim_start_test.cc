// The SIM start on the module booted from reset: the framework's power-on resets the card in
// slot 0 through the stack interface task and the "Sim" task; the card answers and reports its
// PIN state, as the power-on shell hears it (the file stages are the shell's to start).
#include <gtest/gtest.h>

#include <string>

#include "system_boot.h"

namespace {

sim::SimCardDescription DefaultCard()
{
    sim::SimCardDescription d;
    std::string error;
    EXPECT_TRUE(sim::ParseSimCardDescription(sim::DefaultSimCardJson(), d, error)) << error;
    return d;
}

system_test::ReaderRun BootWith(const sim::SimCardDescription* card)
{
    EXPECT_TRUE(system_test::FreshFlash());
    sim::Board board;
    std::vector<std::pair<unsigned, sim::SimCardDescription>> cards;
    if (card != nullptr) { cards.emplace_back(0u, *card); }
    return system_test::BootWithReader(board, sim::Seconds(8), {}, {}, card != nullptr ? &cards : nullptr);
}

TEST(WholeSystem, TheDefaultCardInSlot0IsResetAndAsksForItsPin)
{
    const sim::SimCardDescription card = DefaultCard();
    const system_test::ReaderRun run = BootWith(&card);
    EXPECT_TRUE(run.Has("CFW SIM 0: status 21, 0x0, type 1")) << run.Text();
    EXPECT_TRUE(run.Has("CFW SIM 0: status 2, 0xa3a3, type 1"));
}

TEST(WholeSystem, ACardWithoutPinNeedsNone)
{
    sim::SimCardDescription card = DefaultCard();
    card.chv1.enabled = false;
    const system_test::ReaderRun run = BootWith(&card);
    EXPECT_TRUE(run.Has("CFW SIM 0: status 20, 0xa3a3, type 2")) << run.Text();
}

}  // namespace
