// The TLS family as an application uses it, through the bearer double to openssl s_server on the
// host's loopback (10.0.2.2 from the module), with the tests' certificates for "tls.test".
// s_server's -rev answers each line reversed; the line "CLOSE" makes it send its close notify.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_os.h"
#include "api_ssl.h"
#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "lwip/sys.h"
#include "lwipopts.h"
#include "mbedtls/platform.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_ssl_peer_fixture.h"
#include "sim/host_heap.h"
#include "tls_s_server.h"
#include "tls_test_pki.h"

namespace {

using bearer::GprsBearer;
using bearer::RouterConfig;
using cfw_test::CfwTest;
using ssl_peer::AllTraces;
using ssl_peer::g_keepTraces;
using ssl_peer::OsHeapUsed;
using ssl_peer::SdkSslPeerTest;
using ssl_peer::Traced;
using ssl_peer::Traces;
using tls_test::Pki;
using tls_test::SServer;
using sim::HostHeapInUse;
using sim::kHostHeapCounted;

// The firmware's heap as mbedTLS takes from it, refusing every block once `g_blocksLeft` were
// given (-1: never refuses).
int g_blocksLeft = -1;
void* RationedCalloc(size_t count, size_t size)
{
    if (g_blocksLeft == 0) { return nullptr; }
    if (g_blocksLeft > 0) { --g_blocksLeft; }
    return hx_net_Calloc(count, size);
}

TEST_F(SdkSslPeerTest, VerifiedHandshakeWithTheHostNameThenLinesComeBackReversedAndTheHeapReturns)
{
    SServer server("server.pem");
    ASSERT_TRUE(server.Ok()) << server.Log();
    Run([&] {
        Begin();
        const uint32_t heapBefore = OsHeapUsed();
        SSL_Config_t c = Config();
        c.caCrl = crl.c_str();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        EXPECT_NE(c.obj, nullptr);
        ASSERT_EQ(SSL_Connect(&c, "10.0.2.2", server.Port()), SSL_ERROR_NONE) << AllTraces();
        EXPECT_TRUE(Traced("ssl get verify ok"));
        EXPECT_EQ(Echo(c, "hello, tls\n"), "slt ,olleh\n");
        EXPECT_EQ(Echo(c, std::string(3000, 'x') + "y\n"), "y" + std::string(3000, 'x') + "\n");

        // The server's close notify: once it came, reads answer it, and keep answering it when
        // the connection's end follows.
        uint8_t close[] = "CLOSE\n";
        EXPECT_EQ(SSL_Write(&c, close, 6, 0), 6);
        uint8_t buf[16];
        EXPECT_EQ(SSL_Read(&c, buf, sizeof buf, 10000), -0x7880);
        server.Stop(SIGTERM);
        LetHostIn();
        EXPECT_EQ(SSL_Read(&c, buf, sizeof buf, 1000), -0x7880) << AllTraces();
        EXPECT_EQ(SSL_Close(&c), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        EXPECT_EQ(c.obj, nullptr);
        EXPECT_EQ(OsHeapUsed(), heapBefore);
        End();
    });
}

// The heap running out at any point of a handshake ends it with an error, and the session's end
// gives back every block mbedTLS took for it.
TEST_F(SdkSslPeerTest, HeapExhaustedDuringTheHandshakeEndsItWithAnErrorAndGivesBackWhatItTook)
{
    SServer server("server.pem");
    ASSERT_TRUE(server.Ok()) << server.Log();
    Run([&] {
        Begin();
        ASSERT_EQ(mbedtls_platform_set_calloc_free(RationedCalloc, hx_net_Free), 0);
        // A whole handshake, its blocks counted: the second of the start, as the first also builds
        // the curve tables kept for the later ones.
        constexpr int kPlenty = 1 << 30;
        SSL_Config_t c;
        int handshakeBlocks = 0;
        for (int i = 0; i < 2; ++i) {
            c = Config();
            ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
            g_blocksLeft = kPlenty;
            ASSERT_EQ(SSL_Connect(&c, "10.0.2.2", server.Port()), SSL_ERROR_NONE) << AllTraces();
            handshakeBlocks = kPlenty - g_blocksLeft;
            EXPECT_EQ(SSL_Close(&c), SSL_ERROR_NONE);
            EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        }
        // The heap refusing at its first block, early on, and at points through the key exchange
        // (a handshake's count varies by a few blocks with its random numbers: the last point
        // keeps clear of its end).
        for (const int blocks : {0, 1, 2, handshakeBlocks / 100, handshakeBlocks / 4, handshakeBlocks / 2,
                                 handshakeBlocks * 9 / 10}) {
            SCOPED_TRACE(blocks);
            const uint32_t heapBefore = OsHeapUsed();
            c = Config();
            ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
            g_blocksLeft = blocks;
            EXPECT_NE(SSL_Connect(&c, "10.0.2.2", server.Port()), SSL_ERROR_NONE);
            EXPECT_EQ(g_blocksLeft, 0);
            g_blocksLeft = -1;
            (void)SSL_Close(&c);
            EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
            EXPECT_EQ(OsHeapUsed(), heapBefore);
        }
        ASSERT_EQ(mbedtls_platform_set_calloc_free(hx_net_Calloc, hx_net_Free), 0);
        End();
    });
}

TEST_F(SdkSslPeerTest, EachRefusedServerCertificateFailsTheConnectWithATraceNamingTheCause)
{
    SServer good("server.pem");
    SServer expired("expired.pem");
    SServer revoked("revoked.pem");
    ASSERT_TRUE(good.Ok() && expired.Ok() && revoked.Ok()) << good.Log() << expired.Log() << revoked.Log();
    struct Case {
        const char* what;
        const SServer& server;
        bool otherCa;
        const char* host;
        bool withCrl;
        const char* cause;
    };
    const Case cases[] = {
        {"wrong CA", good, true, "tls.test", false, "not correctly signed by the trusted CA"},
        {"expired", expired, false, "tls.test", false, "validity has expired"},
        {"wrong host name", good, false, "other.test", false, "does not match with the expected CN"},
        {"revoked", revoked, false, "tls.test", true, "has been revoked"},
    };
    Run([&] {
        Begin();
        for (const Case& k : cases) {
            Traces().clear();
            SSL_Config_t c = Config(SSL_VERIFY_MODE_REQUIRED, k.host);
            if (k.otherCa) { c.caCert = otherCa.c_str(); }
            if (k.withCrl) { c.caCrl = crl.c_str(); }
            ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE) << k.what;
            EXPECT_EQ(SSL_Connect(&c, "10.0.2.2", k.server.Port()), SSL_ERROR_INTERNAL) << k.what;
            EXPECT_TRUE(Traced(k.cause)) << k.what << "\n" << AllTraces();
            EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        }
        // Optional verification connects to the server of another CA and says why it did not verify.
        Traces().clear();
        SSL_Config_t c = Config(SSL_VERIFY_MODE_OPTIONAL);
        c.caCert = otherCa.c_str();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        ASSERT_EQ(SSL_Connect(&c, "10.0.2.2", good.Port()), SSL_ERROR_UNVERIFIED) << AllTraces();
        EXPECT_TRUE(Traced("failed  ! mbedtls_ssl_get_verify_result returned")) << AllTraces();
        EXPECT_TRUE(Traced("not correctly signed by the trusted CA"));
        EXPECT_EQ(Echo(c, "abc\n"), "cba\n");
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        End();
    });
}

// Doubtful servers against each mode: a mode left 0 refuses them as REQUIRED does, OPTIONAL
// connects and says that the certificate did not verify, NONE connects without a word.
TEST_F(SdkSslPeerTest, EachVerifyModeGivesItsOutcomeWithEachDoubtfulServer)
{
    SServer good("server.pem");
    SServer expired("expired.pem");
    SServer selfSigned("self_signed.pem");
    ASSERT_TRUE(good.Ok() && expired.Ok() && selfSigned.Ok()) << good.Log() << expired.Log() << selfSigned.Log();
    struct Server {
        const char* what;
        const SServer& server;
        const char* host;
        bool otherCa;
        bool verifies;
    };
    const Server servers[] = {
        {"good", good, "tls.test", false, true},
        {"expired", expired, "tls.test", false, false},
        {"self-signed", selfSigned, "tls.test", false, false},
        {"another name", good, "other.test", false, false},
        {"another CA", good, "tls.test", true, false},
    };
    struct Mode {
        const char* what;
        SSL_Verify_Mode_t mode;
        SSL_Error_t unverified;   // what the connect gives a server that does not verify
    };
    const Mode modes[] = {
        {"left 0", static_cast<SSL_Verify_Mode_t>(0), SSL_ERROR_INTERNAL},
        {"optional", SSL_VERIFY_MODE_OPTIONAL, SSL_ERROR_UNVERIFIED},
        {"none", SSL_VERIFY_MODE_NONE, SSL_ERROR_NONE},
    };
    Run([&] {
        Begin();
        for (const Mode& m : modes) {
            for (const Server& k : servers) {
                SSL_Config_t c = Config(m.mode, k.host);
                if (k.otherCa) { c.caCert = otherCa.c_str(); }
                ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE) << m.what << ", " << k.what;
                const SSL_Error_t expected = k.verifies ? SSL_ERROR_NONE : m.unverified;
                EXPECT_EQ(SSL_Connect(&c, "10.0.2.2", k.server.Port()), expected) << m.what << ", " << k.what;
                if (expected >= SSL_ERROR_NONE) { EXPECT_EQ(Echo(c, "abc\n"), "cba\n") << m.what << ", " << k.what; }
                EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
            }
        }
        End();
    });
}

TEST_F(SdkSslPeerTest, AServerAskingForAClientCertificateTakesOursAndRefusesNone)
{
    SServer server("server.pem", {"-Verify", "1", "-CAfile", Pki::Get().Path("ca.pem")});
    ASSERT_TRUE(server.Ok()) << server.Log();
    Run([&] {
        Begin();
        SSL_Config_t c = Config();
        c.clientCert = clientCert.c_str();
        c.clientKey = clientKey.c_str();
        c.clientKeyPasswd = "secret";
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        ASSERT_EQ(SSL_Connect(&c, "10.0.2.2", server.Port()), SSL_ERROR_NONE) << AllTraces();
        EXPECT_EQ(Echo(c, "client\n"), "tneilc\n");
        uint8_t close[] = "CLOSE\n";
        EXPECT_EQ(SSL_Write(&c, close, 6, 0), 6);
        uint8_t buf[8];
        EXPECT_EQ(SSL_Read(&c, buf, sizeof buf, 10000), -0x7880);
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);

        SSL_Config_t without = Config();
        ASSERT_EQ(SSL_Init(&without), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Connect(&without, "10.0.2.2", server.Port()), SSL_ERROR_INTERNAL);
        EXPECT_EQ(SSL_Destroy(&without), SSL_ERROR_NONE);
        End();
    });
}

TEST_F(SdkSslPeerTest, AMinimumVersionAboveTheServersFails)
{
    SServer server("server.pem", {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"});
    ASSERT_TRUE(server.Ok()) << server.Log();
    Run([&] {
        Begin();
        SSL_Config_t c = Config();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Connect(&c, "10.0.2.2", server.Port()), SSL_ERROR_INTERNAL);
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        // The same server takes a client that allows its version.
        c = Config();
        c.minVersion = SSL_VERSION_TLSv1_1;
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Connect(&c, "10.0.2.2", server.Port()), SSL_ERROR_NONE) << AllTraces();
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        End();
    });
}

// A server that follows the client's order of curves (as OpenSSL does) takes P-256, whose
// exchange costs a fraction of secp521r1's; the other curves stay on offer for servers without it.
TEST_F(SdkSslPeerTest, TheHandshakeOffersSecp256r1FirstAndTheOtherCurvesAfterIt)
{
    SServer server("server.pem", {"-cipher", "ECDHE-RSA-AES128-GCM-SHA256"});
    ASSERT_TRUE(server.Ok()) << server.Log();
    Run([&] {
        Begin();
        SSL_Config_t c = Config();
        ASSERT_TRUE(Connected(c, server.Port()));
        // The answer comes after the server has written what it was offered.
        EXPECT_EQ(Echo(c, "curves\n"), "sevruc\n");
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        End();
    });
    const std::string log = server.Log();
    EXPECT_NE(log.find("Supported groups: secp256r1:secp521r1:"), std::string::npos) << log;
    EXPECT_NE(log.find(":secp384r1:"), std::string::npos) << log;
    EXPECT_NE(log.find(":x25519"), std::string::npos) << log;
}

TEST_F(SdkSslPeerTest, AReadTimeoutReturnsWhatCameOrNothing)
{
    SServer server("server.pem");
    ASSERT_TRUE(server.Ok()) << server.Log();
    Run([&] {
        Begin();
        SSL_Config_t c = Config();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        ASSERT_EQ(SSL_Connect(&c, "10.0.2.2", server.Port()), SSL_ERROR_NONE) << AllTraces();
        uint8_t line[] = "abc\n";
        EXPECT_EQ(SSL_Write(&c, line, 4, 0), 4);
        uint8_t buf[100] = {};
        EXPECT_EQ(SSL_Read(&c, buf, sizeof buf, 2000), 4);
        EXPECT_EQ(std::memcmp(buf, "cba\n", 4), 0);
        EXPECT_EQ(SSL_Read(&c, buf, sizeof buf, 300), 0);
        EXPECT_TRUE(Traced("mqtt ssl read timeout:-0x6800"));
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        End();
    });
}

// The close notify one server sent is that session's: another session whose server just goes
// reads the end of its data, not a close notify.
TEST_F(SdkSslPeerTest, ACloseNotifyBelongsToItsOwnSession)
{
    SServer first("server.pem");
    SServer second("server.pem");
    ASSERT_TRUE(first.Ok() && second.Ok()) << first.Log() << second.Log();
    Run([&] {
        Begin();
        SSL_Config_t a = Config();
        SSL_Config_t b = Config();
        ASSERT_EQ(SSL_Init(&a), SSL_ERROR_NONE);
        ASSERT_EQ(SSL_Init(&b), SSL_ERROR_NONE);
        ASSERT_EQ(SSL_Connect(&a, "10.0.2.2", first.Port()), SSL_ERROR_NONE) << AllTraces();
        ASSERT_EQ(SSL_Connect(&b, "10.0.2.2", second.Port()), SSL_ERROR_NONE) << AllTraces();
        uint8_t close[] = "CLOSE\n";
        EXPECT_EQ(SSL_Write(&a, close, 6, 0), 6);
        uint8_t buf[8];
        EXPECT_EQ(SSL_Read(&a, buf, sizeof buf, 10000), -0x7880);

        // b's connection ends (no timeout: mbedTLS reads its end as 0).
        second.Stop(SIGTERM);
        LetHostIn();
        Traces().clear();
        EXPECT_EQ(SSL_Read(&b, buf, sizeof buf, 5000), 0) << AllTraces();
        EXPECT_FALSE(Traced("read timeout")) << AllTraces();
        // a's ends after its close notify: that is still what a reads.
        first.Stop(SIGTERM);
        LetHostIn();
        EXPECT_EQ(SSL_Read(&a, buf, sizeof buf, 1000), -0x7880) << AllTraces();
        EXPECT_EQ(SSL_Destroy(&a), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Destroy(&b), SSL_ERROR_NONE);
        End();
    });
}

// s_server -www ends its page with a close notify but keeps the connection open until the
// client goes: the read after the page answers that close notify at once, not after its whole
// time limit.
TEST_F(SdkSslPeerTest, AServerClosingAfterItsAnswerEndsTheReadsAtOnce)
{
    SServer web("server.pem", {"-www"});
    ASSERT_TRUE(web.Ok()) << web.Log();
    Run([&] {
        Begin();
        SSL_Config_t c = Config();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        ASSERT_EQ(SSL_Connect(&c, "10.0.2.2", web.Port()), SSL_ERROR_NONE) << AllTraces();
        uint8_t request[] = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_EQ(SSL_Write(&c, request, sizeof request - 1, 0), static_cast<int>(sizeof request - 1));
        std::string page;
        uint8_t buf[1024];
        const u32_t start = sys_now();
        int got = 0;
        while ((got = SSL_Read(&c, buf, sizeof buf, 10000)) > 0) { page.append(reinterpret_cast<char*>(buf), got); }
        const u32_t tookMs = sys_now() - start;
        EXPECT_EQ(page.rfind("HTTP/1.0 200 ok\r\n", 0), 0u) << page;
        EXPECT_NE(page.find("</HTML>"), std::string::npos) << page;
        EXPECT_EQ(got, -0x7880);
        EXPECT_LT(tookMs, 2000u) << AllTraces();
        EXPECT_FALSE(Traced("read timeout")) << AllTraces();
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        End();
    });
}

// A server killed while the session is open: reads end (nothing negative is data), writes fail,
// and the system goes on (a new session to another server works).
TEST_F(SdkSslPeerTest, AServerKilledMidSessionEndsItWithoutStoppingAnything)
{
    SServer doomed("server.pem");
    SServer other("server.pem");
    ASSERT_TRUE(doomed.Ok() && other.Ok());
    Run([&] {
        Begin();
        SSL_Config_t c = Config();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        ASSERT_EQ(SSL_Connect(&c, "10.0.2.2", doomed.Port()), SSL_ERROR_NONE) << AllTraces();
        doomed.Stop(SIGKILL);
        LetHostIn();
        uint8_t buf[8];
        EXPECT_LE(SSL_Read(&c, buf, sizeof buf, 2000), 0);
        uint8_t line[] = "lost\n";
        int written = 0;
        for (int i = 0; i < 3 && written >= 0; ++i) {
            written = SSL_Write(&c, line, 5, 0);
            LetHostIn();
        }
        EXPECT_LT(written, 0);
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);

        SSL_Config_t d = Config();
        ASSERT_EQ(SSL_Init(&d), SSL_ERROR_NONE);
        ASSERT_EQ(SSL_Connect(&d, "10.0.2.2", other.Port()), SSL_ERROR_NONE);
        EXPECT_EQ(Echo(d, "still\n"), "llits\n");
        EXPECT_EQ(SSL_Destroy(&d), SSL_ERROR_NONE);
        End();
    });
}

// Servers that take the connection and then do not speak TLS: silent, or sending our own hello
// back. Each connect ends in bounded time with an error, and the state then serves a good server.
TEST_F(SdkSslPeerTest, AServerThatDoesNotSpeakTlsEndsTheConnectInTimeWithAnError)
{
    bearer::EchoServer silent(false, true);
    bearer::EchoServer echoing(false);
    SServer good("server.pem");
    ASSERT_TRUE(good.Ok()) << good.Log();
    struct Case {
        const char* what;
        std::uint16_t port;
        SSL_Error_t expected;
        const char* trace;
        u32_t withinMs;
    };
    const Case cases[] = {
        {"silent", silent.Port(), SSL_ERROR_TIMEOUT, "mbedtls_ssl_handshake returned -0x6800", 31000},
        {"echoing", echoing.Port(), SSL_ERROR_INTERNAL, "mbedtls_ssl_handshake returned", 5000},
    };
    Run([&] {
        Begin();
        bearer->Router().Silent(silent.Port());
        SSL_Config_t c = Config();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        for (const Case& k : cases) {
            Traces().clear();
            const std::string port = std::to_string(k.port);
            const u32_t start = sys_now();
            EXPECT_EQ(SSL_Connect(&c, "10.0.2.2", port.c_str()), k.expected) << k.what;
            EXPECT_LE(sys_now() - start, k.withinMs) << k.what;
            EXPECT_TRUE(Traced(k.trace)) << k.what << "\n" << AllTraces();
        }
        ASSERT_EQ(SSL_Connect(&c, "10.0.2.2", good.Port()), SSL_ERROR_NONE) << AllTraces();
        EXPECT_EQ(Echo(c, "after\n"), "retfa\n");
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        End();
    });
}

TEST_F(SdkSslPeerTest, ArgumentsOutsideTheCallingOrderOrRangesAreRefused)
{
    const std::string closed = std::to_string(bearer::ClosedTcpPort());
    Run([&] {
        Begin();
        const uint32_t heapBefore = OsHeapUsed();
        using Edit = void (*)(SSL_Config_t&);
        struct InitCase {
            const char* what;
            Edit edit;
            SSL_Error_t expected;
        };
        const InitCase inits[] = {
            {"obj already set", [](SSL_Config_t& c) { c.obj = &c; }, SSL_ERROR_PARAM},
            {"no CA", [](SSL_Config_t& c) { c.caCert = nullptr; }, SSL_ERROR_PARAM},
            {"minimum 4", [](SSL_Config_t& c) { c.minVersion = SSL_VERSION_MAX; }, SSL_ERROR_PARAM},
            {"maximum 4", [](SSL_Config_t& c) { c.maxVersion = SSL_VERSION_MAX; }, SSL_ERROR_PARAM},
            {"maximum below minimum", [](SSL_Config_t& c) { c.maxVersion = SSL_VERSION_TLSv1_1; }, SSL_ERROR_PARAM},
            {"verify mode past the last", [](SSL_Config_t& c) { c.verifyMode = SSL_VERIFY_MODE_MAX; }, SSL_ERROR_PARAM},
            {"required without a host name", [](SSL_Config_t& c) { c.hostName = nullptr; }, SSL_ERROR_PARAM},
            {"mode left 0 without a host name",
             [](SSL_Config_t& c) {
                 c.verifyMode = static_cast<SSL_Verify_Mode_t>(0);
                 c.hostName = nullptr;
             },
             SSL_ERROR_PARAM},
            {"CA not PEM", [](SSL_Config_t& c) { c.caCert = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"; },
             SSL_ERROR_PARSE},
            {"CRL not PEM", [](SSL_Config_t& c) { c.caCrl = "not a CRL"; }, SSL_ERROR_PARSE},
            {"client certificate not PEM",
             [](SSL_Config_t& c) {
                 c.clientCert = "not a certificate";
                 c.clientKey = "not a key";
             },
             SSL_ERROR_PARSE},
        };
        for (const InitCase& k : inits) {
            SSL_Config_t c = Config();
            k.edit(c);
            void* obj = c.obj;
            EXPECT_EQ(SSL_Init(&c), k.expected) << k.what;
            EXPECT_EQ(c.obj, obj) << k.what;
        }
        EXPECT_EQ(SSL_Init(nullptr), SSL_ERROR_PARAM);
        // A key without its password, or with a wrong one.
        for (const char* password : {static_cast<const char*>(nullptr), "wrong"}) {
            SSL_Config_t c = Config();
            c.clientCert = clientCert.c_str();
            c.clientKey = clientKey.c_str();
            c.clientKeyPasswd = password;
            EXPECT_EQ(SSL_Init(&c), SSL_ERROR_PARSE);
            EXPECT_EQ(c.obj, nullptr);
        }
        // The modes that let an unverified server through need no name.
        for (const SSL_Verify_Mode_t mode : {SSL_VERIFY_MODE_OPTIONAL, SSL_VERIFY_MODE_NONE}) {
            SSL_Config_t c = Config(mode, nullptr);
            EXPECT_EQ(SSL_Init(&c), SSL_ERROR_NONE) << mode;
            EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        }
        // A key without its certificate is not used, and a CA text with one bad certificate
        // among good ones is taken.
        {
            SSL_Config_t c = Config();
            c.clientKey = clientKey.c_str();
            EXPECT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
            EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
            const std::string mixed = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" + ca;
            c = Config();
            c.caCert = mixed.c_str();
            EXPECT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
            EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        }
        EXPECT_EQ(OsHeapUsed(), heapBefore);
        // All the material parsed and freed: mbedTLS took it from the firmware's heap, none from
        // the host's.
        {
            SSL_Config_t c = Config();
            c.caCrl = crl.c_str();
            c.clientCert = clientCert.c_str();
            c.clientKey = clientKey.c_str();
            c.clientKeyPasswd = "secret";
            g_keepTraces = false;
            const size_t cHeapBefore = HostHeapInUse();
            ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
            EXPECT_GT(OsHeapUsed(), heapBefore);
            EXPECT_EQ(HostHeapInUse(), cHeapBefore);
            EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
            EXPECT_EQ(OsHeapUsed(), heapBefore);
            g_keepTraces = true;
        }

        // Calls without a state, or before a session.
        SSL_Config_t none = Config();
        uint8_t buf[4] = {};
        EXPECT_EQ(SSL_Connect(nullptr, "10.0.2.2", "1"), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Connect(&none, "10.0.2.2", "1"), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Write(&none, buf, 4, 0), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Read(&none, buf, 4, 0), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Close(&none), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Destroy(&none), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Close(nullptr), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Destroy(nullptr), SSL_ERROR_PARAM);

        SSL_Config_t c = Config();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Write(&c, buf, 4, 0), SSL_ERROR_PARAM);   // not connected
        EXPECT_EQ(SSL_Read(&c, buf, 4, 0), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Connect(&c, nullptr, "1"), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Connect(&c, "10.0.2.2", nullptr), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Connect(&c, "10.0.2.2", closed.c_str()), SSL_ERROR_CONNECTION);
        EXPECT_TRUE(Traced("mbedtls_net_connect failed: 0x"));
        EXPECT_EQ(SSL_Read(&c, nullptr, 4, 0), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Read(&c, buf, 0, 0), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Read(&c, buf, 4, -1), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Write(&c, nullptr, 4, 0), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Write(&c, buf, -1, 0), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Close(&c), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_PARAM);
        EXPECT_EQ(OsHeapUsed(), heapBefore);
        End();
    });
}

}  // namespace
