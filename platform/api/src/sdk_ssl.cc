// The TLS family (slots 284-289): a blocking TLS client connection over a socket of the
// application's own, on the installed mbedTLS. The calls run in the caller's task; the socket's
// work runs in the "CFW" task as for every socket call. mbedTLS's own allocations come from the
// OS layer's heap (tls_platform.cc); the TLS state is a block of the SDK heap.
#include <cstring>

#include "api_os.h"
#include "api_ssl.h"
#include "lwip/sys.h"
#include "mbedtls/ctr_drbg.h"
#include "mbedtls/debug.h"
#include "mbedtls/entropy.h"
#include "mbedtls/net_sockets.h"
#include "mbedtls/pk.h"
#include "mbedtls/ssl.h"
#include "mbedtls/x509_crl.h"
#include "mbedtls/x509_crt.h"
#include "sdk_core.h"
#include "tls_curves.h"

namespace {

constexpr uint16_t kTrace = 5;
// The whole handshake's limit: a server that takes the connection and then stays silent, or
// answers a byte at a time, must not hold the application's task for good.
constexpr uint32_t kHandshakeLimitMs = 30000;

// What `obj` holds between SSL_Init and SSL_Destroy. Every context is initialised at once, so
// that freeing all of them is always sound.
struct TlsState {
    mbedtls_net_context net;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_x509_crt ca;
    mbedtls_x509_crl crl;
    mbedtls_x509_crt cert;
    mbedtls_pk_context key;
    bool hasCrl;
    bool hasOwnCert;
    bool sessionSetUp;   // SSL_Connect has set the session up (it is freed before another)
    bool connected;      // the handshake completed
    bool peerClosed;     // the peer's close notify came: nothing more can come in this session
    bool handshaking;    // the handshake runs: reads end by handshakeStartMs + kHandshakeLimitMs
    uint32_t handshakeStartMs;
};

TlsState* State(const SSL_Config_t* config) { return config == nullptr ? nullptr : static_cast<TlsState*>(config->obj); }

const unsigned char* Bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
// PEM is parsed with its terminating NUL counted.
size_t PemLength(const char* pem) { return std::strlen(pem) + 1; }

void Release(TlsState* s)
{
    mbedtls_net_free(&s->net);
    mbedtls_ssl_free(&s->ssl);
    mbedtls_ssl_config_free(&s->conf);
    mbedtls_ctr_drbg_free(&s->drbg);
    mbedtls_entropy_free(&s->entropy);
    mbedtls_x509_crt_free(&s->ca);
    mbedtls_x509_crl_free(&s->crl);
    mbedtls_x509_crt_free(&s->cert);
    mbedtls_pk_free(&s->key);
    (void)OS_Free(s);
}

// A verifying mode needs the name the server's certificate must carry: without it any server the
// CA certified would pass for the one the application means.
bool ConfigOk(const SSL_Config_t* c)
{
    if (c == nullptr || c->obj != nullptr || c->caCert == nullptr) { return false; }
    const uint32_t minVersion = sdk::Raw(c->minVersion);
    const uint32_t maxVersion = sdk::Raw(c->maxVersion);
    return minVersion < SSL_VERSION_MAX && maxVersion < SSL_VERSION_MAX && maxVersion >= minVersion &&
           sdk::TlsVerifyOk(sdk::Raw(c->verifyMode), c->hostName);
}

// Parses the configuration's PEM material into the state; false (traced) on a failure.
bool Load(TlsState* s, const SSL_Config_t* c)
{
    int ret = mbedtls_x509_crt_parse(&s->ca, Bytes(c->caCert), PemLength(c->caCert));
    // A positive count only says how many certificates of the text were not taken.
    if (ret < 0) {
        (void)Trace0(kTrace, "mbedtls_x509_ca_parse ca cert failed: %d", ret);
        return false;
    }
    if (c->caCrl != nullptr) {
        ret = mbedtls_x509_crl_parse(&s->crl, Bytes(c->caCrl), PemLength(c->caCrl));
        if (ret < 0) {
            (void)Trace0(kTrace, "mbedtls_x509_crl_parse ca crl failed: %d", ret);
            return false;
        }
        s->hasCrl = true;
    }
    if (c->clientCert != nullptr && c->clientKey != nullptr) {
        ret = mbedtls_x509_crt_parse(&s->cert, Bytes(c->clientCert), PemLength(c->clientCert));
        if (ret != 0) {
            (void)Trace0(kTrace, "mbedtls_x509_ca_parse client cert failed: %d", ret);
            return false;
        }
        const char* passwd = c->clientKeyPasswd;
        ret = mbedtls_pk_parse_key(&s->key, Bytes(c->clientKey), PemLength(c->clientKey), Bytes(passwd),
                                   passwd == nullptr ? 0 : std::strlen(passwd));
        if (ret != 0) {
            (void)Trace0(kTrace, "mbedtls_pk_parse_key client key failed: %d", ret);
            return false;
        }
        s->hasOwnCert = true;
    }
    return true;
}

// Names each reason the server's certificate was not accepted, one trace line each.
void TraceVerifyFailure(uint32_t flags)
{
    char text[512];
    if (mbedtls_x509_crt_verify_info(text, sizeof text, "", flags) <= 0) { return; }
    char* line = text;
    while (*line != '\0') {
        char* end = std::strchr(line, '\n');
        if (end != nullptr) { *end = '\0'; }
        (void)Trace0(kTrace, "certificate: %s", line);
        if (end == nullptr) { break; }
        line = end + 1;
    }
}

// TLS's input and output on the state's socket. A read waits at most what mbedTLS asks (0: without
// limit) and, during the handshake, no longer than what is left of the handshake's limit.
int Send(void* ctx, const unsigned char* buf, size_t len)
{
    return mbedtls_net_send(&static_cast<TlsState*>(ctx)->net, buf, len);
}
int Receive(void* ctx, unsigned char* buf, size_t len, uint32_t timeoutMs)
{
    auto* s = static_cast<TlsState*>(ctx);
    if (s->handshaking) {
        const uint32_t spentMs = sys_now() - s->handshakeStartMs;
        if (spentMs >= kHandshakeLimitMs) { return MBEDTLS_ERR_SSL_TIMEOUT; }
        const uint32_t leftMs = kHandshakeLimitMs - spentMs;
        if (timeoutMs == 0 || timeoutMs > leftMs) { timeoutMs = leftMs; }
    }
    return mbedtls_net_recv_timeout(&s->net, buf, len, timeoutMs);
}

// The session set up on the connected socket; a mbedTLS error on failure.
int SetUp(TlsState* s, const SSL_Config_t* c)
{
    int ret = mbedtls_ssl_config_defaults(&s->conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                          MBEDTLS_SSL_PRESET_DEFAULT);
    if (ret != 0) { return ret; }
    mbedtls_ssl_conf_min_version(&s->conf, MBEDTLS_SSL_MAJOR_VERSION_3, static_cast<int>(sdk::Raw(c->minVersion)));
    mbedtls_ssl_conf_max_version(&s->conf, MBEDTLS_SSL_MAJOR_VERSION_3, static_cast<int>(sdk::Raw(c->maxVersion)));
    mbedtls_ssl_conf_authmode(&s->conf, sdk::TlsVerifyMode(sdk::Raw(c->verifyMode)));
    mbedtls_ssl_conf_curves(&s->conf, hx_tls_Curves());
    mbedtls_ssl_conf_ca_chain(&s->conf, &s->ca, s->hasCrl ? &s->crl : nullptr);
    if (s->hasOwnCert) {
        ret = mbedtls_ssl_conf_own_cert(&s->conf, &s->cert, &s->key);
        if (ret != 0) { return ret; }
    }
    mbedtls_ssl_conf_rng(&s->conf, mbedtls_ctr_drbg_random, &s->drbg);
    ret = mbedtls_ssl_setup(&s->ssl, &s->conf);
    if (ret != 0) { return ret; }
    s->sessionSetUp = true;
    if (c->hostName != nullptr) {
        ret = mbedtls_ssl_set_hostname(&s->ssl, c->hostName);
        if (ret != 0) { return ret; }
    }
    mbedtls_ssl_set_bio(&s->ssl, s, Send, nullptr, Receive);
    return 0;
}

// A state that SSL_Connect already used starts again from a closed socket and a fresh session.
void Reset(TlsState* s)
{
    mbedtls_net_free(&s->net);
    if (s->sessionSetUp) {
        mbedtls_ssl_free(&s->ssl);
        mbedtls_ssl_init(&s->ssl);
    }
    s->sessionSetUp = false;
    s->connected = false;
    s->peerClosed = false;
}

}  // namespace

extern "C" SSL_Error_t SSL_Init(SSL_Config_t* sslConfig)
{
    if (!ConfigOk(sslConfig)) { return SSL_ERROR_PARAM; }
    auto* s = static_cast<TlsState*>(OS_Malloc(sizeof(TlsState)));
    if (s == nullptr) {
        (void)Trace0(kTrace, "ssl malloc fail");
        return SSL_ERROR_MALLOC_FAIL;
    }
    std::memset(s, 0, sizeof *s);
    mbedtls_debug_set_threshold(4);
    mbedtls_net_init(&s->net);
    mbedtls_ssl_init(&s->ssl);
    mbedtls_ssl_config_init(&s->conf);
    mbedtls_x509_crt_init(&s->ca);
    mbedtls_entropy_init(&s->entropy);
    mbedtls_ctr_drbg_init(&s->drbg);
    mbedtls_x509_crt_init(&s->cert);
    mbedtls_pk_init(&s->key);
    mbedtls_x509_crl_init(&s->crl);

    const char* custom = sslConfig->entropyCustom;
    const int ret = mbedtls_ctr_drbg_seed(&s->drbg, mbedtls_entropy_func, &s->entropy, Bytes(custom),
                                          custom == nullptr ? 0 : std::strlen(custom));
    if (ret != 0) {
        (void)Trace0(kTrace, "mbedtls_ctr_drbg_seed failed: %d", ret);
        Release(s);
        return SSL_ERROR_INTERNAL;
    }
    if (!Load(s, sslConfig)) {
        Release(s);
        return SSL_ERROR_PARSE;
    }
    sslConfig->obj = s;
    (void)Trace0(kTrace, "ssl initialize client certificate and key ok");
    return SSL_ERROR_NONE;
}

extern "C" SSL_Error_t SSL_Connect(SSL_Config_t* sslConfig, const char* ip, const char* port)
{
    TlsState* s = State(sslConfig);
    if (s == nullptr || ip == nullptr || port == nullptr) { return SSL_ERROR_PARAM; }
    Reset(s);
    int ret = mbedtls_net_connect(&s->net, ip, port, MBEDTLS_NET_PROTO_TCP);
    if (ret != 0) {
        (void)Trace0(kTrace, "mbedtls_net_connect failed: 0x%02x", static_cast<unsigned>(-ret));
        return SSL_ERROR_CONNECTION;
    }
    ret = SetUp(s, sslConfig);
    if (ret != 0) {
        (void)Trace0(kTrace, "failed  ! ssl set up returned -0x%x", static_cast<unsigned>(-ret));
        return SSL_ERROR_INTERNAL;
    }
    s->handshaking = true;
    s->handshakeStartMs = sys_now();
    do {
        ret = mbedtls_ssl_handshake(&s->ssl);
    } while (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE);
    s->handshaking = false;
    const uint32_t flags = mbedtls_ssl_get_verify_result(&s->ssl);
    if (ret != 0) {
        (void)Trace0(kTrace, "failed  ! mbedtls_ssl_handshake returned -0x%x", static_cast<unsigned>(-ret));
        if (flags != 0 && flags != 0xFFFFFFFFu) { TraceVerifyFailure(flags); }
        return ret == MBEDTLS_ERR_SSL_TIMEOUT ? SSL_ERROR_TIMEOUT : SSL_ERROR_INTERNAL;
    }
    s->connected = true;
    if (flags == 0) {
        (void)Trace0(kTrace, "ssl get verify ok");
        return SSL_ERROR_NONE;
    }
    (void)Trace0(kTrace, "failed  ! mbedtls_ssl_get_verify_result returned -0x%04x", static_cast<unsigned>(flags));
    TraceVerifyFailure(flags);
    // Optional verification connects whatever the check found: the application learns it here.
    return s->conf.authmode == MBEDTLS_SSL_VERIFY_OPTIONAL ? SSL_ERROR_UNVERIFIED : SSL_ERROR_NONE;
}

// A mode left 0 verifies: only a mode set by name lets an unchecked server through.
int sdk::TlsVerifyMode(uint32_t mode)
{
    switch (mode) {
    case 0:
    case SSL_VERIFY_MODE_REQUIRED: return MBEDTLS_SSL_VERIFY_REQUIRED;
    case SSL_VERIFY_MODE_OPTIONAL: return MBEDTLS_SSL_VERIFY_OPTIONAL;
    case SSL_VERIFY_MODE_NONE: return MBEDTLS_SSL_VERIFY_NONE;
    default: return -1;
    }
}

bool sdk::TlsVerifyOk(uint32_t mode, const char* hostName)
{
    const int m = TlsVerifyMode(mode);
    return m >= 0 && (m != MBEDTLS_SSL_VERIFY_REQUIRED || hostName != nullptr);
}

extern "C" int SSL_Write(SSL_Config_t* sslConfig, uint8_t* data, int length, int timeoutMs)
{
    TlsState* s = State(sslConfig);
    if (s == nullptr || data == nullptr || length < 0 || !s->connected) { return SSL_ERROR_PARAM; }
    (void)Trace0(kTrace, "ssl write %d bytes, timeout %d ms not applied", length, timeoutMs);
    int written = 0;
    while (written < length) {
        const int ret = mbedtls_ssl_write(&s->ssl, data + written, static_cast<size_t>(length - written));
        if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) { continue; }
        if (ret < 0) {
            (void)Trace0(kTrace, "mqtt ssl write fail,ret = %d", ret);
            return SSL_ERROR_FAIL;
        }
        if (ret == 0) {
            (void)Trace0(kTrace, "mqtt ssl write timeout");
            return SSL_ERROR_TIMEOUT;
        }
        written += ret;
    }
    return length;
}

extern "C" int SSL_Read(SSL_Config_t* sslConfig, uint8_t* data, int length, int timeoutMs)
{
    TlsState* s = State(sslConfig);
    if (s == nullptr || data == nullptr || length <= 0 || timeoutMs < 0 || !s->connected) { return SSL_ERROR_PARAM; }
    // A peer that sent its close notify sends nothing after it, and may keep the connection open
    // until we go, as web servers do: reading on would only wait out the whole limit.
    if (s->peerClosed) { return MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY; }
    mbedtls_ssl_conf_read_timeout(&s->conf, static_cast<uint32_t>(timeoutMs));
    int count = 0;
    while (count < length) {
        const int ret = mbedtls_ssl_read(&s->ssl, data + count, static_cast<size_t>(length - count));
        if (ret > 0) {
            count += ret;
            continue;
        }
        if (ret == 0) { return count; }
        if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
            s->peerClosed = true;
            return count > 0 ? count : MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY;
        }
        if (ret == MBEDTLS_ERR_SSL_TIMEOUT || ret == MBEDTLS_ERR_SSL_CONN_EOF ||
            ret == MBEDTLS_ERR_SSL_SESSION_TICKET_EXPIRED || ret == MBEDTLS_ERR_SSL_NON_FATAL) {
            (void)Trace0(kTrace, "mqtt ssl read timeout:-0x%x", static_cast<unsigned>(-ret));
            return count;
        }
        (void)Trace0(kTrace, "ssl recv error,ret = %d", ret);
        return ret;
    }
    return count;
}

extern "C" SSL_Error_t SSL_Close(SSL_Config_t* sslConfig)
{
    TlsState* s = State(sslConfig);
    if (s == nullptr) { return SSL_ERROR_PARAM; }
    if (s->connected) { (void)mbedtls_ssl_close_notify(&s->ssl); }
    return SSL_ERROR_NONE;
}

extern "C" SSL_Error_t SSL_Destroy(SSL_Config_t* sslConfig)
{
    TlsState* s = State(sslConfig);
    if (s == nullptr) { return SSL_ERROR_PARAM; }
    Release(s);
    sslConfig->obj = nullptr;
    return SSL_ERROR_NONE;
}
