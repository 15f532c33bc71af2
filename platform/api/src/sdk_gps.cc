// The GPS family (slots 51-53) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool GPS_Open(UART_Callback_t gpsReceivedCallback) { return sdk::NotSupported("GPS", "GPS_Open", false); }

extern "C" bool GPS_Close(void) { return sdk::NotSupported("GPS", "GPS_Close", false); }

extern "C" bool GPS_IsOpen(void) { return sdk::NotSupported("GPS", "GPS_IsOpen", false); }
