// What the SDK's own files share.
#pragma once

#include <cstring>

#include "cfw_types.h"
#include "cos.h"
#include "hal_timers.h"
#include "sdk_platform.h"
#include "sdk_slots.h"
#include "sxs_io.h"

// The SDK's internal trace (module 17); Trace is the application's (module 15).
extern "C" bool Trace0(uint16_t nIndex, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The power family's handler of the charger's reports (EV_PM_BC_IND), for the "API Main Task".
extern "C" void Battery_AsyncEventProcess(COS_EVENT* pEvent);
// The families' handlers of framework events, called by the "API Main Task" for their numbers.
extern "C" void Network_AsyncEventProcess(CFW_EVENT* pEvent);
extern "C" void GPRS_AsyncEventProcess(CFW_EVENT* pEvent);
extern "C" void CC_AsyncEventProcess(CFW_EVENT* pEvent);
extern "C" void SS_AsyncEventProcess(CFW_EVENT* pEvent);
extern "C" void ID_AsyncEventProcess(CFW_EVENT* pEvent);
extern "C" void SIM_AsyncEventProcess(CFW_EVENT* pEvent);
extern "C" void SMS_AsyncEventProcess(CFW_EVENT* pEvent);
extern "C" void TCPIP_AsyncEventProcess(CFW_EVENT* pEvent);
// The call family's receiver of the characters DTMF detection hears in a call.
extern "C" void DTMF_CallBack(char key, UINT32 persistencetime);
// The file family's start of the memory card's file systems, a step of Platfrom_Init.
extern "C" int FS_TCardInit(void);
// UART 2's receive buffer, shared by the UART and GPS families.
extern "C" uint8_t uart2_rxbuf[1024];
// The received GPS bytes dropped because no copy of them could be allocated for the event.
extern "C" UINT32 gps_dropped_bytes(void);
// The bytes received on a UART port and dropped because no copy of them could be allocated for
// the application's event.
extern "C" UINT32 uart_dropped_bytes(UART_Port_t port);

namespace sdk {

constexpr u32 kTraceLevel11 = SXS_TRC_MODULE(17) | SXS_TRC_LEVEL(11);

// The number the application passed for an enumeration, read without taking it as one: a C
// caller may pass a value the enumeration does not hold.
template <typename E>
uint32_t Raw(const E& e)
{
    static_assert(sizeof(E) == sizeof(uint32_t));
    uint32_t v = 0;
    std::memcpy(&v, &e, sizeof v);
    return v;
}

// mbedTLS's verify mode for the TLS and MQTT families' number (the two share them), -1 for a
// number that is none.
int TlsVerifyMode(uint32_t mode);
// Whether `mode` is one of those numbers, and a host name is given where the mode checks the
// peer's name against it.
bool TlsVerifyOk(uint32_t mode, const char* hostName);

// The application's main task (0 until OS_SetUserMainHandle), kept by the "API Main Task".
HANDLE MainTask();

// The audio family at each start of the firmware: nothing playing or recording (the previous
// start's play and its file went with it), no callback of the previous application.
void StartAudioAfresh();

// The socket family at each start of the firmware: no connection's end pending or told (the
// previous start's sockets went with its TCP/IP core).
void StartSocketsAfresh();

}  // namespace sdk
