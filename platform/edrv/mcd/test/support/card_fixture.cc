/*
 * Builds the simulated board, chip and card that each card test runs on, and takes them down
 * again. The constructor connects the supply switch, makes a private folder and opens the IFC; a
 * test then inserts a card over an image file made by shell tools and runs driver code on the
 * chip. The board holds only a plain pointer to the card, which the fixture owns, so the order of
 * teardown matters.
 */
#include "card_fixture.h"
#include "card_supply.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "hal_ifc.h"
#include "mcd_m.h"
#include "pmd_m.h"
#include "sim/models/pmu_model.h"

TGT_MCD_CONFIG_T CardTest::slotConfig {};

// The memory clock's control, which a transfer from PSRAM asks for: nothing to change here.
extern "C" BOOL hal_SysRequestDdrHighFreq(BOOL) { return FALSE; }

extern "C" const TGT_MCD_CONFIG_T* tgt_GetMcdConfig(void) { return &CardTest::slotConfig; }

CardTest::CardTest() : chip(board)
{
    // The slot description is static and outlives a test, so each test resets it to a slot without
    // a detect pin.
    slotConfig = TGT_MCD_CONFIG_T{{0, HAL_GPIO_TYPE_NONE}, FALSE, FALSE};
    card_test::UseCardSupplyOf(&chip.Model<sim::PmuModel>());
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterised tests contain slashes, which would otherwise name folders that do not
    // exist.
    for (char& c : name) { if (c == '/') { c = '_'; } }
    // A folder of this test's own: two runs of the suites on one machine never share a card.
    std::string folder = ::testing::TempDir() + "hx41_card_XXXXXX";
    // mkdtemp replaces the X characters in place, so folder holds the real path afterwards.
    if (::mkdtemp(folder.data()) == nullptr) {
        ADD_FAILURE() << "no folder for the card image under " << ::testing::TempDir();
    } else {
        folder_ = folder;
        image_ = folder_ + "/" + name + ".img";
    }
    (void)chip.Run([] { hal_IfcOpen(); }, sim::Seconds(1));
}

CardTest::~CardTest()
{
    // The driver's state is the program's: it starts closed for the next test's card.
    (void)chip.Run([] { (void)mcd_Close(MCD_CARD_ID_0); }, sim::Seconds(1));
    // The board lets go of the card before it is destroyed.
    board.sdCard = nullptr;
    card_.reset();
    if (!folder_.empty()) {
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, which a
        // destructor must not do.
        std::filesystem::remove_all(folder_, ignored);
    }
    card_test::UseCardSupplyOf(nullptr);
}

void CardTest::InsertImage(sim::SdCardKind kind)
{
    std::string error;
    card_ = sim::SdCard::Open(image_, kind, error);
    ASSERT_NE(card_, nullptr) << error;
    board.sdCard = card_.get();
}

void CardTest::InsertBlankCard(sim::SdCardKind kind, std::uint64_t bytes)
{
    ::unlink(image_.c_str());
    // The old image was unlinked first, so truncate makes a new file that reads as zeros instead
    // of resizing one with data in it.
    ASSERT_EQ(Tool("truncate -s " + std::to_string(bytes) + " IMG"), 0);
    InsertImage(kind);
}

void CardTest::InsertFatCard(sim::SdCardKind kind, std::uint64_t bytes, const std::string& options)
{
    ::unlink(image_.c_str());
    ASSERT_EQ(Tool("truncate -s " + std::to_string(bytes) + " IMG && mkfs.fat " + options + " IMG"), 0);
    InsertImage(kind);
}

int CardTest::Tool(const std::string& command, std::string* output) const
{
    std::string line;
    for (std::size_t i = 0; i < command.size(); ++i) {
        // Each IMG becomes the quoted image path; i += 2 and the loop's own step skip its three
        // letters.
        if (command.compare(i, 3, "IMG") == 0) { line += "'" + image_ + "'"; i += 2; } else { line += command[i]; }
    }
    FILE* p = ::popen((line + " 2>&1").c_str(), "r");
    if (p == nullptr) { return -1; }
    char buf[512];
    std::string text;
    // Reads to the end before pclose, so a tool with much output is not left blocked on a full
    // pipe.
    while (std::fgets(buf, sizeof buf, p) != nullptr) { text += buf; }
    const int status = ::pclose(p);
    if (output != nullptr) { *output = text; }
    // A tool ended by a signal has no exit status and gives -1, as a failed popen does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sim::RunResult CardTest::Run(std::function<void()> body, sim::Time limit) { return chip.Run(std::move(body), limit); }
