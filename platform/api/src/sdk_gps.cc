// The GPS family (slots 51-53): the receiver sits on UART 2 at 9600 baud, powered by the
// vibrator's supply and clocked by the 32 kHz output; its NMEA bytes reach the application's
// callback or, without one, its main task as API_EVENT_ID_GPS_UART_RECEIVED with a copy.
#include "api_event.h"
#include "api_os.h"
#include "api_uart.h"
#include "gpsd.h"
#include "hal_critical_section.h"
#include "hal_iomux.h"
#include "hal_sys.h"
#include "pmd_m.h"
#include "sdk_core.h"

namespace {

// The pad registers of UART 2's receive and transmit pins, set to their UART function.
constexpr UINT32 kGpsRxPad = 0xA0;
constexpr UINT32 kGpsTxPad = 0xA4;
constexpr UINT32 kPadUartFunction = 1;
constexpr UINT16 kReadPiece = 1024;
static_assert(sizeof uart2_rxbuf >= kReadPiece);

bool g_isGPSOpen;
UART_Callback_t g_pGpsReceivedCallback;
UINT32 g_droppedBytes;

// 9600 baud 8N1, no flow control, no IrDA.
constexpr HAL_UART_CFG_T kGpsUartConfig{HAL_UART_8_DATA_BITS, HAL_UART_1_STOP_BIT, HAL_UART_NO_PARITY,
                                        HAL_UART_RX_TRIG_QUARTER, HAL_UART_TX_TRIG_EMPTY, HAL_UART_AFC_MODE_DISABLE,
                                        HAL_UART_IRDA_MODE_DISABLE, HAL_UART_BAUD_RATE_9600,
                                        HAL_UART_TRANSFERT_MODE_DIRECT_IRQ, HAL_UART_TRANSFERT_MODE_DIRECT_IRQ};

// Marks the family open or closed; false when it already was.
bool MarkOpen(bool open)
{
    CriticalSection cs;
    if (g_isGPSOpen == open) { return false; }
    g_isGPSOpen = open;
    return true;
}

}  // namespace

// What the GPS UART driver has received goes to the application. Runs in the driver's receive
// path; the callback must copy the bytes before it returns, as the buffer is reused.
extern "C" void gps_uart_irq(HAL_UART_ID_T)
{
    UINT8 state = 0;
    const UINT16 count = GPS_UART_GetBytes(HAL_UART_2, uart2_rxbuf, kReadPiece, &state);
    if (count == 0) { return; }
    if (g_pGpsReceivedCallback != nullptr) {
        g_pGpsReceivedCallback(UART_Callback_Param_t{UART2, count, reinterpret_cast<char*>(uart2_rxbuf)});
        return;
    }
    auto* copy = static_cast<uint8_t*>(OS_Malloc(count + 2u));
    if (copy == nullptr) {
        // The ring has already given the bytes up: they are lost, and counted so that it shows.
        g_droppedBytes += count;
        (void)Trace0(1, "GPS: no memory for %u received bytes, dropped", static_cast<unsigned>(count));
        return;
    }
    std::memcpy(copy, uart2_rxbuf, count);
    copy[count] = 0;
    API_Event_t event{.id = API_EVENT_ID_GPS_UART_RECEIVED, .param1 = count, .param2 = 0, .pParam1 = copy,
                      .pParam2 = nullptr};
    if (!SendEventToAppMain(&event)) { (void)OS_Free(copy); }   // nobody will free it otherwise
}

extern "C" UINT32 gps_dropped_bytes(void) { return g_droppedBytes; }

extern "C" bool GPS_Open(UART_Callback_t gpsReceivedCallback)
{
    if (!MarkOpen(true)) {
        (void)Trace0(1, "GPS already open");
        return false;
    }
    // Kept before the port opens: the first bytes may arrive at once.
    g_pGpsReceivedCallback = gpsReceivedCallback;
    hal_IomuxSetPad(kGpsRxPad, kPadUartFunction);
    hal_IomuxSetPad(kGpsTxPad, kPadUartFunction);
    if (!user_uart_open(HAL_UART_2, kGpsUartConfig, gps_uart_irq)) {
        // The UART family holds the port: the receiver's bytes would never come here.
        (void)Trace0(1, "GPS: UART 2 is in use, not opened");
        (void)MarkOpen(false);
        return false;
    }
    pmd_SetLevel(PMD_LEVEL_VIBRATOR, 1);
    hal_Sys32kClkOut(TRUE);
    return true;
}

extern "C" bool GPS_Close(void)
{
    if (!MarkOpen(false)) {
        (void)Trace0(1, "GPS already closed");
        return false;
    }
    (void)user_uart_close(HAL_UART_2);
    hal_Sys32kClkOut(FALSE);
    pmd_SetLevel(PMD_LEVEL_VIBRATOR, 0);
    return true;
}

extern "C" bool GPS_IsOpen(void) { return g_isGPSOpen; }
