// The TLS side of the client's socket, over mbedTLS on the firmware's sockets. Without the CA
// file in the file system no server is checked, as the firmware always did; with it, the server's
// chain, its validity and the URL's host name must hold, or the connect fails.
#include <cstdio>
#include <cstring>

#include "cos.h"
#include "http_client.h"
#include "http_trace.h"
#include "mbedtls/ctr_drbg.h"
#include "mbedtls/entropy.h"
#include "mbedtls/net_sockets.h"
#include "mbedtls/ssl.h"
#include "mbedtls/x509_crt.h"
#include "mupnp_socket.h"
#include "tls_curves.h"
#include "vfs.h"

struct _mUpnpSocketTls {
    mbedtls_net_context net;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;
    mbedtls_x509_crt ca;
    mbedtls_x509_crt cert;
    mbedtls_pk_context key;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_context entropy;
};

namespace {

constexpr UINT32 kReadTimeoutMs = 30000;
constexpr std::size_t kCaFileMax = 32 * 1024;

// The CA file's text, NUL-terminated, in a block of the OS layer's heap (its length with the
// NUL in `size`); NULL when there is no such file.
char* ReadCaFile(std::size_t& size)
{
    const int fd = vfs_open(HTTPS_CA_FILE, VFS_O_RDONLY);
    if (fd < 0) { return nullptr; }
    auto* text = static_cast<char*>(COS_Malloc(kCaFileMax + 1, 0));
    std::size_t got = 0;
    ssize_t n = 0;
    while (text != nullptr && got < kCaFileMax && (n = vfs_read(fd, text + got, kCaFileMax - got)) > 0) {
        got += static_cast<std::size_t>(n);
    }
    (void)vfs_close(fd);
    if (text == nullptr) { return nullptr; }
    text[got] = '\0';
    size = got + 1;
    return text;
}

// Loads the CA file into the state: 0 when there is none (nothing to check), 1 when its
// certificates are in place, or the parse error.
int LoadCa(_mUpnpSocketTls* tls)
{
    std::size_t size = 0;
    char* text = ReadCaFile(size);
    if (text == nullptr) { return 0; }
    int ret = mbedtls_x509_crt_parse(&tls->ca, reinterpret_cast<const unsigned char*>(text), size);
    (void)COS_Free(text);
    if (ret == 0 || (ret > 0 && tls->ca.version != 0)) { return 1; }
    sxs_fprintf(http::kErrorTrace, "http: %s holds no usable certificate (-0x%04x)", HTTPS_CA_FILE, -ret);
    return ret < 0 ? ret : MBEDTLS_ERR_X509_CERT_UNKNOWN_FORMAT;
}

int Handshake(_mUpnpSocketTls* tls)
{
    int ret = 0;
    while ((ret = mbedtls_ssl_handshake(&tls->ssl)) != 0) {
        if (ret != MBEDTLS_ERR_SSL_WANT_READ && ret != MBEDTLS_ERR_SSL_WANT_WRITE) { break; }
    }
    if (ret == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) {
        char why[256];
        (void)mbedtls_x509_crt_verify_info(why, sizeof why, "", mbedtls_ssl_get_verify_result(&tls->ssl));
        mupnp_strrtrim(why, "\n", std::strlen(why));
        sxs_fprintf(http::kErrorTrace, "http: server certificate refused: %s", why);
    } else if (ret != 0) {
        sxs_fprintf(http::kErrorTrace, "http: TLS handshake failed: -0x%04x", -ret);
    }
    return ret;
}

}  // namespace

extern "C" {

int mupnp_mbedtlssocket_connect(mUpnpSocket* sock, const char* addr, int port)
{
    if (sock == nullptr || addr == nullptr) { return MBEDTLS_ERR_NET_BAD_INPUT_DATA; }
    mupnp_mbedtlssocket_release(sock);
    auto* tls = static_cast<_mUpnpSocketTls*>(COS_Malloc(sizeof(_mUpnpSocketTls), 0));
    if (tls == nullptr) { return MBEDTLS_ERR_SSL_ALLOC_FAILED; }
    sock->tls = tls;
    mbedtls_x509_crt_init(&tls->cert);
    mbedtls_pk_init(&tls->key);
    mbedtls_net_init(&tls->net);
    mbedtls_ssl_init(&tls->ssl);
    mbedtls_ssl_config_init(&tls->conf);
    mbedtls_x509_crt_init(&tls->ca);
    mbedtls_ctr_drbg_init(&tls->drbg);
    mbedtls_entropy_init(&tls->entropy);

    int ret = mbedtls_ctr_drbg_seed(&tls->drbg, mbedtls_entropy_func, &tls->entropy,
                                    reinterpret_cast<const unsigned char*>(addr), std::strlen(addr));
    if (ret != 0) { return ret; }
    const int ca = LoadCa(tls);
    if (ca < 0) { return ca; }
    char portText[12];
    (void)std::snprintf(portText, sizeof portText, "%d", port);
    if ((ret = mbedtls_net_connect(&tls->net, addr, portText, MBEDTLS_NET_PROTO_TCP)) != 0) { return ret; }
    sock->id = tls->net.fd;
    sock->direction = MUPNP_NET_SOCKET_CLIENT;
    if ((ret = mbedtls_ssl_config_defaults(&tls->conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                           MBEDTLS_SSL_PRESET_DEFAULT)) != 0) {
        return ret;
    }
    mbedtls_ssl_conf_authmode(&tls->conf, ca == 1 ? MBEDTLS_SSL_VERIFY_REQUIRED : MBEDTLS_SSL_VERIFY_NONE);
    if (ca == 1) { mbedtls_ssl_conf_ca_chain(&tls->conf, &tls->ca, nullptr); }
    mbedtls_ssl_conf_curves(&tls->conf, hx_tls_Curves());
    mbedtls_ssl_conf_rng(&tls->conf, mbedtls_ctr_drbg_random, &tls->drbg);
    mbedtls_ssl_conf_read_timeout(&tls->conf, kReadTimeoutMs);
    if ((ret = mbedtls_ssl_setup(&tls->ssl, &tls->conf)) != 0) { return ret; }
    // The name the certificate must carry: the URL's host, not the address it was resolved to.
    const char* name = sock->serverName != nullptr && sock->serverName[0] != '\0' ? sock->serverName : nullptr;
    if (ca == 1 && (ret = mbedtls_ssl_set_hostname(&tls->ssl, name)) != 0) { return ret; }
    mbedtls_ssl_set_bio(&tls->ssl, &tls->net, mbedtls_net_send, nullptr, mbedtls_net_recv_timeout);
    return Handshake(tls);
}

int mupnp_mbedtlssocket_write(mUpnpSocket* sock, const char* data, size_t len)
{
    if (sock == nullptr || sock->tls == nullptr) { return -1; }
    const int ret = mbedtls_ssl_write(&sock->tls->ssl, reinterpret_cast<const unsigned char*>(data), len);
    if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) { return 0; }
    return ret;
}

int mupnp_mbedtlssocket_read(mUpnpSocket* sock, char* buffer, size_t len)
{
    if (sock == nullptr || sock->tls == nullptr) { return -1; }
    for (;;) {
        const int ret = mbedtls_ssl_read(&sock->tls->ssl, reinterpret_cast<unsigned char*>(buffer), len);
        if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) { continue; }
        // The server's close notify ends the stream as a plain close does.
        if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) { return 0; }
        return ret >= 0 ? ret : -1;
    }
}

// The socket itself is closed by its owner (mupnp_socket_close).
void mupnp_mbedtlssocket_release(mUpnpSocket* sock)
{
    if (sock == nullptr || sock->tls == nullptr) { return; }
    _mUpnpSocketTls* tls = sock->tls;
    mbedtls_x509_crt_free(&tls->cert);
    mbedtls_pk_free(&tls->key);
    mbedtls_ssl_free(&tls->ssl);
    mbedtls_ssl_config_free(&tls->conf);
    mbedtls_x509_crt_free(&tls->ca);
    mbedtls_ctr_drbg_free(&tls->drbg);
    mbedtls_entropy_free(&tls->entropy);
    (void)COS_Free(tls);
    sock->tls = nullptr;
}
}
