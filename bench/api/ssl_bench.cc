// One TLS handshake of the SDK's SSL_ calls beside mbedTLS's own ssl_client2 on Debian's build:
// both connect to openssl s_server (ECDHE-RSA-AES128-GCM-SHA256, TLS 1.2, no session resumption)
// with the tests' certificates for "tls.test", verification required, and exchange keys on
// secp256r1: the SDK's calls by the order they offer (the server follows the client's), ssl_client2
// told to offer that curve alone. The curves the SDK's calls offered are printed as the server saw them. Ours runs in the booted
// kernel through the bearer double; each of its handshakes is SSL_Init, SSL_Connect, SSL_Close and
// SSL_Destroy. ssl_client2 runs on host sockets and makes one request per handshake (its
// reconnections are full handshakes, the server keeping no session). Guest instructions per
// handshake from runs with N and 2N handshakes (ssl_client2 reconnects at most twice: 1 and 2),
// counted by the emulator's plugin, their ratio, and the heap one session holds at its highest:
// the OS heap after each step, and mbedTLS's blocks in it (counted here at each allocation). A benchmark to run by
// hand, not a test: `ssl_bench [N]`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "api_os.h"
#include "api_ssl.h"
#include "bearer/gprs_bearer.h"
#include "cfw_fixture.h"
#include "insn_count.h"
#include "lwipopts.h"
#include "mbedtls/platform.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "tls_heap.h"
#include "tls_s_server.h"
#include "tls_test_pki.h"

namespace {

// mbedTLS's blocks of the OS heap while counting is on.
struct CHeap {
    std::mutex lock;
    std::unordered_map<void*, size_t> blocks;
    size_t now = 0;
    size_t peak = 0;
    std::atomic<bool> counting = false;
};
// mbedTLS allocates through the counting pair below in the watched session only: the counted runs
// keep the image's own allocator, so that the instructions counted are the program's.
CHeap& Heap()
{
    static CHeap heap;
    return heap;
}

void* CountedCalloc(size_t count, size_t size)
{
    void* p = hx_tls_Calloc(count, size);
    CHeap& h = Heap();
    if (p != nullptr && h.counting) {
        std::lock_guard<std::mutex> hold(h.lock);
        h.blocks[p] = count * size;
        h.now += count * size;
        h.peak = std::max(h.peak, h.now);
    }
    return p;
}

void CountedFree(void* p)
{
    if (p != nullptr) {
        CHeap& h = Heap();
        std::lock_guard<std::mutex> hold(h.lock);
        const auto it = h.blocks.find(p);
        if (it != h.blocks.end()) {
            h.now -= it->second;
            h.blocks.erase(it);
        }
    }
    hx_tls_Free(p);
}

constexpr const char* kCipher = "ECDHE-RSA-AES128-GCM-SHA256";

// What a run does: the figures (no port yet), or `handshakes` against the server at `port`.
struct Options {
    int handshakes = 2;
    std::string port;
    std::string caFile;
    bool counted = false;   // a run of --run: handshakes only
};
Options g_options;

// What the session run found.
struct Session {
    int connected = 0;
    double hostSecondsEach = 0;   // wall time: the bearer paces the link to the wall clock
    double cpuSecondsEach = 0;    // the process's, every thread's
    uint32_t osHeapPeak = 0;     // over the session's steps, above what was used before
    uint32_t osHeapAfter = 0;    // after SSL_Destroy, above what was used before
    size_t cHeapPeak = 0;
    size_t cHeapAfter = 0;
};
Session g_session;

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t OsHeapUsed()
{
    OS_Heap_Status_t status{};
    return OS_GetHeapUsageStatus(&status) ? status.usedSize : 0;
}

// The bearer's task runs until the simulation ends: the bearer outlives the test's body.
// User and system seconds of this process or of its ended children.
double CpuSeconds(int who)
{
    rusage use{};
    (void)getrusage(who, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

class SslBench : public cfw_test::CfwTest {
protected:
    std::unique_ptr<bearer::GprsBearer> bearer;
};

TEST_F(SslBench, Handshakes)
{
    const std::string ca = FileText(g_options.caFile);
    Run([&] {
        cfw_test::PowerOn();
        bearer::RouterConfig config;
        config.hostWaitMs = 500;
        config.answerWaitMs = 30000;
        bearer = std::make_unique<bearer::GprsBearer>(config);
        ASSERT_TRUE(bearer->Router().Ok());
        bearer->Start();
        bearer->Attach();
        bearer->Activate();
        const uint32_t osBefore = OsHeapUsed();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds(RUSAGE_SELF);
        for (int i = 0; i < g_options.handshakes; ++i) {
            // The first session is the one whose heap is watched, step by step.
            const bool watched = i == 0 && !g_options.counted;
            uint32_t osPeak = 0;
            const auto sample = [&] {
                if (watched) { osPeak = std::max(osPeak, OsHeapUsed() - osBefore); }
            };
            if (watched) {
                (void)mbedtls_platform_set_calloc_free(CountedCalloc, CountedFree);
                Heap().counting = true;
            }
            SSL_Config_t c{};
            c.caCert = ca.c_str();
            c.hostName = "tls.test";
            c.minVersion = SSL_VERSION_TLSv1_2;
            c.maxVersion = SSL_VERSION_TLSv1_2;
            c.verifyMode = SSL_VERIFY_MODE_REQUIRED;
            c.entropyCustom = "hx41 bench";
            if (SSL_Init(&c) != SSL_ERROR_NONE) { break; }
            sample();
            if (SSL_Connect(&c, "10.0.2.2", g_options.port.c_str()) == SSL_ERROR_NONE) { ++g_session.connected; }
            sample();
            (void)SSL_Close(&c);
            sample();
            (void)SSL_Destroy(&c);
            if (watched) {
                (void)mbedtls_platform_set_calloc_free(hx_tls_Calloc, hx_tls_Free);
                Heap().counting = false;
                g_session.osHeapPeak = osPeak;
                g_session.osHeapAfter = OsHeapUsed() - osBefore;
                g_session.cHeapPeak = Heap().peak;
                g_session.cHeapAfter = Heap().now;
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        g_session.hostSecondsEach = took.count() / std::max(1, g_options.handshakes);
        g_session.cpuSecondsEach = (CpuSeconds(RUSAGE_SELF) - cpuStart) / std::max(1, g_options.handshakes);
        bearer->Deactivate();
        bearer->Stop();
    });
}

// ssl_client2's arguments for `handshakes` (1 to 3) full handshakes against the server.
std::vector<std::string> Client2Args(int handshakes)
{
    return {"server_addr=127.0.0.1",
            "server_port=" + g_options.port,
            "server_name=tls.test",
            "ca_file=" + g_options.caFile,
            "auth_mode=required",
            "force_version=tls12",
            "force_ciphersuite=TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256",
            "curves=secp256r1",
            "tickets=0",
            "reconnect=" + std::to_string(handshakes - 1)};
}

struct HostTime {
    double wall;
    double cpu;
};

// The host seconds `program args` takes at best over a few runs (one run's start varies more than
// a handshake costs), its output dropped; nothing when a run failed.
std::optional<HostTime> HostSeconds(const std::string& program, const std::vector<std::string>& args)
{
    std::string command = "'" + program + "'";
    for (const std::string& a : args) { command += " '" + a + "'"; }
    command += " >/dev/null 2>&1";
    HostTime best{1e9, 1e9};
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds(RUSAGE_CHILDREN);
        if (std::system(command.c_str()) != 0) { return std::nullopt; }
        best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        best.cpu = std::min(best.cpu, CpuSeconds(RUSAGE_CHILDREN) - cpuStart);
    }
    return best;
}

std::vector<std::string> RunArgs(int handshakes)
{
    return {"--run", g_options.port, g_options.caFile, std::to_string(handshakes)};
}

int Figures(const char* self)
{
    const tls_test::Pki& pki = tls_test::Pki::Get();
    if (!pki.Ok()) {
        std::printf("the test certificates could not be made:\n%s\n", pki.Log().c_str());
        return 1;
    }
    // One cipher suite, and no session kept: every connection is a full handshake.
    tls_test::SServer server("server.pem", {"-cipher", kCipher, "-no_cache", "-no_ticket"});
    if (!server.Ok()) {
        std::printf("s_server did not start:\n%s\n", server.Log().c_str());
        return 1;
    }
    g_options.port = server.Port();
    g_options.caFile = pki.Path("ca.pem");
    if (RUN_ALL_TESTS() != 0 || g_session.connected != g_options.handshakes) {
        std::printf("%d of %d handshakes connected\n", g_session.connected, g_options.handshakes);
        return 1;
    }
    const int n = g_options.handshakes;
    // The server's log holds the offer of the session run (the first connection) first.
    const std::string log = server.Log();
    const size_t offer = log.find("Supported groups: ");
    const std::string offered = offer == std::string::npos ? "(not in the server's log)"
                                                           : log.substr(offer + 18, log.find('\n', offer) - offer - 18);
    std::printf("TLS 1.2 handshake, %s against openssl s_server, server verified (RSA 2048 under an ECDSA CA)\n", kCipher);
    std::printf("SSL_Init + SSL_Connect + SSL_Close + SSL_Destroy (runs with %d and %d handshakes):\n", n, 2 * n);
    std::printf("  curves offered, in order: %s\n", offered.c_str());
    const std::optional<double> ours = bench::GuestInstructionsPerOperation(self, RunArgs(2 * n), RunArgs(n), n);
    bench::PrintGuestInstructions(ours, "handshake");
    std::printf("  host seconds per handshake (uncounted): %.3f wall, %.3f CPU\n", g_session.hostSecondsEach,
                g_session.cpuSecondsEach);

    std::printf("mbedTLS's ssl_client2, same library, host sockets, secp256r1 (runs with 1 and 2 handshakes):\n");
    const std::optional<double> theirs =
        bench::GuestInstructionsPerOperation(HX_SSL_CLIENT2, Client2Args(2), Client2Args(1), 1);
    bench::PrintGuestInstructions(theirs, "handshake");
    const std::optional<HostTime> one = HostSeconds(HX_SSL_CLIENT2, Client2Args(1));
    const std::optional<HostTime> two = HostSeconds(HX_SSL_CLIENT2, Client2Args(2));
    if (one && two) {
        std::printf("  host seconds per handshake (uncounted): %.3f wall, %.3f CPU\n", two->wall - one->wall,
                    two->cpu - one->cpu);
    } else {
        std::printf("  ssl_client2 did not connect\n");
    }
    if (ours && theirs && *theirs > 0) {
        std::printf("ratio (SSL_ calls / ssl_client2), guest instructions: %.2f\n", *ours / *theirs);
    }

    std::printf("heap of one session above what was used before it:\n");
    std::printf("  OS heap: %u bytes at its highest (after each step), %u after SSL_Destroy\n", g_session.osHeapPeak,
                g_session.osHeapAfter);
    std::printf("  mbedTLS's blocks of it: %zu bytes at their highest, %zu after SSL_Destroy\n", g_session.cHeapPeak,
                g_session.cHeapAfter);
    return 0;
}

}  // namespace

// `ssl_bench [N]`: the figures; `ssl_bench --run PORT CA_FILE K`: K handshakes only (the counted runs).
int main(int argc, char** argv)
{
    // A server that goes under the bearer's router must not end the program.
    (void)signal(SIGPIPE, SIG_IGN);
    const bool counted = argc == 5 && std::string(argv[1]) == "--run";
    if (counted) {
        g_options.counted = true;
        g_options.port = argv[2];
        g_options.caFile = argv[3];
        g_options.handshakes = std::atoi(argv[4]);
    } else if (argc > 1) {
        g_options.handshakes = std::max(1, std::atoi(argv[1]));
    }
    int gtestArgc = 1;
    ::testing::InitGoogleTest(&gtestArgc, argv);
    if (counted) { return RUN_ALL_TESTS() == 0 && g_session.connected == g_options.handshakes ? 0 : 1; }
    return Figures(argv[0]);
}
