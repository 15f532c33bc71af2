/* The TLS client. SSL_Connect's handshake has 30 s in all: a server that has not completed it by
 * then (silent, or answering a byte at a time) ends it with SSL_ERROR_TIMEOUT.
 *
 * What SSL_Connect checks of the server's certificate, by verifyMode:
 * - SSL_VERIFY_MODE_REQUIRED, and a verifyMode left 0 (a zeroed configuration): the chain up to
 *   caCert, the validity dates, caCrl when given, and that the certificate is hostName's. A
 *   server failing any of them fails the connect (SSL_ERROR_INTERNAL, the reasons traced).
 *   SSL_Init refuses these modes without hostName (SSL_ERROR_PARAM).
 * - SSL_VERIFY_MODE_OPTIONAL: the same checks (the name only when hostName is given), and the
 *   connection is made whatever they find: SSL_Connect returns SSL_ERROR_NONE when the
 *   certificate passed them and SSL_ERROR_UNVERIFIED when it did not; either way the connection
 *   is up for SSL_Write and SSL_Read, and the application decides.
 * - SSL_VERIFY_MODE_NONE: nothing is checked; any server that completes the handshake connects. */
#ifndef API_SSL_H
#define API_SSL_H

#include "api_types.h"

typedef enum {
    SSL_ERROR_NONE = 0, SSL_ERROR_PARAM = -1, SSL_ERROR_PARSE = -2, SSL_ERROR_MALLOC_FAIL = -3,
    SSL_ERROR_CONNECTION = -4, SSL_ERROR_TIMEOUT = -5, SSL_ERROR_FAIL = -6,
    SSL_ERROR_INTERNAL = -5, SSL_ERROR_MAX = -4,
    SSL_ERROR_UNVERIFIED = 1   /* connected, the server's certificate not verified (optional mode) */
} SSL_Error_t;
typedef enum { SSL_VERSION_SSLv3 = 0, SSL_VERSION_TLSv1, SSL_VERSION_TLSv1_1, SSL_VERSION_TLSv1_2, SSL_VERSION_MAX } SSL_Version_t;
/* No mode is 0: a configuration left zeroed verifies, and only NONE set by name checks nothing. */
typedef enum {
    SSL_VERIFY_MODE_NONE = 3, SSL_VERIFY_MODE_OPTIONAL = 1, SSL_VERIFY_MODE_REQUIRED = 2, SSL_VERIFY_MODE_MAX = 4
} SSL_Verify_Mode_t;

typedef struct {
    const char* caCert;
    const char* caCrl;
    const char* clientCert;
    const char* clientKey;
    const char* clientKeyPasswd;
    const char* hostName;
    SSL_Version_t minVersion;
    SSL_Version_t maxVersion;
    SSL_Verify_Mode_t verifyMode;
    const char* entropyCustom;
    void* obj;
} SSL_Config_t;

#endif
