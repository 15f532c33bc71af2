// The SDK interface table, in read-only data: each slot is the firmware's function of its
// family.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "dbg_assert.h"
#include "hal_spi_flash.h"
#include "sdk_slots.h"

extern "C" const T_INTERFACE_VTBL_TAG sdk_itf = {
#define SDK_SLOT(ret, name, params) .name = name,
#define SDK_EXTERN(ret, name, params) .name = name,
#define SDK_WRAPPED(ret, name, params) .name = sdk_##name,
// The C library's setjmp saves into its own record type; the application's is at least as large.
#define SDK_CAST(ret, name, params) .name = reinterpret_cast<ret(*) params>(name),
#include "sdk_itf_slots.h"
#undef SDK_SLOT
#undef SDK_EXTERN
#undef SDK_WRAPPED
#undef SDK_CAST
};

// The families' first slots, as the application's binary interface fixes them.
#define SLOT_AT(name, index) static_assert(offsetof(T_INTERFACE_VTBL_TAG, name) == (index) * 4, #name)
SLOT_AT(Trace, 0);
SLOT_AT(PM_PowerEnable, 3);
SLOT_AT(OS_SetUserMainHandle, 9);
SLOT_AT(OS_GetUserMainHandle, 10);
SLOT_AT(GPIO_Init, 39);
SLOT_AT(UART_Init, 47);
SLOT_AT(GPS_Open, 51);
SLOT_AT(Network_SetStatusChangedCallback, 54);
SLOT_AT(Socket_TcpipConnect, 75);
SLOT_AT(lwip_accept, 82);
SLOT_AT(ip6addr_ntoa_r, 105);
SLOT_AT(Socket_GetLastError, 115);
SLOT_AT(gettimeofday, 116);
SLOT_AT(timelocal, 132);
SLOT_AT(mktime, 133);
SLOT_AT(SMS_SetFormat, 134);
SLOT_AT(GetCharset, 146);
SLOT_AT(API_FS_SetUseOldVersion, 153);
SLOT_AT(INFO_GetIMEI, 180);
SLOT_AT(AUDIO_MicOpen, 181);
SLOT_AT(CALL_Dial, 199);
SLOT_AT(ADC_Init, 204);
SLOT_AT(MQTT_ClientNew, 207);
SLOT_AT(SIM_GetICCID, 216);
SLOT_AT(I2C_Init, 218);
SLOT_AT(sprintf, 226);
SLOT_AT(acos, 240);
SLOT_AT(longjmp, 282);
SLOT_AT(SSL_Init, 284);
SLOT_AT(SPI_Init, 290);
SLOT_AT(API_FotaInit, 302);
SLOT_AT(SYS_EnterCriticalSection, 306);
SLOT_AT(SS_SendUSSD, 308);
SLOT_AT(LBS_GetLocation, 309);
SLOT_AT(IOTCLOUD_GetConfig, 310);
SLOT_AT(WatchDog_Open, 317);
SLOT_AT(hal_GoudaSerialOpen, 321);
SLOT_AT(hal_SpiFlashLock, 336);
SLOT_AT(hal_SpiFlashSecurityRead, 363);
