// The firmware-update family (slots 302-305) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool API_FotaInit(int size) { return sdk::NotSupported("firmware update", "API_FotaInit", false); }

extern "C" int API_FotaReceiveData(uint8_t* data, int len)
{
    return sdk::NotSupported("firmware update", "API_FotaReceiveData", int{-1});
}

extern "C" void API_FotaClean(void) { sdk::NotSupported("firmware update", "API_FotaClean"); }

extern "C" int API_FotaByServer(char* url, fota_handler_t dataProcess)
{
    return sdk::NotSupported("firmware update", "API_FotaByServer", int{-1});
}
