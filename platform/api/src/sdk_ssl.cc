// The TLS family (slots 284-289) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" SSL_Error_t SSL_Init(SSL_Config_t* sslConfig)
{
    return sdk::NotSupported("TLS", "SSL_Init", SSL_ERROR_FAIL);
}

extern "C" SSL_Error_t SSL_Connect(SSL_Config_t* sslConfig, const char* ip, const char* port)
{
    return sdk::NotSupported("TLS", "SSL_Connect", SSL_ERROR_FAIL);
}

extern "C" int SSL_Write(SSL_Config_t* sslConfig, uint8_t* data, int length, int timeoutMs)
{
    return sdk::NotSupported("TLS", "SSL_Write", int{-1});
}

extern "C" int SSL_Read(SSL_Config_t* sslConfig, uint8_t* data, int length, int timeoutMs)
{
    return sdk::NotSupported("TLS", "SSL_Read", int{-1});
}

extern "C" SSL_Error_t SSL_Close(SSL_Config_t* sslConfig)
{
    return sdk::NotSupported("TLS", "SSL_Close", SSL_ERROR_FAIL);
}

extern "C" SSL_Error_t SSL_Destroy(SSL_Config_t* sslConfig)
{
    return sdk::NotSupported("TLS", "SSL_Destroy", SSL_ERROR_FAIL);
}
