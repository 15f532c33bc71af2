// The application the README shows a developer, built as it stands there: its CMake project and
// its source are taken from README.md at test time, built alone outside the tree into a shared
// object against the SDK's headers, placed in the flash and run on the booted module. What it
// prints and what it echoes on UART1 are what the README promises.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "flash_image.h"
#include "sim/host_link.h"
#include "system_boot.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The body of the first fenced block of `language` in the README's section `heading`; empty
// when there is none.
std::string FencedBlock(const std::string& readme, const std::string& heading, const std::string& language)
{
    const std::size_t section = readme.find("\n## " + heading + "\n");
    if (section == std::string::npos) { return {}; }
    const std::size_t sectionEnd = readme.find("\n## ", section + 1);
    const std::string open = "\n```" + language + "\n";
    const std::size_t start = readme.find(open, section);
    if (start == std::string::npos || start > sectionEnd) { return {}; }
    const std::size_t body = start + open.size();
    const std::size_t end = readme.find("\n```\n", body);
    if (end == std::string::npos || end > sectionEnd) { return {}; }
    return readme.substr(body, end - body + 1);
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Builds the README's project in `dir` as a developer would; the build's output on failure.
bool BuildOutsideTheTree(const fs::path& dir, std::string& log)
{
    const fs::path logFile = dir / "build.log";
    const std::string command = "cmake -S '" + dir.string() + "' -B '" + (dir / "build").string() +
                                "' -DCMAKE_C_COMPILER=" HX41_C_COMPILER " -DHX41_SDK_INCLUDE='" HX41_SOURCE_DIR
                                "/platform/api/include' >'" + logFile.string() + "' 2>&1 && cmake --build '" +
                                (dir / "build").string() + "' >>'" + logFile.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    log = ReadText(logFile);
    return status == 0;
}

TEST(ReadmeApplication, TheReadmesApplicationBuildsOutsideTheTreeAndRunsAsItSays)
{
    const std::string readme = ReadText(HX41_SOURCE_DIR "/README.md");
    const std::string cmake = FencedBlock(readme, "An application of your own", "cmake");
    const std::string source = FencedBlock(readme, "An application of your own", "c");
    ASSERT_NE(cmake.find("add_library(my_app SHARED my_app.c)"), std::string::npos) << cmake;
    ASSERT_NE(source.find("SDK_APP_DEFINE"), std::string::npos) << source;

    // A folder of its own, away from the source tree, fresh for each run.
    const fs::path dir = fs::path(HX41_TEST_WORK_DIR) / "my_app";
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteText(dir / "CMakeLists.txt", cmake);
    WriteText(dir / "my_app.c", source);
    std::string log;
    ASSERT_TRUE(BuildOutsideTheTree(dir, log)) << log;
    const std::string so = ReadText(dir / "build" / "libmy_app.so");
    ASSERT_FALSE(so.empty());

    ASSERT_TRUE(system_test::FreshFlash());
    ASSERT_TRUE(flash_image::WriteUserImage(system_test::Flash(), std::vector<std::uint8_t>(so.begin(), so.end())));

    sim::Board board;
    sim::ByteQueueLink pc;   // a PC on UART1; what it sends waits on the line until the port opens
    board.uarts[0].link = &pc;
    const std::string typed = "typed on the PC\r\n";
    pc.Send(std::vector<std::uint8_t>(typed.begin(), typed.end()));
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(3));
    const sim::runner::Report& report = run.report;
    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    EXPECT_NE(report.application.find("application loaded"), std::string::npos) << report.application;

    std::vector<std::string> printed;
    for (const std::string& l : run.lines) {
        if (l.find("my_app: ") != std::string::npos) { printed.push_back(l); }
    }
    const std::vector<std::string> expected = {"M15 L0 my_app: wrote 12, read 5 at 7: flash",
                                               "M15 L0 my_app: UART1 open", "M15 L0 my_app: timer fired"};
    EXPECT_EQ(printed, expected);
    const auto echoed = pc.Received();
    EXPECT_EQ(std::string(echoed.begin(), echoed.end()), typed);
}

}  // namespace
