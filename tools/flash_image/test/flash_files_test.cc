// hx41-flash-image --file: the files it puts into a flash file are in the module's file system
// when the module boots from it, byte for byte, beside the application given with --app; a
// second build of the same flash replaces a file and keeps the others; a bad --file changes
// nothing. The program is run as the user runs it; the test's own application reads the files
// back through the SDK in the booted module.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flash_image.h"
#include "sdk_core.h"
#include "system_boot.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const T_INTERFACE_VTBL_TAG* g_itf;
std::vector<std::string> g_paths;
std::vector<Bytes> g_read;
std::string g_imei;
bool g_done = false;

Bytes ReadInModule(const std::string& path)
{
    Bytes out;
    const int32_t fd = g_itf->API_FS_Open(path.c_str(), O_RDONLY, 0);
    if (fd < 0) { return out; }
    std::uint8_t chunk[256];
    for (int32_t n; (n = g_itf->API_FS_Read(fd, chunk, sizeof chunk)) > 0;) { out.insert(out.end(), chunk, chunk + n); }
    (void)g_itf->API_FS_Close(fd);
    return out;
}

void ReaderEntry(const void* itf)
{
    g_itf = static_cast<const T_INTERFACE_VTBL_TAG*>(itf);
    const HANDLE task = g_itf->OS_CreateTask(
        [](void*) {
            for (const std::string& p : g_paths) { g_read.push_back(ReadInModule(p)); }
            char imei[16] = {};
            g_imei = g_itf->INFO_GetIMEI(reinterpret_cast<std::uint8_t*>(imei)) ? imei : "not read";
            g_done = true;
        },
        nullptr, nullptr, 2048, 200, OS_CREATE_SUSPENDED, 0, "file reader");
    g_itf->OS_StartTask(task, nullptr);
}

std::string Dir()
{
    static const std::string dir = ::testing::TempDir() + "flash_files_" + std::to_string(getpid()) + "/";
    (void)std::system(("mkdir -p " + dir).c_str());
    return dir;
}

std::string WriteHost(const std::string& name, const Bytes& content)
{
    const std::string path = Dir() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    return path;
}

Bytes ReadHost(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunTool(const std::vector<std::string>& args)
{
    std::string command = HX41_FLASH_IMAGE;
    for (const std::string& a : args) { command += " '" + a + "'"; }
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Boots the module from the flash file with the reader as its application; the files' contents.
std::vector<Bytes> ReadBack(const std::string& flash, const std::vector<std::string>& paths)
{
    const Bytes image = ReadHost(flash);
    EXPECT_EQ(image.size(), system_test::Flash().size());
    if (image.size() != system_test::Flash().size()) { return {}; }
    std::copy(image.begin(), image.end(), system_test::Flash().begin());
    // The reader in the application's place (the loader would load the shared object there).
    std::fill(system_test::Flash().begin() + flash_image::kUserImageOffset,
              system_test::Flash().begin() + flash_image::kUserImageEnd, std::uint8_t{0xFF});
    system_test::PlaceApplication(&ReaderEntry);
    g_paths = paths;
    g_read.clear();
    g_done = false;
    sim::Board board;
    (void)sim::runner::RunModule(board, sim::Seconds(6));
    EXPECT_TRUE(g_done);
    return g_read;
}

Bytes Pattern(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) { b[i] = std::uint8_t(i * 7 + i / 256); }   // zeros and 0xFF among them
    return b;
}

TEST(FlashFiles, FilesGivenAtTheBuildAreInTheBootedModulesFileSystemBesideTheApplication)
{
    const std::string flash = Dir() + "flash.bin";
    const Bytes ca = {'-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N', '\n'};
    const Bytes first = Pattern(5000);
    const Bytes second = Pattern(700);
    const Bytes app = Pattern(3000);
    ASSERT_EQ(RunTool({flash, "--app", WriteHost("app.so", app), "--file", "/demo_ca.pem=" + WriteHost("ca", ca),
                       "--file", "/certs/deep/blob.bin=" + WriteHost("first", first)}),
              0);
    // Built again without --app: the blob replaced by a shorter one, the CA and the application kept.
    ASSERT_EQ(RunTool({flash, "--file", "/certs/deep/blob.bin=" + WriteHost("second", second)}), 0);
    const Bytes image = ReadHost(flash);
    const std::span<const std::uint8_t> placed = flash_image::UserSharedObject(image);
    EXPECT_EQ(Bytes(placed.begin(), placed.end()), app);
    const std::vector<Bytes> back = ReadBack(flash, {"/demo_ca.pem", "/certs/deep/blob.bin"});
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], ca);
    EXPECT_EQ(back[1], second);
}

TEST(FlashFiles, ABadFileArgumentIsRefusedAndLeavesTheFlashAlone)
{
    const std::string flash = Dir() + "untouched.bin";
    const std::string ca = WriteHost("ca", {'x'});
    for (const std::string& bad : {std::string("demo_ca.pem=") + ca, std::string("/demo_ca.pem"),
                                   std::string("/demo_ca.pem="), std::string("/demo_ca.pem=/nonexistent/ca.pem")}) {
        EXPECT_EQ(RunTool({flash, "--file", bad}), 2) << bad;
        EXPECT_NE(access(flash.c_str(), F_OK), 0) << bad;
    }
}

TEST(FlashFiles, AnOptionInTheFlashFilesPlaceIsAUsageErrorAndCreatesNothing)
{
    for (const std::string& option : {std::string("--help"), std::string("-h"), std::string("--app")}) {
        EXPECT_EQ(RunTool({option}), 2) << option;
        EXPECT_NE(access(("./" + option).c_str(), F_OK), 0) << option;
    }
}

// The factory record holds an IMEI as production leaves it: a default one in a new flash, the
// one given with --imei, kept by later builds; one with a wrong check digit is refused.
TEST(FlashFiles, TheBootedModuleReadsTheImeiOfItsFactoryRecord)
{
    const std::string flash = Dir() + "imei.bin";
    std::remove(flash.c_str());
    ASSERT_EQ(RunTool({flash}), 0);
    (void)ReadBack(flash, {});
    EXPECT_EQ(g_imei, "352099001761481");
    ASSERT_EQ(RunTool({flash, "--imei", "490154203237518"}), 0);
    ASSERT_EQ(RunTool({flash}), 0);
    (void)ReadBack(flash, {});
    EXPECT_EQ(g_imei, "490154203237518");
    const Bytes before = ReadHost(flash);
    for (const std::string& bad : {std::string("490154203237517"), std::string("49015420323751"),
                                   std::string("4901542032375180"), std::string("49015420323751x")}) {
        EXPECT_EQ(RunTool({flash, "--imei", bad}), 2) << bad;
    }
    EXPECT_EQ(ReadHost(flash), before);
}

}  // namespace
