// The application clients' TLS configuration on lwIP's TLS layer. lwIP makes the client
// configuration (defaults for a client on a stream, its random source) through its public call;
// its record begins with the mbedTLS configuration, which this module then completes with
// mbedTLS's own calls (the net tests hold that layout). The material the configuration refers to
// lives here, one set at a time.
#include "altcp_tls_config3.h"

#include <cstring>

#include "arch/cc.h"
#include "lwip/priv/altcp_priv.h"
#include "mbedtls/ctr_drbg.h"
#include "mbedtls/entropy.h"
#include "mbedtls/pk.h"
#include "mbedtls/ssl.h"
#include "mbedtls/x509_crl.h"
#include "mbedtls/x509_crt.h"
#include "tls_curves.h"

// lwIP's table of the TLS layer's functions: it tells a TLS connection from a plain one.
extern "C" const struct altcp_functions altcp_mbedtls_functions;

namespace {

constexpr size_t kMaxHostName = 255;   // mbedTLS's limit for a server name

// mbedTLS's default profile with SHA-1 accepted as well: servers of devices still sign with it.
const mbedtls_x509_crt_profile kProfile = {
    MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA1) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA224) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA256) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA384) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA512),
    0xFFFFFFF,   // any public key type
    0xFFFFFFF,   // any curve
    1024,        // RSA keys of at least this many bits
};
// The signature hashes offered to the server, the strongest first.
const int kSignatureHashes[] = {MBEDTLS_MD_SHA512, MBEDTLS_MD_SHA384, MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA224,
                                MBEDTLS_MD_SHA1, MBEDTLS_MD_NONE};

// What the one configuration refers to. What mbedTLS allocates for it comes from the firmware's
// heap, as lwIP's record does: a restart makes that heap afresh.
struct Material {
    altcp_tls_config* conf = nullptr;   // NULL: none made
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_x509_crt ca;
    mbedtls_x509_crl crl;
    mbedtls_x509_crt cert;
    mbedtls_pk_context key;
    // The node naming cert and key that mbedTLS adds to lwIP's record; NULL: none.
    mbedtls_ssl_key_cert* ownCert = nullptr;
    bool hasHostName = false;
    char hostName[kMaxHostName + 1] = {};
};
Material g_material;

void altcp_mbedtls_debug(void* ctx, int level, const char* file, int line, const char* str)
{
    sys_arch_printf("altcp_mbedtls %s,%d,%s\n", file, line, str);
}

void InitMaterial()
{
    mbedtls_entropy_init(&g_material.entropy);
    mbedtls_ctr_drbg_init(&g_material.drbg);
    mbedtls_x509_crt_init(&g_material.ca);
    mbedtls_x509_crl_init(&g_material.crl);
    mbedtls_x509_crt_init(&g_material.cert);
    mbedtls_pk_init(&g_material.key);
    g_material.hasHostName = false;
    g_material.hostName[0] = '\0';
}

// Frees what mbedTLS allocated for the material, lwIP's record left alone; freeing an
// initialised, empty context is harmless.
void FreeParsed()
{
    // The own certificate's node goes through mbedTLS's own free, from a configuration holding
    // only it.
    mbedtls_ssl_config holder;
    mbedtls_ssl_config_init(&holder);
    holder.key_cert = g_material.ownCert;
    mbedtls_ssl_config_free(&holder);
    g_material.ownCert = nullptr;
    mbedtls_pk_free(&g_material.key);
    mbedtls_x509_crt_free(&g_material.cert);
    mbedtls_x509_crl_free(&g_material.crl);
    mbedtls_x509_crt_free(&g_material.ca);
    mbedtls_ctr_drbg_free(&g_material.drbg);
    mbedtls_entropy_free(&g_material.entropy);
    g_material.conf = nullptr;
    g_material.hasHostName = false;
}

// Frees the material and lwIP's record. lwIP's free releases only what lwIP allocated, so
// what mbedTLS's calls added to the record (the own certificate's node) is freed here first.
void FreeMaterial()
{
    if (g_material.conf != nullptr) {
        mbedtls_ssl_config_free(reinterpret_cast<mbedtls_ssl_config*>(g_material.conf));
        g_material.ownCert = nullptr;
        altcp_tls_free_config(g_material.conf);
    }
    FreeParsed();
}

// PEM is parsed with its terminating NUL counted.
size_t PemLength(const char* pem) { return std::strlen(pem) + 1; }
const unsigned char* Bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

bool ArgumentsOk(int verify_mode, const char* ca_pem, const char* hostname, int minVersion, int maxVersion)
{
    if (ca_pem == nullptr) { return false; }
    if (verify_mode < MBEDTLS_SSL_VERIFY_NONE || verify_mode > MBEDTLS_SSL_VERIFY_REQUIRED) { return false; }
    if (minVersion < MBEDTLS_SSL_MINOR_VERSION_0 || maxVersion > MBEDTLS_SSL_MINOR_VERSION_3 || maxVersion < minVersion) {
        return false;
    }
    return hostname == nullptr || std::strlen(hostname) <= kMaxHostName;
}

// The material parsed and set on `conf`; false (traced) on a failure that refuses the configuration.
bool LoadMaterial(mbedtls_ssl_config* conf, const char* ca_pem, const char* ca_crl, const char* cert_pem,
                  const char* key_pem, const char* key_passwd)
{
    sys_arch_printf("mbedtls_x509_crt_parse +++: %d\n", static_cast<int>(PemLength(ca_pem)));
    int ret = mbedtls_x509_crt_parse(&g_material.ca, Bytes(ca_pem), PemLength(ca_pem));
    // A CA that does not parse only shows when the server's certificate is checked.
    if (ret != 0) { sys_arch_printf("mbedtls_x509_ca_parse failed: %d\n", ret); }
    if (ca_crl != nullptr) {
        ret = mbedtls_x509_crl_parse(&g_material.crl, Bytes(ca_crl), PemLength(ca_crl));
        if (ret != 0) {
            sys_arch_printf("mbedtls_x509_crl_parse ca crl failed: %d\n", ret);
            return false;
        }
    }
    if (cert_pem != nullptr && key_pem != nullptr) {
        ret = mbedtls_x509_crt_parse(&g_material.cert, Bytes(cert_pem), PemLength(cert_pem));
        if (ret != 0) {
            sys_arch_printf("mbedtls_x509_crt_parse failed: %d\n", ret);
            return false;
        }
        const size_t passwdLength = key_passwd == nullptr ? 0 : std::strlen(key_passwd);
        ret = mbedtls_pk_parse_key(&g_material.key, Bytes(key_pem), PemLength(key_pem), Bytes(key_passwd),
                                   passwdLength);
        if (ret == 0) { ret = mbedtls_ssl_conf_own_cert(conf, &g_material.cert, &g_material.key); }
        if (ret == 0) { g_material.ownCert = conf->key_cert; }
        if (ret != 0) {
            sys_arch_printf("mbedtls_x509_key_parse +++: %d\n", ret);
            return false;
        }
    }
    mbedtls_ssl_conf_ca_chain(conf, &g_material.ca, ca_crl != nullptr ? &g_material.crl : nullptr);
    return true;
}

// The TLS session of a connection, NULL for a plain one. lwIP's context call reads any
// connection's state as a TLS one: only a TLS layer has one.
mbedtls_ssl_context* Session(altcp_pcb* conn)
{
    if (conn == nullptr || conn->fns != &altcp_mbedtls_functions) { return nullptr; }
    return static_cast<mbedtls_ssl_context*>(altcp_tls_context(conn));
}

}  // namespace

extern "C" {

struct altcp_tls_config* altcp_tls_create_config_client3(int verify_mode, const char* ca_pem, const char* ca_crl,
                                                         const char* cert_pem, const char* key_pem,
                                                         const char* key_passwd, const char* hostname, int minVersion,
                                                         int maxVersion, const char* entropy_custom)
{
    if (!ArgumentsOk(verify_mode, ca_pem, hostname, minVersion, maxVersion)) {
        sys_arch_printf("altcp_tls_create_config_client3: bad arguments\n");
        return nullptr;
    }
    if (g_material.conf != nullptr) {
        sys_arch_printf("altcp_tls_create_config_client3: a configuration is in use\n");
        return nullptr;
    }
    // Without a CA here lwIP's record keeps no certificate of its own: all of it is this module's.
    altcp_tls_config* made = altcp_tls_create_config_client(nullptr, 0);
    if (made == nullptr) {
        sys_arch_printf("mbedtls_ssl_config_defaults failed: %d\n", -1);
        return nullptr;
    }
    InitMaterial();
    g_material.conf = made;
    auto* conf = reinterpret_cast<mbedtls_ssl_config*>(made);

    const size_t customLength = entropy_custom == nullptr ? 0 : std::strlen(entropy_custom);
    const int ret = mbedtls_ctr_drbg_seed(&g_material.drbg, mbedtls_entropy_func, &g_material.entropy,
                                          Bytes(entropy_custom), customLength);
    if (ret != 0) {
        sys_arch_printf("mbedtls_ctr_drbg_seed failed: %d\n", ret);
        FreeMaterial();
        return nullptr;
    }
    mbedtls_ssl_conf_cert_profile(conf, &kProfile);
    mbedtls_ssl_conf_sig_hashes(conf, kSignatureHashes);
    mbedtls_ssl_conf_curves(conf, hx_tls_Curves());
    mbedtls_ssl_conf_authmode(conf, verify_mode);
    mbedtls_ssl_conf_rng(conf, mbedtls_ctr_drbg_random, &g_material.drbg);
    mbedtls_ssl_conf_dbg(conf, altcp_mbedtls_debug, nullptr);
    if (!LoadMaterial(conf, ca_pem, ca_crl, cert_pem, key_pem, key_passwd)) {
        FreeMaterial();
        return nullptr;
    }
    if (hostname != nullptr) {
        std::memcpy(g_material.hostName, hostname, std::strlen(hostname) + 1);
        g_material.hasHostName = true;
    }
    mbedtls_ssl_conf_min_version(conf, MBEDTLS_SSL_MAJOR_VERSION_3, minVersion);
    mbedtls_ssl_conf_max_version(conf, MBEDTLS_SSL_MAJOR_VERSION_3, maxVersion);
    return made;
}

void altcp_tls_free_config3(struct altcp_tls_config* conf)
{
    if (conf == nullptr) { return; }
    if (conf != g_material.conf) {
        altcp_tls_free_config(conf);
        return;
    }
    FreeMaterial();
}

void altcp_tls_forget_config3(void)
{
    // lwIP's record and all that mbedTLS allocated went with the start before's heap: nothing is
    // freed, the pointers into that heap are dropped.
    g_material.conf = nullptr;
    g_material.ownCert = nullptr;
    g_material.hasHostName = false;
}

const char* altcp_tls_config_hostname3(const struct altcp_tls_config* conf)
{
    if (conf == nullptr || conf != g_material.conf || !g_material.hasHostName) { return nullptr; }
    return g_material.hostName;
}

err_t altcp_tls_set_hostname3(struct altcp_pcb* conn, const struct altcp_tls_config* conf)
{
    mbedtls_ssl_context* session = Session(conn);
    if (session == nullptr) { return ERR_ARG; }
    const char* name = altcp_tls_config_hostname3(conf);
    if (name == nullptr) { return ERR_OK; }
    return mbedtls_ssl_set_hostname(session, name) == 0 ? ERR_OK : ERR_MEM;
}

int altcp_tls_unverified3(struct altcp_pcb* conn)
{
    const mbedtls_ssl_context* session = Session(conn);
    if (session == nullptr || session->conf == nullptr) { return 0; }
    return session->conf->authmode == MBEDTLS_SSL_VERIFY_OPTIONAL && mbedtls_ssl_get_verify_result(session) != 0;
}

}  // extern "C"
