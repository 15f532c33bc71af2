// The TLS family's peer tests' fixture: the module on the bearer double, which reaches openssl
// s_server on the host's loopback (10.0.2.2 from the module), the tests' certificates for
// "tls.test", and the SDK's trace lines kept by the test (the real trace needs the host link).
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "api_ssl.h"
#include "bearer/gprs_bearer.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_peer_fixture.h"
#include "tls_test_pki.h"

namespace ssl_peer {

using bearer::GprsBearer;
using bearer::RouterConfig;
using cfw_test::CfwTest;
using tls_test::Pki;

std::vector<std::string>& Traces();
extern bool g_keepTraces;   // off while the host heap is measured
bool Traced(const std::string& part);
std::string AllTraces();
uint32_t OsHeapUsed();

class SdkSslPeerTest : public sdk_test::BearerPeerTest {
protected:
    std::string ca, otherCa, crl, clientCert, clientKey;

    void SetUp() override
    {
        BearerPeerTest::SetUp();
        // A server killed under the bearer's router: its writes to the gone socket must not end
        // the test program.
        (void)signal(SIGPIPE, SIG_IGN);
        Traces().clear();
        ASSERT_TRUE(Pki::Get().Ok()) << Pki::Get().Log();
        ca = Pki::Get().Text("ca.pem");
        otherCa = Pki::Get().Text("other_ca.pem");
        crl = Pki::Get().Text("crl.pem");
        clientCert = Pki::Get().Text("client.pem");
        clientKey = Pki::Get().Text("client_enc.key");
    }
    void Begin()
    {
        cfw_test::PowerOn();
        RouterConfig config;
        config.hostWaitMs = 500;
        // s_server's answers take what the host's load makes them take: simulated time waits.
        config.answerWaitMs = 30000;
        OpenBearer(config);
    }
    // Lets the bearer take what the host sent (a server gone, ...) while simulated time passes.
    void LetHostIn()
    {
        for (int i = 0; i < 10; ++i) {
            bearer->Router().ExpectHost();
            bearer->Wake();
            net_test::SleepMs(50);
        }
    }
    SSL_Config_t Config(SSL_Verify_Mode_t mode = SSL_VERIFY_MODE_REQUIRED, const char* host = "tls.test")
    {
        SSL_Config_t c{};
        c.caCert = ca.c_str();
        c.hostName = host;
        c.minVersion = SSL_VERSION_TLSv1_2;
        c.maxVersion = SSL_VERSION_TLSv1_2;
        c.verifyMode = mode;
        c.entropyCustom = "hx41 test";
        return c;
    }
    // SSL_Init and SSL_Connect of `c` to the server at `port`; false (the traces reported) when
    // either fails.
    bool Connected(SSL_Config_t& c, const char* port)
    {
        if (SSL_Init(&c) != SSL_ERROR_NONE) { return false; }
        const SSL_Error_t ret = SSL_Connect(&c, "10.0.2.2", port);
        EXPECT_EQ(ret, SSL_ERROR_NONE) << AllTraces();
        return ret == SSL_ERROR_NONE;
    }
    // Sends a line and reads its reversed answer (line length bytes).
    std::string Echo(SSL_Config_t& c, const std::string& line)
    {
        std::string out = line;
        EXPECT_EQ(SSL_Write(&c, reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(out.size()), 1000),
                  static_cast<int>(out.size()));
        std::string back(line.size(), '\0');
        const int n = SSL_Read(&c, reinterpret_cast<uint8_t*>(back.data()), static_cast<int>(back.size()), 10000);
        back.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return back;
    }
};
}  // namespace ssl_peer
