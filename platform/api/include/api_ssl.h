/* The TLS client. SSL_Connect's handshake has 30 s in all: a server that has not completed it by
 * then (silent, or answering a byte at a time) ends it with SSL_ERROR_TIMEOUT. */
#ifndef API_SSL_H
#define API_SSL_H

#include "api_types.h"

typedef enum {
    SSL_ERROR_NONE = 0, SSL_ERROR_PARAM = -1, SSL_ERROR_PARSE = -2, SSL_ERROR_MALLOC_FAIL = -3,
    SSL_ERROR_CONNECTION = -4, SSL_ERROR_TIMEOUT = -5, SSL_ERROR_FAIL = -6,
    SSL_ERROR_INTERNAL = -5, SSL_ERROR_MAX = -4
} SSL_Error_t;
typedef enum { SSL_VERSION_SSLv3 = 0, SSL_VERSION_TLSv1, SSL_VERSION_TLSv1_1, SSL_VERSION_TLSv1_2, SSL_VERSION_MAX } SSL_Version_t;
typedef enum { SSL_VERIFY_MODE_NONE = 0, SSL_VERIFY_MODE_OPTIONAL, SSL_VERIFY_MODE_REQUIRED, SSL_VERIFY_MODE_MAX } SSL_Verify_Mode_t;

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
