// The module from reset with a memory card in its slot: bring-up opens the card and mounts its
// volume at "/t", and leaves it as fsck.fat expects it; an empty slot stops nothing; a restart
// mounts it again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flash_image.h"
#include "host_commands.h"
#include "sim/models/sd_card.h"
#include "sys_ctrl.h"
#include "system_boot.h"

namespace {

constexpr std::uint8_t kSdkModule = 17;

int Shell(const std::string& command)
{
    const int status = std::system((command + " > /dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TraceOfStart(sim::Board& board, sim::Time duration, const std::vector<sim::runner::Action>& world = {},
                         std::vector<std::pair<unsigned, sim::SimCardDescription>>* cards = nullptr)
{
    const system_test::ReaderRun run = system_test::BootWithReader(board, duration, world,
                                                                   {trace::SetTraceLevel(kSdkModule, 0xFFFF)},   // the SDK's start lines
                                                                   cards);
    EXPECT_EQ(run.report.last.reason, sim::StopReason::TimeLimit) << run.report.last.message;
    return run.Text();
}

std::string TraceOfBoot(sim::SdCard* card, sim::Time duration = sim::Seconds(3),
                        const std::vector<sim::runner::Action>& world = {})
{
    EXPECT_TRUE(system_test::FreshFlash());
    sim::Board board;
    board.sdCard = card;
    return TraceOfStart(board, duration, world);
}

// A card image of this run's own, formatted FAT16: two runs of the suites on one machine never
// share the card. Removed with the fixture.
class CardImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = ::testing::TempDir() + "hx41_card_XXXXXX";
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr) << folder_;
        image_ = folder_ + "/whole_system_card.img";
        ASSERT_EQ(Shell("truncate -s 16M '" + image_ + "' && mkfs.fat -F 16 '" + image_ + "'"), 0);
        std::string error;
        card_ = sim::SdCard::Open(image_, sim::SdCardKind::SdV2, error);
        ASSERT_NE(card_, nullptr) << error;
    }
    void TearDown() override
    {
        card_.reset();
        std::remove(image_.c_str());
        ::rmdir(folder_.c_str());
    }

    std::string folder_;
    std::string image_;
    std::unique_ptr<sim::SdCard> card_;
};

std::ptrdiff_t Count(const std::string& text, const std::string& what)
{
    std::ptrdiff_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) { ++n; }
    return n;
}

}  // namespace

using WholeSystemCard = CardImage;

TEST_F(WholeSystemCard, AMemoryCardInTheSlotIsMountedAtTheStart)
{
    (void)TraceOfBoot(card_.get());
    // Identified, selected, and its volume read: the boot sector, the FAT and the root directory.
    unsigned identified = 0, reads = 0;
    for (const auto& c : card_->Log()) {
        identified += c.index == 2;
        reads += c.index == 17 || c.index == 18;
    }
    EXPECT_GE(identified, 1u);
    EXPECT_GE(reads, 3u);
    EXPECT_EQ(card_->GetState(), sim::SdCard::State::Transfer);
    EXPECT_EQ(Shell("fsck.fat -n '" + image_ + "'"), 0);
}

// The card stays in its slot across restarts, which power it off: each new start opens it again
// (the drivers keep nothing of the previous start) and mounts its volume once more, however many
// restarts came before (a device number held from one start to the next ran out at the third).
TEST_F(WholeSystemCard, EveryRestartOpensAndMountsTheCardAgain)
{
    constexpr unsigned kStarts = 4;
    std::vector<sim::runner::Action> restarts;
    for (unsigned n = 1; n < kStarts; ++n) {
        sim::runner::Action restart;
        restart.at = sim::Seconds(3 * n);
        restart.apply = [done = false](sim::Chip& chip) mutable {
            if (!std::exchange(done, true)) { chip.Reset(SYS_CTRL_RESET_CAUSE_RESTART); }
        };
        restarts.push_back(std::move(restart));
    }
    const std::string text = TraceOfBoot(card_.get(), sim::Seconds(3 * kStarts), restarts);
    unsigned identified = 0;
    for (const auto& c : card_->Log()) { identified += c.index == 2; }
    EXPECT_EQ(identified, kStarts);   // once at each start
    EXPECT_GE(Count(text, "mount ret:0"), kStarts - 1) << text;   // the first start's may come before the trace is on
    EXPECT_EQ(Count(text, "mount ret:-"), 0) << text;
    EXPECT_EQ(Count(text, "tflash create fail"), 0) << text;
    EXPECT_EQ(card_->GetState(), sim::SdCard::State::Transfer);
    EXPECT_EQ(Shell("fsck.fat -n '" + image_ + "'"), 0);
}

// A process powers the module as often as it likes: each start after the first (a firmware
// package's restart, a watchdog's) is a run of its own that finds nothing of the one before in
// the firmware, only what the board keeps (flash, card, reset cause). Each reaches the
// application and mounts the card.
TEST_F(WholeSystemCard, EachStartInOneProcessReachesTheApplicationWithTheCardMounted)
{
    ASSERT_TRUE(system_test::FreshFlash());
    std::ifstream so(HX41_DEMO_SO, std::ios::binary);
    const std::vector<std::uint8_t> application {std::istreambuf_iterator<char>(so), {}};
    ASSERT_TRUE(flash_image::WriteUserImage(system_test::Flash(), application));
    std::vector<std::pair<unsigned, sim::SimCardDescription>> simCards(1);
    std::string error;
    ASSERT_TRUE(sim::ParseSimCardDescription(sim::DefaultSimCardJson(), simCards[0].second, error)) << error;
    constexpr std::uint32_t kStarts[] = {0, SYS_CTRL_RESET_CAUSE_RESTART, SYS_CTRL_RESET_CAUSE_WATCHDOG};
    unsigned identifiedBefore = 0;
    for (std::uint32_t cause : kStarts) {
        sim::Board board;
        board.sdCard = card_.get();
        board.resetCause = cause;
        const std::string text = TraceOfStart(board, sim::Seconds(20), {}, &simCards);
        EXPECT_EQ(Count(text, "demo: main task started"), 1) << "reset cause " << cause << "\n" << text;
        EXPECT_EQ(Count(text, "not allocated"), 0) << text;
        EXPECT_EQ(Count(text, "mount ret:-"), 0) << text;
        unsigned identified = 0;
        for (const auto& c : card_->Log()) { identified += c.index == 2; }
        EXPECT_EQ(identified, identifiedBefore + 1) << "reset cause " << cause;
        identifiedBefore = identified;
        EXPECT_EQ(card_->GetState(), sim::SdCard::State::Transfer) << "reset cause " << cause;
    }
    EXPECT_EQ(Shell("fsck.fat -n '" + image_ + "'"), 0);
}

TEST(WholeSystem, AnEmptySlotLeavesTheStartGoingOn)
{
    (void)TraceOfBoot(nullptr);    // the run lasts its whole time
}
