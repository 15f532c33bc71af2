// The firmware-update family on the flash volume at "/", and its downloads from lighttpd and the
// scripted server on the host's loopback through the bearer double. The test is the booted
// module's application: a restart request is noted, not carried out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_services.h"
#include "bearer/host_peers.h"
#include "fota.h"
#include "fota_helper.h"
#include "hal_spi_flash.h"
#include "http_fixture.h"
#include "http_peers.h"
#include "sdk_core.h"
#include "sdk_fota_package.h"
#include "sdk_ram_volume.h"
#include "sffs.h"
#include "tls_test_pki.h"
#include "vfs.h"

namespace {

int g_restarts = 0;
UINT32 g_heapAtRestart = 0;   // the heap in use when the restart was asked for
std::vector<int> g_handedLengths;
std::vector<int> g_taken;
UINT32 HeapInUse();

}  // namespace

extern "C" void __wrap_PM_Restart(void)
{
    ++g_restarts;
    g_heapAtRestart = HeapInUse();
}

namespace {

using namespace http_test;

constexpr UINT32 kRegion = 0x200000;   // a region of the firmware's flash the package is made for
constexpr UINT32 kRegionSize = 0x800;

std::string Body(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) { s[i] = static_cast<char>((i * 37 + seed) & 0xFF); }
    return s;
}

// A package for the region as the running flash holds it (from a task of the running module).
std::string Package(std::size_t bodySize, bool bodyCrcRight = true)
{
    return sdk_test::FotaPackage(kRegion, kRegionSize, Body(bodySize, 9), bodyCrcRight);
}

void ToUpdate(const unsigned char* data, int len)
{
    g_handedLengths.push_back(len);
    g_taken.push_back(API_FotaReceiveData(const_cast<uint8_t*>(data), len));
}

std::string FileContent(const char* name)
{
    const int fd = vfs_open(name, VFS_O_RDONLY);
    if (fd < 0) { return "<none>"; }
    std::string out;
    char buffer[512];
    ssize_t n = 0;
    while ((n = vfs_read(fd, buffer, sizeof buffer)) > 0) { out.append(buffer, static_cast<std::size_t>(n)); }
    (void)vfs_close(fd);
    return out;
}

// The update state recorded in "fota.idx", or FOTA_STATE_NONE.
UINT32 RecordedState()
{
    FOTA_STATUS_T status{};
    return fotaReadStatusFile("fota.idx", &status) ? status.state : static_cast<UINT32>(FOTA_STATE_NONE);
}

UINT32 HeapInUse()
{
    COS_HEAP_STATUS s{};
    (void)COS_GetHeapUsageStatus(&s, COS_HEAP_COS);
    return s.nUsedSize;
}

class SdkFotaTest : public HttpTest {
protected:
    SdkFotaTest()
    {
        sdk_test::ResetRamVolume();
        g_restarts = 0;
        g_handedLengths.clear();
        g_taken.clear();
    }
    // The network, the flash volume at "/" and a status of an earlier update that a new
    // download must drop.
    void BeginWithVolume()
    {
        hal_SpiFlashOpen();   // the flash identified, as the start does: the check reads its size
        Begin();
        ASSERT_EQ(sffsVfsMkfs(sdk_test::RamVolume()), 0);
        ASSERT_EQ(sffsVfsMount("/", sdk_test::RamVolume(), 4, false), 0);
        FOTA_CONTEXT_T ctx{};
        const FOTA_ENV_T env{"fota.pack", "fota.idx", 0, 0, 0, 0};
        ASSERT_TRUE(fotaInit(&ctx, &env));
        ctx.status.state = 1;
        ASSERT_TRUE(fotaFileSInfoFlush(&ctx));
        ASSERT_EQ(RecordedState(), 1u);
    }
};

TEST_F(SdkFotaTest, InitTakesAtMost0x50000BytesAndDropsAnEarlierStatus)
{
    Run([&] {
        BeginWithVolume();
        const UINT32 before = HeapInUse();
        for (int refused : {0x50001, 0, -1}) {
            EXPECT_FALSE(API_FotaInit(refused)) << refused;
            EXPECT_EQ(HeapInUse(), before) << "a refused size leaves nothing allocated: " << refused;
        }
        EXPECT_EQ(RecordedState(), 1u);
        ASSERT_TRUE(API_FotaInit(0x50000));
        EXPECT_EQ(RecordedState(), static_cast<UINT32>(FOTA_STATE_NONE));
        API_FotaClean();
        EXPECT_EQ(HeapInUse(), before);
        End();
    });
}

// Data past the size is cut; a negative or empty piece takes nothing; a full buffer that is no
// package is written to "fota.pack", answered with 0 and restarts nothing.
TEST_F(SdkFotaTest, DataPastTheSizeIsCutAndAnInvalidPackageIsWrittenButNotRecorded)
{
    Run([&] {
        BeginWithVolume();
        ASSERT_TRUE(API_FotaInit(100));
        std::string data = Body(160, 3);
        auto* bytes = reinterpret_cast<uint8_t*>(data.data());
        EXPECT_EQ(API_FotaReceiveData(bytes, -5), 0);
        EXPECT_EQ(API_FotaReceiveData(nullptr, 10), 0);
        EXPECT_EQ(API_FotaReceiveData(bytes, 0), 0);
        EXPECT_EQ(API_FotaReceiveData(bytes, 60), 60);
        EXPECT_EQ(FileContent("fota.pack"), "<none>");
        EXPECT_EQ(API_FotaReceiveData(bytes + 60, 100), 0);
        EXPECT_EQ(FileContent("fota.pack"), data.substr(0, 100));
        EXPECT_EQ(RecordedState(), static_cast<UINT32>(FOTA_STATE_NONE));
        EXPECT_EQ(g_restarts, 0);
        API_FotaClean();
        EXPECT_EQ(API_FotaReceiveData(bytes, 10), 0);   // nothing prepared
        End();
    });
}

// The package is on the flash when the module restarts, and nothing of the download is left
// allocated: the start after the restart finds no buffer of the one before to free.
TEST_F(SdkFotaTest, AValidPackageIsGivenBackBeforeTheRestart)
{
    Run([&] {
        BeginWithVolume();
        std::string package = Package(3000);
        const UINT32 before = HeapInUse();
        ASSERT_TRUE(API_FotaInit(static_cast<int>(package.size())));
        const int size = static_cast<int>(package.size());
        EXPECT_EQ(API_FotaReceiveData(reinterpret_cast<uint8_t*>(package.data()), size), size);
        EXPECT_EQ(g_restarts, 1);
        EXPECT_EQ(g_heapAtRestart, before);
        EXPECT_EQ(RecordedState(), static_cast<UINT32>(FOTA_STATE_DOWNLOADED));
        // The next download, as after the restart, without the clean-up the restart skipped.
        ASSERT_TRUE(API_FotaInit(size));
        API_FotaClean();
        EXPECT_EQ(HeapInUse(), before);
        End();
    });
}

TEST_F(SdkFotaTest, AValidPackageFromLighttpdIsRecordedAndRestartsTheModule)
{
    std::string package;
    Run([&] {
        package = Package(3000);   // the flash is read by the running module
        Lighttpd server({{"update.pack", package}});
        ASSERT_NE(server.Port(), 0);
        BeginWithVolume();
        ASSERT_TRUE(API_FotaInit(static_cast<int>(package.size())));
        EXPECT_EQ(API_FotaByServer(const_cast<char*>(HostUrl(server.Port(), "/update.pack").c_str()), ToUpdate), 0);
        EXPECT_EQ(g_handedLengths, std::vector<int>{static_cast<int>(package.size())});
        EXPECT_EQ(g_taken, std::vector<int>{static_cast<int>(package.size())});
        EXPECT_EQ(g_restarts, 1);
        EXPECT_EQ(RecordedState(), static_cast<UINT32>(FOTA_STATE_DOWNLOADED));
        EXPECT_TRUE(FileContent("fota.pack") == package);
        API_FotaClean();
        End();
    });
}

// s_server sends no length and ends with its close notify: the package is what came before it.
TEST_F(SdkFotaTest, AValidPackageOverHttpsIsRecordedAndRestartsTheModule)
{
    const tls_test::Pki& pki = tls_test::Pki::Get();
    ASSERT_TRUE(pki.Ok()) << pki.Log();
    std::string package;
    Run([&] {
        package = Package(2500);
        TlsServer server("server.pem", {{"update.pack", package}});
        ASSERT_NE(server.Port(), 0);
        BeginWithVolume();
        ASSERT_TRUE(API_FotaInit(static_cast<int>(package.size())));
        const std::string url = "https://10.0.2.2:" + std::to_string(server.Port()) + "/update.pack";
        EXPECT_EQ(API_FotaByServer(const_cast<char*>(url.c_str()), ToUpdate), 0);
        EXPECT_EQ(g_handedLengths, std::vector<int>{static_cast<int>(package.size())});
        EXPECT_EQ(g_restarts, 1);
        EXPECT_EQ(RecordedState(), static_cast<UINT32>(FOTA_STATE_DOWNLOADED));
        API_FotaClean();
        End();
    });
}

// The handler gets the bytes the answer brought: a chunked package has no length of its own.
TEST_F(SdkFotaTest, AChunkedPackageIsHandedWithTheBytesItBrought)
{
    std::string package;
    Run([&] {
        package = Package(1500);
        const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + [&] {
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", package.size() - 100);
            return size + package.substr(0, package.size() - 100) + "\r\n64\r\n" + package.substr(package.size() - 100) +
                   "\r\n0\r\n\r\n";
        }();
        ScriptedPeer server(answer);
        ASSERT_NE(server.Port(), 0);
        BeginWithVolume();
        ASSERT_TRUE(API_FotaInit(static_cast<int>(package.size())));
        EXPECT_EQ(API_FotaByServer(const_cast<char*>(HostUrl(server.Port(), "/p").c_str()), ToUpdate), 0);
        EXPECT_EQ(g_handedLengths, std::vector<int>{static_cast<int>(package.size())});
        EXPECT_EQ(g_restarts, 1);
        API_FotaClean();
        End();
    });
}

// A package cut short, a missing one and one with a wrong body CRC never record an update.
TEST_F(SdkFotaTest, ACutDownloadA404OrAWrongBodyCrcRecordsNothing)
{
    Run([&] {
        const std::string good = Package(2000);
        const std::string damaged = Package(2000, false);
        Lighttpd server({{"damaged.pack", damaged}});
        ScriptedPeer cut("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n" +
                         good.substr(0, 1000));
        ASSERT_NE(server.Port(), 0);
        ASSERT_NE(cut.Port(), 0);
        BeginWithVolume();
        ASSERT_TRUE(API_FotaInit(static_cast<int>(good.size())));

        EXPECT_EQ(API_FotaByServer(const_cast<char*>(HostUrl(cut.Port(), "/p").c_str()), ToUpdate), -1);
        EXPECT_TRUE(g_handedLengths.empty());

        EXPECT_EQ(API_FotaByServer(const_cast<char*>(HostUrl(server.Port(), "/missing.pack").c_str()), ToUpdate), 0);
        EXPECT_EQ(g_handedLengths, std::vector<int>{0});
        EXPECT_EQ(g_taken, std::vector<int>{0});

        EXPECT_EQ(API_FotaByServer(const_cast<char*>(HostUrl(server.Port(), "/damaged.pack").c_str()), ToUpdate), 0);
        EXPECT_EQ(g_taken.back(), 0);
        EXPECT_TRUE(FileContent("fota.pack") == damaged);
        EXPECT_EQ(RecordedState(), static_cast<UINT32>(FOTA_STATE_NONE));
        EXPECT_EQ(g_restarts, 0);
        API_FotaClean();
        End();
    });
}

TEST_F(SdkFotaTest, AUrlOfMoreThan255CharactersOrAnUnreachableServerGivesMinusOne)
{
    Run([&] {
        BeginWithVolume();
        std::string longUrl = "http://10.0.2.2/" + std::string(240, 'a');
        EXPECT_EQ(API_FotaByServer(const_cast<char*>(longUrl.c_str()), ToUpdate), -1);
        EXPECT_EQ(API_FotaByServer(const_cast<char*>(HostUrl(bearer::ClosedTcpPort(), "/p").c_str()), ToUpdate), -1);
        EXPECT_TRUE(g_handedLengths.empty());
        End();
    });
}

}  // namespace
