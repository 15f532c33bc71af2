// The application clients' TLS configuration over lwIP's TLS layer, in the booted kernel's "CFW"
// task: the layout of lwIP's record it relies on, what it sets, and what it refuses.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "altcp_tls_config3.h"
#include "cos.h"
#include "lwip/altcp_tcp.h"
#include "lwip/altcp_tls.h"
#include "mbedtls/ctr_drbg.h"
#include "mbedtls/ssl.h"
#include "mbedtls/threading.h"
#include "net_fixture.h"
#include "sim/host_heap.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "tls_test_pki.h"

namespace {

using cfw_test::CfwTest;
using namespace net_test;
using tls_test::Pki;

const mbedtls_ssl_config* Ssl(const altcp_tls_config* conf) { return reinterpret_cast<const mbedtls_ssl_config*>(conf); }

class NetTlsConfigTest : public CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        ASSERT_TRUE(Pki::Get().Ok()) << Pki::Get().Log();
        ca = Pki::Get().Text("ca.pem");
        crl = Pki::Get().Text("crl.pem");
        cert = Pki::Get().Text("client.pem");
        key = Pki::Get().Text("client_enc.key");
    }
    std::string ca, crl, cert, key;
};

// The configuration is completed through lwIP's record read as mbedTLS's: lwIP's own calls
// must show through it (a client's and a server's end, lwIP's verification and random source).
TEST_F(NetTlsConfigTest, LwipsConfigurationRecordBeginsWithMbedTlsConfiguration)
{
    Run([&] {
        altcp_tls_config* client = altcp_tls_create_config_client(nullptr, 0);
        altcp_tls_config* server = altcp_tls_create_config_server(0);
        ASSERT_NE(client, nullptr);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(Ssl(client)->endpoint, unsigned{MBEDTLS_SSL_IS_CLIENT});
        EXPECT_EQ(Ssl(server)->endpoint, unsigned{MBEDTLS_SSL_IS_SERVER});
        EXPECT_EQ(Ssl(client)->transport, unsigned{MBEDTLS_SSL_TRANSPORT_STREAM});
        EXPECT_EQ(Ssl(client)->authmode, unsigned{MBEDTLS_SSL_VERIFY_OPTIONAL});
        EXPECT_EQ(Ssl(client)->f_rng, &mbedtls_ctr_drbg_random);
        EXPECT_NE(Ssl(client)->p_rng, nullptr);
        // lwIP's free leaves what mbedTLS allocated inside the record (a server's DH parameters).
        for (altcp_tls_config* conf : {client, server}) {
            mbedtls_ssl_config_free(reinterpret_cast<mbedtls_ssl_config*>(conf));
            altcp_tls_free_config(conf);
        }
    });
}

TEST_F(NetTlsConfigTest, ClientConfigurationCarriesVerificationVersionsMaterialAndName)
{
    Run([&] {
        altcp_tls_config* conf = altcp_tls_create_config_client3(MBEDTLS_SSL_VERIFY_REQUIRED, ca.c_str(), crl.c_str(),
                                                                 cert.c_str(), key.c_str(), "secret", "tls.test", 2, 3,
                                                                 "module");
        ASSERT_NE(conf, nullptr);
        const mbedtls_ssl_config* ssl = Ssl(conf);
        EXPECT_EQ(ssl->authmode, unsigned{MBEDTLS_SSL_VERIFY_REQUIRED});
        EXPECT_EQ(ssl->min_major_ver, MBEDTLS_SSL_MAJOR_VERSION_3);
        EXPECT_EQ(ssl->min_minor_ver, 2);
        EXPECT_EQ(ssl->max_minor_ver, 3);
        ASSERT_NE(ssl->ca_chain, nullptr);
        EXPECT_NE(ssl->ca_crl, nullptr);
        EXPECT_NE(ssl->key_cert, nullptr);
        EXPECT_NE(ssl->cert_profile->allowed_mds & MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA1), 0u);
        EXPECT_EQ(ssl->cert_profile->rsa_min_bitlen, 1024u);
        EXPECT_EQ(ssl->sig_hashes[0], MBEDTLS_MD_SHA512);
        // P-256 offered first, the other curves after it.
        ASSERT_NE(ssl->curve_list, nullptr);
        EXPECT_EQ(ssl->curve_list[0], MBEDTLS_ECP_DP_SECP256R1);
        EXPECT_EQ(ssl->curve_list[1], MBEDTLS_ECP_DP_SECP521R1);
        EXPECT_STREQ(altcp_tls_config_hostname3(conf), "tls.test");

        // One configuration at a time: a second waits for the first to go.
        EXPECT_EQ(altcp_tls_create_config_client3(0, ca.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 3, 3, nullptr),
                  nullptr);

        // Its sessions take the name; a plain TCP connection has no session to take it.
        ASSERT_TRUE(InCore([&] {
            altcp_pcb* tls = altcp_tls_new(conf, IPADDR_TYPE_V4);
            ASSERT_NE(tls, nullptr);
            EXPECT_EQ(altcp_tls_set_hostname3(tls, conf), ERR_OK);
            EXPECT_STREQ(static_cast<mbedtls_ssl_context*>(altcp_tls_context(tls))->hostname, "tls.test");
            altcp_abort(tls);
            altcp_pcb* plain = altcp_tcp_new_ip_type(IPADDR_TYPE_V4);
            EXPECT_EQ(altcp_tls_set_hostname3(plain, conf), ERR_ARG);
            altcp_abort(plain);
        }));
        altcp_tls_free_config3(conf);
        EXPECT_EQ(altcp_tls_config_hostname3(conf), nullptr);

        // Without the optional parts; a CA that does not parse only shows at the handshake.
        conf = altcp_tls_create_config_client3(0, "not a certificate", nullptr, nullptr, nullptr, nullptr, nullptr, 3, 3,
                                               nullptr);
        ASSERT_NE(conf, nullptr);
        EXPECT_EQ(Ssl(conf)->ca_crl, nullptr);
        EXPECT_EQ(Ssl(conf)->key_cert, nullptr);
        EXPECT_EQ(altcp_tls_config_hostname3(conf), nullptr);
        altcp_tls_free_config3(conf);
    });
}

TEST_F(NetTlsConfigTest, BadArgumentsAndMaterialAreRefusedAndLeaveNothingInUse)
{
    const std::string longName(256, 'a');
    struct Case {
        const char* what;
        int verify;
        const char* ca;
        const char* crl;
        const char* cert;
        const char* key;
        const char* password;
        const char* host;
        int minVersion, maxVersion;
    };
    Run([&] {
        const Case cases[] = {
            {"no CA", 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 3},
            {"verify mode 3", 3, ca.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 3, 3},
            {"verify mode -1", -1, ca.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 3, 3},
            {"maximum below minimum", 2, ca.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 3, 2},
            {"maximum 4", 2, ca.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 3, 4},
            {"host name of 256", 2, ca.c_str(), nullptr, nullptr, nullptr, nullptr, longName.c_str(), 3, 3},
            {"CRL not parsed", 2, ca.c_str(), "not a CRL", nullptr, nullptr, nullptr, nullptr, 3, 3},
            {"certificate not parsed", 2, ca.c_str(), nullptr, "not a certificate", key.c_str(), "secret", nullptr, 3, 3},
            {"wrong key password", 2, ca.c_str(), nullptr, cert.c_str(), key.c_str(), "wrong", nullptr, 3, 3},
            {"no key password", 2, ca.c_str(), nullptr, cert.c_str(), key.c_str(), nullptr, nullptr, 3, 3},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(altcp_tls_create_config_client3(c.verify, c.ca, c.crl, c.cert, c.key, c.password, c.host,
                                                      c.minVersion, c.maxVersion, nullptr),
                      nullptr)
                << c.what;
        }
        // Nothing was left in use, and a host name of 255 is one.
        altcp_tls_config* conf = altcp_tls_create_config_client3(2, ca.c_str(), nullptr, nullptr, nullptr, nullptr,
                                                                  longName.substr(1).c_str(), 3, 3, nullptr);
        ASSERT_NE(conf, nullptr);
        altcp_tls_free_config3(conf);
        altcp_tls_free_config3(nullptr);
    });
}

// mbedTLS takes what it allocates for a configuration from the firmware's heap, none from the
// host's, and a freed configuration gives it all back (lwIP's free leaves the own certificate's
// node in its record).
TEST_F(NetTlsConfigTest, AConfigurationTakesTheFirmwareHeapAndFreedGivesItAllBack)
{
    if (!sim::kHostHeapCounted) { GTEST_SKIP() << sim::kHostHeapNotCounted; }
    Run([&] {
        const UINT32 blocksBefore = g_CosMallocNum;
        const std::size_t hostBefore = sim::HostHeapInUse();
        altcp_tls_config* conf = altcp_tls_create_config_client3(MBEDTLS_SSL_VERIFY_REQUIRED, ca.c_str(), crl.c_str(),
                                                                 cert.c_str(), key.c_str(), "secret", "tls.test", 3, 3,
                                                                 "module");
        ASSERT_NE(conf, nullptr);
        EXPECT_EQ(sim::HostHeapInUse(), hostBefore);
        EXPECT_GT(g_CosMallocNum, blocksBefore + 10);   // lwIP's record, the parsed certificates and key
        altcp_tls_free_config3(conf);
        EXPECT_EQ(g_CosMallocNum, blocksBefore);
    });
}

// mbedTLS's mutexes are the kernel's: one kernel mutex stands for all of them, taken by the
// locking task (nested locks too) and free once the last is unlocked.
TEST_F(NetTlsConfigTest, MbedTlsMutexesTakeOneKernelMutex)
{
    Run([&] {
        const u8 self = sxr_GetCurrentTaskId();
        auto ownedBySelf = [&] {
            int owned = 0;
            for (const Mutex_t& m : sxr_Mutex.Mutex) { owned += m.Next == SXR_MBX_ALLOCATED && m.TaskId == self; }
            return owned;
        };
        mbedtls_threading_mutex_t outer, inner;
        mbedtls_mutex_init(&outer);
        mbedtls_mutex_init(&inner);
        ASSERT_EQ(mbedtls_mutex_lock(&outer), 0);
        EXPECT_EQ(ownedBySelf(), 1);
        ASSERT_EQ(mbedtls_mutex_lock(&inner), 0);
        EXPECT_EQ(ownedBySelf(), 1);
        EXPECT_EQ(mbedtls_mutex_unlock(&inner), 0);
        EXPECT_EQ(ownedBySelf(), 1);
        EXPECT_EQ(mbedtls_mutex_unlock(&outer), 0);
        EXPECT_EQ(ownedBySelf(), 0);
        mbedtls_mutex_free(&inner);
        mbedtls_mutex_free(&outer);
    });
}

int g_lockInInterrupt = 1;
mbedtls_threading_mutex_t g_context;

// A lock asked for in an interrupt handler (a function timer's) never waits on the kernel's
// mutex: it is refused, even while a task holds the context, and the task's lock goes on.
TEST_F(NetTlsConfigTest, AnMbedTlsLockInAnInterruptHandlerIsRefusedWithoutWaiting)
{
    Run([&] {
        mbedtls_mutex_init(&g_context);
        ASSERT_EQ(mbedtls_mutex_lock(&g_context), 0);
        _sxr_StartFunctionTimer(10, [](void*) { g_lockInInterrupt = mbedtls_mutex_lock(&g_context); }, nullptr, 0, 0);
        sxr_Sleep(100);
        EXPECT_EQ(g_lockInInterrupt, MBEDTLS_ERR_THREADING_MUTEX_ERROR);
        EXPECT_EQ(mbedtls_mutex_unlock(&g_context), 0);
        mbedtls_mutex_free(&g_context);
    });
}

// A restart (the firmware update's) finds no configuration of the start before: an MQTT session
// over TLS that was up at the restart left its configuration in use, and every later start's
// session was refused one.
TEST_F(NetTlsConfigTest, ARestartFindsNoConfigurationInUse)
{
    Run([&] {
        cfw_test::PowerOn();
        ASSERT_NE(altcp_tls_create_config_client3(0, ca.c_str(), nullptr, nullptr, nullptr, nullptr, "tls.test", 3, 3,
                                                  nullptr),
                  nullptr);
    });   // the restart: the configuration is not freed
    Run([&] {
        cfw_test::PowerOn();
        altcp_tls_config* conf =
            altcp_tls_create_config_client3(0, ca.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 3, 3, nullptr);
        ASSERT_NE(conf, nullptr);
        EXPECT_EQ(altcp_tls_config_hostname3(conf), nullptr);
        altcp_tls_free_config3(conf);
    });
}

}  // namespace
