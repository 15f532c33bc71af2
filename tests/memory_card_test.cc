// The module from reset with a memory card in its slot: bring-up opens the card and mounts its
// volume at "/t", and leaves it as fsck.fat expects it; an empty slot stops nothing. (One start
// per test: a second start in one process is not supported.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host_commands.h"
#include "sim/models/sd_card.h"
#include "system_boot.h"

namespace {

constexpr std::uint8_t kSdkModule = 17;

int Shell(const std::string& command)
{
    const int status = std::system((command + " > /dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TraceOfBoot(sim::SdCard* card)
{
    EXPECT_TRUE(system_test::FreshFlash());
    sim::Board board;
    board.sdCard = card;
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(3), {},
                                                                   {trace::SetTraceLevel(kSdkModule, 0xFFFF)});   // the SDK's start lines
    EXPECT_EQ(run.report.last.reason, sim::StopReason::TimeLimit) << run.report.last.message;
    return run.Text();
}

}  // namespace

TEST(WholeSystem, AMemoryCardInTheSlotIsMountedAtTheStart)
{
    // A folder of this run's own: two runs of the suites on one machine never share the card.
    std::string folder = ::testing::TempDir() + "hx41_card_XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr) << folder;
    const std::string image = folder + "/whole_system_card.img";
    ASSERT_EQ(Shell("truncate -s 16M '" + image + "' && mkfs.fat -F 16 '" + image + "'"), 0);
    std::string error;
    std::unique_ptr<sim::SdCard> card = sim::SdCard::Open(image, sim::SdCardKind::SdV2, error);
    ASSERT_NE(card, nullptr) << error;
    (void)TraceOfBoot(card.get());
    // Identified, selected, and its volume read: the boot sector, the FAT and the root directory.
    unsigned identified = 0, reads = 0;
    for (const auto& c : card->Log()) {
        identified += c.index == 2;
        reads += c.index == 17 || c.index == 18;
    }
    EXPECT_GE(identified, 1u);
    EXPECT_GE(reads, 3u);
    EXPECT_EQ(card->GetState(), sim::SdCard::State::Transfer);
    EXPECT_EQ(Shell("fsck.fat -n '" + image + "'"), 0);
    card.reset();
    std::remove(image.c_str());
    ::rmdir(folder.c_str());
}

TEST(WholeSystem, AnEmptySlotLeavesTheStartGoingOn)
{
    (void)TraceOfBoot(nullptr);    // the run lasts its whole time
}
