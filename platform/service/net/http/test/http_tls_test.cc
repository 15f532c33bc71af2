// HTTPS against openssl s_server -WWW with the tests' certificates for "tls.test", names answered
// by dnsmasq on the host: without the CA file in the file system any server is taken; with it,
// the chain, the validity and the URL's host name must hold.
#include <gtest/gtest.h>

#include <string>

#include "bearer/host_peers.h"
#include "http_fixture.h"
#include "http_peers.h"
#include "sdk_ram_volume.h"
#include "sffs.h"
#include "tls_test_pki.h"
#include "vfs.h"

namespace {

using namespace http_test;

struct TlsCase {
    const char* name;
    const char* caFile;       // installed as the CA file; "" for none
    const char* serverCert;
    const char* host;         // in the URL
    bool ok;
};

class HttpTlsTest : public HttpTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(HttpTlsTest, TheServerIsCheckedOnlyWhenTheCaFileIsInstalled)
{
    const TlsCase& c = GetParam();
    const tls_test::Pki& pki = tls_test::Pki::Get();
    ASSERT_TRUE(pki.Ok()) << pki.Log();
    const std::string page = "a page served over TLS\n";
    TlsServer server(c.serverCert, {{"page.txt", page}});
    ASSERT_NE(server.Port(), 0);
    const std::string hosts = MakeTempDir();
    WriteFile(hosts + "/hosts", "10.0.2.2 tls.test other.test\n");
    bearer::Dnsmasq dns(hosts + "/hosts");
    ASSERT_NE(dns.Port(), 0);
    sdk_test::ResetRamVolume();
    Run([&] {
        bearer::RouterConfig config;
        config.dnsPort = dns.Port();
        Begin(config);
        ASSERT_EQ(sffsVfsMkfs(sdk_test::RamVolume()), 0);
        ASSERT_EQ(sffsVfsMount("/", sdk_test::RamVolume(), 4, false), 0);
        if (*c.caFile != '\0') {
            const std::string ca = pki.Text(c.caFile);
            ASSERT_EQ(vfs_file_write(HTTPS_CA_FILE, ca.data(), ca.size()), static_cast<ssize_t>(ca.size()));
        }
        UartOutput().clear();
        {
            Fetch f;
            mUpnpHttpResponse* res = f.Get("https://" + std::string(c.host) + ":" + std::to_string(server.Port()) +
                                           "/page.txt");
            ASSERT_EQ(res != nullptr, c.ok);
            if (res != nullptr) {
                EXPECT_EQ(mupnp_http_response_getstatuscode(res), 200);
                EXPECT_EQ(std::string(mupnp_http_response_getcontent(res)), page);
                EXPECT_EQ(UartOutput(), "");
            } else {
                EXPECT_EQ(UartOutput(), "failure, pelase check your network or certificate!\n");
            }
        }
        End();
    });
    RemoveTree(hosts);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HttpTlsTest,
    ::testing::Values(TlsCase{"NoCaFileTakesAServerByAddress", "", "server.pem", "10.0.2.2", true},
                      TlsCase{"NoCaFileTakesAnExpiredCertificate", "", "expired.pem", "tls.test", true},
                      TlsCase{"CaFileAcceptsTheRightServer", "ca.pem", "server.pem", "tls.test", true},
                      TlsCase{"CaFileOfAnotherAuthorityRefuses", "other_ca.pem", "server.pem", "tls.test", false},
                      TlsCase{"CaFileRefusesAnExpiredCertificate", "ca.pem", "expired.pem", "tls.test", false},
                      TlsCase{"CaFileRefusesAnotherHostName", "ca.pem", "server.pem", "other.test", false},
                      TlsCase{"CaFileRefusesTheAddressForTheName", "ca.pem", "server.pem", "10.0.2.2", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
