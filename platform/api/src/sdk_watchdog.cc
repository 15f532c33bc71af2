// The watchdog family (slots 317-320) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" void WatchDog_Open(uint32_t delay) { sdk::NotSupported("watchdog", "WatchDog_Open"); }

extern "C" void WatchDogSetPeriod(uint32_t delay) { sdk::NotSupported("watchdog", "WatchDogSetPeriod"); }

extern "C" void WatchDog_KeepAlive(void) { sdk::NotSupported("watchdog", "WatchDog_KeepAlive"); }

extern "C" void WatchDog_Close(void) { sdk::NotSupported("watchdog", "WatchDog_Close"); }
