// The module with a user application: the flash downloader (the simulator's loader) places the
// sample application's shared object in the user area, the firmware boots from reset through
// bring-up, enters the application with the SDK interface table, and the application's prints
// reach the host as trace records. An image the firmware must not enter is refused and traced,
// and the module runs on without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app_start.h"
#include "boot_flash_layout.h"
#include "flash_image.h"
#include "scenario.h"
#include "sim/host_link.h"
#include "sxs_task_cfg.h"
#include "sys_ctrl.h"
#include "system_boot.h"
#include "user_image_loader.h"

namespace {

constexpr std::uint32_t kSdkAppMagic = 0x87654321;

std::vector<std::uint8_t> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using system_test::Flash;

template <typename T>
void Put(std::uint32_t offset, const T& value)
{
    std::memcpy(Flash().data() + offset, &value, sizeof value);
}

using Seen = system_test::ReaderRun;

// A fresh module: boot area written, everything else erased.
void FreshFlash() { ASSERT_TRUE(system_test::FreshFlash()); }

// Boots the module for `seconds` of simulated time with the trace reader plugged in from the start.
Seen Boot(double seconds, std::uint32_t resetCause = 0)
{
    sim::Board board;
    board.resetCause = resetCause;
    return system_test::BootWithReader(board, static_cast<sim::Time>(seconds * static_cast<double>(sim::kUnitsPerSecond)));
}

// An image whose header the test writes itself, as a downloader would, with the entry's code
// record naming a function of this program.
bool g_entered;
void TestEntry(const void*) { g_entered = true; }

void PlaceHeader(std::uint32_t magic, std::uint32_t entry, bool withCode)
{
    Put(flash_image::kUserImageOffset, magic);
    Put(flash_image::kUserImageOffset + 4, entry);
    if (withCode) {
        const auto host = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&TestEntry));
        Put(flash_image::kUserEntryOffset, BOOT_CODE_RECORD_T{BOOT_CODE_RECORD_MAGIC, BOOT_CODE_APP, host, 0});
    }
}

TEST(UserApplication, TheSampleApplicationStartsGetsThePowerOnAndRunsItsTaskAndTimer)
{
    FreshFlash();
    const std::vector<std::uint8_t> demo = ReadFile(HX41_DEMO_SO);
    ASSERT_FALSE(demo.empty()) << HX41_DEMO_SO;
    ASSERT_TRUE(flash_image::WriteUserImage(Flash(), demo));

    const Seen run = Boot(5);
    EXPECT_EQ(run.report.last.reason, sim::StopReason::TimeLimit) << run.report.last.message;   // the alarm round stays armed
    EXPECT_NE(run.report.application.find("application loaded"), std::string::npos) << run.report.application;
    // Bring-up made the file system at "/" on the erased region, then entered the application.
    EXPECT_TRUE(run.Has("BAL: flash block device not found, formatting the region"));
    // The FS_ API's root volume was formatted in the erased VDS partition and mounted.
    EXPECT_TRUE(run.Has("BAL: FS_Format VDS0 0"));
    EXPECT_TRUE(run.Has("BAL: FS_MountRoot 0"));
    EXPECT_TRUE(run.Has("Sdk_Init: entering the application at 0x88240010"));
    // The board has no card: the power-on shell's class-1 report reaches the application as
    // API_EVENT_ID_NO_SIMCARD (4), which the sample prints as an event it does not handle.
    const std::vector<std::string> expected = {"demo: main task started", "demo: power on, cause 1",
                                               "demo: UART1 echoes at 115200 baud", "demo: worker task running",
                                               "demo: event 4", "demo: timer tick 1", "demo: timer tick 2",
                                               "demo: timer tick 3"};
    std::vector<std::string> seen;
    for (const std::string& l : run.lines) {
        if (l.find("demo: ") != std::string::npos) { seen.push_back(l.substr(l.find("demo: "))); }
    }
    EXPECT_EQ(seen, expected);
}

// A restart (the update's, for one) starts the module afresh: the second start runs as the first
// did, from the drivers' kernel objects to the application's own counters (its third tick again).
TEST(UserApplication, TheSampleApplicationStartsAfreshAfterARestart)
{
    FreshFlash();
    ASSERT_TRUE(flash_image::WriteUserImage(Flash(), ReadFile(HX41_DEMO_SO)));
    sim::runner::Action restart;
    restart.at = sim::Seconds(5);
    // Once: the runner applies the world's past actions again to every chip it powers.
    restart.apply = [done = false](sim::Chip& chip) mutable {
        if (!std::exchange(done, true)) { chip.Reset(SYS_CTRL_RESET_CAUSE_RESTART); }
    };
    sim::Board board;
    const Seen run = system_test::BootWithReader(board, sim::Seconds(10), {restart});
    EXPECT_EQ(run.report.restarts, 1u);
    EXPECT_EQ(run.report.last.reason, sim::StopReason::TimeLimit) << run.report.last.message;
    EXPECT_EQ(run.Count("demo: main task started"), 2) << run.Text();
    EXPECT_EQ(run.Count("demo: timer tick 3"), 2);
}

// A PC on the module's UART1: what it sends, the sample application sends back.
TEST(UserApplication, TheSampleApplicationEchoesWhatItReceivesOnUart1)
{
    FreshFlash();
    ASSERT_TRUE(flash_image::WriteUserImage(Flash(), ReadFile(HX41_DEMO_SO)));
    sim::Board board;
    sim::ByteQueueLink pc;
    board.uarts[0].link = &pc;
    const std::string text = "Hello, module! The quick brown fox jumps over the lazy dog.\r\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    pc.Send(bytes);   // it waits on the line until the application opens the port
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(2));
    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    EXPECT_EQ(pc.Received(), bytes);
}

// Each case boots its own module from a fresh flash.
struct RefusedImage {
    const char* what;
    std::uint32_t magic;
    std::uint32_t entry;
    bool withCode;
    const char* trace;
};
constexpr std::uint32_t kEntry = HX_FLASH_BASE + flash_image::kUserEntryOffset;
const RefusedImage kImages[] = {
    {"ErasedArea", 0xFFFFFFFF, 0xFFFFFFFF, false, "Sdk_Init: no application image (word 0 is 0xffffffff)"},
    {"MagicOneBitOff", kSdkAppMagic ^ 1, kEntry, true, "Sdk_Init: no application image (word 0 is 0x87654320)"},
    {"EntryInTheFirmware", kSdkAppMagic, 0x88100000, true, "application entry 0x88100000 lies outside its image"},
    {"EntryPastTheArea", kSdkAppMagic, 0x88390000, true, "application entry 0x88390000 lies outside its image"},
    {"EntryInTheHeader", kSdkAppMagic, 0x88240004, true, "application entry 0x88240004 lies outside its image"},
    {"NoCodeAtTheEntry", kSdkAppMagic, kEntry, false, "no code at the application entry 0x88240010"},
};

void PrintTo(const RefusedImage& c, std::ostream* os) { *os << c.what; }

class RefusedImageTest : public ::testing::TestWithParam<RefusedImage> {};

TEST_P(RefusedImageTest, IsNotEnteredTheReasonIsTracedAndTheModuleRunsOn)
{
    const RefusedImage& c = GetParam();
    FreshFlash();
    PlaceHeader(c.magic, c.entry, c.withCode);
    g_entered = false;
    const Seen run = Boot(2.5);   // past the power key's release and layer 1's transceiver calibration
    EXPECT_EQ(run.report.last.reason, sim::StopReason::TimeLimit) << run.report.last.message;   // the alarm round stays armed
    EXPECT_TRUE(run.Has(c.trace));
    EXPECT_FALSE(g_entered);
    // The module goes on: the framework powers on after the device manager's power-on report.
    EXPECT_TRUE(run.Has("CFW SIM 0: status"));
}

INSTANTIATE_TEST_SUITE_P(UserApplication, RefusedImageTest, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<RefusedImage>& i) { return std::string(i.param.what); });

TEST(UserApplication, ASoundHeaderWrittenByADownloaderIsEnteredWithTheInterfaceTable)
{
    FreshFlash();
    PlaceHeader(kSdkAppMagic, kEntry, true);
    g_entered = false;
    const Seen run = Boot(2.5);   // past the power key's release and layer 1's transceiver calibration
    EXPECT_TRUE(run.Has("Sdk_Init: entering the application at 0x88240010"));
    EXPECT_TRUE(g_entered);
}

TEST(UserApplicationLoader, LoadsTheSharedObjectOncePerProcessAndRefusesFilesThatAreNoApplication)
{
    FreshFlash();
    EXPECT_EQ(sim::runner::LoadUserImage(Flash()), "no application in the flash's user area");
    std::uint32_t word0 = 0;
    std::memcpy(&word0, Flash().data() + flash_image::kUserImageOffset, 4);
    EXPECT_EQ(word0, 0xFFFFFFFFu) << "an area without a shared object is left as it is";

    ASSERT_TRUE(flash_image::WriteUserImage(Flash(), ReadFile(HX41_DEMO_SO)));
    const std::string first = sim::runner::LoadUserImage(Flash());
    BOOT_CODE_RECORD_T record{};
    std::memcpy(&record, Flash().data() + flash_image::kUserEntryOffset, sizeof record);
    // A chip reset runs the downloader's work again: the object stays loaded at the same place.
    EXPECT_EQ(sim::runner::LoadUserImage(Flash()), first);
    BOOT_CODE_RECORD_T again{};
    std::memcpy(&again, Flash().data() + flash_image::kUserEntryOffset, sizeof again);
    EXPECT_EQ(again.value, record.value);
    EXPECT_EQ(record.kind, static_cast<std::uint32_t>(BOOT_CODE_APP));
    std::memcpy(&word0, Flash().data() + flash_image::kUserImageOffset, 4);
    EXPECT_EQ(word0, kSdkAppMagic);

    const std::vector<std::uint8_t> notElf(1000, 0x42);
    ASSERT_TRUE(flash_image::WriteUserImage(Flash(), notElf));
    const std::string refused = sim::runner::LoadUserImage(Flash());
    EXPECT_NE(refused.find("application refused: not loadable"), std::string::npos) << refused;
}

TEST(UserApplication, AfterARestartWithoutAChargerThePowerOnCauseIsTheReset)
{
    FreshFlash();
    ASSERT_TRUE(flash_image::WriteUserImage(Flash(), ReadFile(HX41_DEMO_SO)));
    // A fresh flash: the first start writes the new stores' files and probes the card slot
    // before the traces go out.
    const Seen run = Boot(2.5, SYS_CTRL_RESET_CAUSE_RESTART);
    EXPECT_TRUE(run.Has("demo: power on, cause 16"));
}

// Each start in one process takes its power-on cause from its own reset and power key, never
// from a start before it: after a start by the key that a weak battery ended by switching off
// (the shutdown's mark in RAM going with the power), a restart is a reset, and a start by a
// charger the charger's.
TEST(UserApplication, EachStartInOneProcessHasItsOwnPowerOnCause)
{
    FreshFlash();
    ASSERT_TRUE(flash_image::WriteUserImage(Flash(), ReadFile(HX41_DEMO_SO)));
    struct Start {
        const char* what;
        std::uint32_t resetCause;
        const char* world;   // an action of the world, or none
        const char* line;
    };
    const Start starts[] = {
        {"the key's, switched off by a weak battery", 0, "4 battery 3000", "demo: power on, cause 1"},
        {"a restart's", SYS_CTRL_RESET_CAUSE_RESTART, nullptr, "demo: power on, cause 16"},
        {"a charger's", 0, "0 charger plug", "demo: power on, cause 2"},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.what);
        std::vector<sim::runner::Action> world(s.world != nullptr ? 1 : 0);
        std::string error;
        if (s.world != nullptr) { ASSERT_TRUE(sim::runner::ParseAction(s.world, world[0], error)) << error; }
        sim::Board board;
        board.resetCause = s.resetCause;
        board.chargerAttached = s.world != nullptr && std::strstr(s.world, "charger") != nullptr;
        const Seen run = system_test::BootWithReader(board, sim::Seconds(30), world);
        EXPECT_EQ(run.Count("demo: power on, cause"), 1) << run.Text();
        EXPECT_TRUE(run.Has(s.line)) << run.Text();
    }
}

TEST(UserApplication, TheFirmwaresTaskSetFollowsThePlan)
{
    ASSERT_EQ(sxs_FirmwareTaskSet.Stack.size(), std::size(sxs_StackTaskPlan));
    for (std::size_t i = 0; i < std::size(sxs_StackTaskPlan); ++i) {
        const sxs_TaskPlan_t& plan = sxs_StackTaskPlan[i];
        const sxs_TaskCfg_t& row = sxs_FirmwareTaskSet.Stack[i];
        SCOPED_TRACE(plan.Name);
        EXPECT_STREQ(row.TaskDesc.Name, plan.Name);
        EXPECT_EQ(row.TaskDesc.Priority, plan.Priority);
        EXPECT_EQ(row.TaskDesc.StackSize, plan.StackSize);
        EXPECT_EQ(row.TaskParse->MailBox, plan.MailBox) << "the layer's own mailbox is the planned one";
    }
    ASSERT_EQ(sxs_FirmwareTaskSet.UsrInit.size(), 2u);
    EXPECT_STREQ(sxs_FirmwareTaskSet.UsrInit[0].TaskDesc.Name, "USR_INIT: BAL Init Task");
    EXPECT_EQ(sxs_FirmwareTaskSet.UsrInit[0].TaskDesc.Priority, 2);
    EXPECT_STREQ(sxs_FirmwareTaskSet.UsrInit[1].TaskDesc.Name, "USR_INIT: Decompress Task");
}

}  // namespace
