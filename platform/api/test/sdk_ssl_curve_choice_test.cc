// The TLS family in an image whose mbedTLS configuration chooses the curves its clients offer:
// this program is built with secp384r1 alone (HX_TLS_CURVES), against openssl s_server limited to
// ECDHE key exchanges, so that a shared curve is the only way to a handshake.
#include <gtest/gtest.h>

#include <string>

#include "api_ssl.h"
#include "sdk_ssl_peer_fixture.h"
#include "tls_s_server.h"

namespace {

using ssl_peer::AllTraces;
using ssl_peer::OsHeapUsed;
using ssl_peer::SdkSslPeerTest;
using ssl_peer::Traced;
using tls_test::SServer;

class SdkSslCurveChoiceTest : public SdkSslPeerTest {};

TEST_F(SdkSslCurveChoiceTest, TheChosenCurveIsOfferedAloneAndAServerWithoutItFailsTheConnectCleanly)
{
    const std::string ecdheOnly = "ECDHE-RSA-AES128-GCM-SHA256";
    SServer withIt("server.pem", {"-cipher", ecdheOnly, "-groups", "P-256:P-384"});
    SServer without("server.pem", {"-cipher", ecdheOnly, "-groups", "P-256:P-521:X25519"});
    ASSERT_TRUE(withIt.Ok()) << withIt.Log();
    ASSERT_TRUE(without.Ok()) << without.Log();
    Run([&] {
        Begin();
        const uint32_t heapBefore = OsHeapUsed();
        SSL_Config_t c = Config();
        ASSERT_TRUE(Connected(c, withIt.Port()));
        // The answer comes after the server has written what it was offered.
        EXPECT_EQ(Echo(c, "curves\n"), "sevruc\n");
        EXPECT_EQ(SSL_Close(&c), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);

        // No curve in common: the server's alert ends the handshake with an error, the state is
        // still the application's to destroy, and nothing is left behind.
        c = Config();
        ASSERT_EQ(SSL_Init(&c), SSL_ERROR_NONE);
        EXPECT_EQ(SSL_Connect(&c, "10.0.2.2", without.Port()), SSL_ERROR_INTERNAL);
        EXPECT_TRUE(Traced("mbedtls_ssl_handshake returned -0x7780")) << AllTraces();
        EXPECT_EQ(SSL_Write(&c, reinterpret_cast<uint8_t*>(const_cast<char*>("x")), 1, 0), SSL_ERROR_PARAM);
        EXPECT_EQ(SSL_Destroy(&c), SSL_ERROR_NONE);
        EXPECT_EQ(OsHeapUsed(), heapBefore);
        End();
    });
    const std::string log = withIt.Log();
    EXPECT_NE(log.find("Supported groups: secp384r1\n"), std::string::npos) << log;
}

}  // namespace
