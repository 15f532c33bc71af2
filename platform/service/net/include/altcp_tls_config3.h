// The TLS configuration of an application client over lwIP's layered connections (altcp): a
// client configuration of lwIP's TLS layer completed with the certificates, the verification,
// the versions and the server name the application gives. Its CA chain, CRL, own certificate
// and key are single contexts of this module, so one such configuration exists at a time; a
// second is refused until the first is freed. Made and freed in the "CFW" task or while the core
// does not use it.
#ifndef ALTCP_TLS_CONFIG3_H
#define ALTCP_TLS_CONFIG3_H

#include "lwip/altcp.h"
#include "lwip/altcp_tls.h"

#ifdef __cplusplus
extern "C" {
#endif

// PEM texts are NUL-terminated. `verify_mode` is mbedTLS's (0 none, 1 optional, 2 required);
// `minVersion` and `maxVersion` are TLS minor versions with major 3 (0 SSLv3 .. 3 TLS 1.2). The
// certificate and key count only together; `key_passwd`, `ca_crl`, `hostname` and
// `entropy_custom` may be NULL. NULL on any failure (traced), with nothing left allocated.
struct altcp_tls_config* altcp_tls_create_config_client3(int verify_mode, const char* ca_pem, const char* ca_crl,
                                                         const char* cert_pem, const char* key_pem,
                                                         const char* key_passwd, const char* hostname, int minVersion,
                                                         int maxVersion, const char* entropy_custom);
// Frees a configuration made above (NULL is ignored). No connection may use it any more.
void altcp_tls_free_config3(struct altcp_tls_config* conf);

// Forgets the configuration of the start before: lwIP's record and what mbedTLS allocated for it
// went with that start's heap and are not freed. Only for the framework task's start on a chip
// that ran before, whose data the host keeps.
void altcp_tls_forget_config3(void);
// The server name `conf` gives its sessions, or NULL (none given, or not made above).
const char* altcp_tls_config_hostname3(const struct altcp_tls_config* conf);
// Sets that server name on the TLS session of `conn` (made with altcp_tls_new or
// altcp_tls_wrap on `conf`): call it right after the connection is made, before the handshake
// starts. ERR_OK also when `conf` gives no name; ERR_ARG without a TLS session; ERR_MEM when
// mbedTLS cannot keep the name.
err_t altcp_tls_set_hostname3(struct altcp_pcb* conn, const struct altcp_tls_config* conf);
// 1 when the TLS session of `conn` checked the server's certificate optionally and found it
// wanting (the session went on); 0 when it verified, was not checked, or `conn` is plain.
int altcp_tls_unverified3(struct altcp_pcb* conn);

#ifdef __cplusplus
}
#endif

#endif
