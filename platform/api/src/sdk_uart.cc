// The UART family (slots 47-50) on the ring-buffered UART driver: received bytes reach the
// application through its callback and, when asked for, as API_EVENT_ID_UART_RECEIVED.
#include <cstring>

#include "api_event.h"
#include "api_os.h"
#include "api_uart.h"
#include "gpsd.h"
#include "sdk_core.h"

extern "C" {
uint8_t uart1_rxbuf[1024];
uint8_t uart2_rxbuf[1024];   // shared with the GPS family
}

namespace {

constexpr uint32_t kRates[] = {1200,   2400,   4800,   9600,   14400,   19200,   28800,   33600,   38400,
                               57600,  115200, 230400, 460800, 921600, 1300000, 1625000, 2166700, 3250000};
constexpr UINT16 kWritePiece = GPSD_RING_SIZE;

UART_Config_t g_uartConfig[2];
UINT32 g_overflowsSeen[2];
UINT32 g_droppedBytes[2];

bool KnownRate(uint32_t rate)
{
    for (uint32_t r : kRates) {
        if (r == rate) { return true; }
    }
    return false;
}

uint8_t* RxBuffer(UART_Port_t port) { return port == UART1 ? uart1_rxbuf : uart2_rxbuf; }

// The ring has already given the bytes up: lost to the event, they are counted, and the
// application hears of it as of bytes the UART lost.
void DropReceived(UART_Port_t port, UINT16 count, const char* why)
{
    g_droppedBytes[port - 1] += count;
    (void)Trace0(1, "UART%d: %u received bytes dropped (%s)", static_cast<int>(port), static_cast<unsigned>(count), why);
    const UART_Config_t& config = g_uartConfig[port - 1];
    if (config.errorCallback != nullptr) { config.errorCallback(port); }
}

// What the driver has received on the port goes to the application: its callback, then the
// event. Runs in the driver's receive path.
void Deliver(UART_Port_t port)
{
    const UART_Config_t& config = g_uartConfig[port - 1];
    const auto id = static_cast<HAL_UART_ID_T>(port);
    // Bytes lost in the UART are the application's to know: its error callback hears of them.
    const UINT32 overflows = gpsd_uart_rx_overflows(id);
    if (overflows != g_overflowsSeen[port - 1]) {
        g_overflowsSeen[port - 1] = overflows;
        (void)Trace0(1, "UART%d: received bytes lost (%u overflows)", static_cast<int>(port), static_cast<unsigned>(overflows));
        if (config.errorCallback != nullptr) { config.errorCallback(port); }
    }
    uint8_t* buffer = RxBuffer(port);
    const UINT16 count = GPS_UART_GetBytes(id, buffer, sizeof uart1_rxbuf, nullptr);
    if (count == 0) { return; }
    if (config.rxCallback != nullptr) {
        config.rxCallback(UART_Callback_Param_t{port, count, reinterpret_cast<char*>(buffer)});
    }
    if (!config.useEvent) { return; }
    auto* copy = static_cast<uint8_t*>(OS_Malloc(count + 2u));
    if (copy == nullptr) {
        DropReceived(port, count, "no memory");
        return;
    }
    std::memcpy(copy, buffer, count);
    copy[count] = 0;
    API_Event_t event{.id = API_EVENT_ID_UART_RECEIVED, .param1 = static_cast<uint32_t>(port), .param2 = count,
                      .pParam1 = copy, .pParam2 = nullptr};
    if (!SendEventToAppMain(&event)) {
        (void)OS_Free(copy);   // nobody will free it otherwise
        DropReceived(port, count, "the event was refused");
    }
}

// UART 2 belongs to the GPS family while it is open: the UART family neither takes nor closes it.
bool HeldByGps(UART_Port_t port)
{
    if (port != UART2 || !GPS_IsOpen()) { return false; }
    (void)Trace0(1, "UART2 is in use by the GPS");
    return true;
}

}  // namespace

extern "C" UINT32 uart_dropped_bytes(UART_Port_t port)
{
    return port == UART1 || port == UART2 ? g_droppedBytes[port - 1] : 0;
}

extern "C" void user_uart1_irq(HAL_UART_ID_T) { Deliver(UART1); }
extern "C" void user_uart2_irq(HAL_UART_ID_T) { Deliver(UART2); }

extern "C" bool UART_Init(UART_Port_t uartN, UART_Config_t config)
{
    if ((uartN != UART1 && uartN != UART2) || config.baudRate > 3250000 || config.dataBits > 8 || config.stopBits > 2 ||
        config.parity > UART_PARITY_MARK) {
        return false;
    }
    HAL_UART_CFG_T cfg{};
    if (config.dataBits == UART_DATA_BITS_7) { cfg.data = HAL_UART_7_DATA_BITS; }
    else if (config.dataBits == UART_DATA_BITS_8) { cfg.data = HAL_UART_8_DATA_BITS; }
    else { return false; }
    if (config.stopBits == UART_STOP_BITS_1) { cfg.stop = HAL_UART_1_STOP_BIT; }
    else if (config.stopBits == UART_STOP_BITS_2) { cfg.stop = HAL_UART_2_STOP_BITS; }
    else { return false; }
    if (!KnownRate(config.baudRate) || HeldByGps(uartN)) { return false; }
    g_uartConfig[uartN - 1] = config;
    cfg.parity = static_cast<HAL_UART_PARITY_CFG_T>(config.parity);
    cfg.rx_trigger = HAL_UART_RX_TRIG_QUARTER;
    cfg.tx_trigger = HAL_UART_TX_TRIG_EMPTY;
    cfg.afc = HAL_UART_AFC_MODE_DISABLE;
    cfg.irda = HAL_UART_IRDA_MODE_DISABLE;
    cfg.rate = static_cast<HAL_UART_BAUD_RATE_T>(config.baudRate);
    cfg.rx_mode = HAL_UART_TRANSFERT_MODE_DIRECT_IRQ;
    cfg.tx_mode = HAL_UART_TRANSFERT_MODE_DIRECT_IRQ;
    const auto id = static_cast<HAL_UART_ID_T>(uartN);
    // A second initialisation takes the new settings instead of keeping the old ones. The
    // driver's open selects the port's RX and TX pads through the HAL (hal_UartEnable).
    (void)user_uart_close(id);
    g_overflowsSeen[uartN - 1] = 0;
    return user_uart_open(id, cfg, uartN == UART1 ? user_uart1_irq : user_uart2_irq) != FALSE;
}

// Lengths beyond the driver's 16-bit count and its write ring go in turns.
extern "C" uint32_t UART_Write(UART_Port_t uartN, uint8_t* dataToWrite, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        const UINT16 n = static_cast<UINT16>(length - done < kWritePiece ? length - done : kWritePiece);
        const UINT16 queued = GPS_UART_PutBytes(static_cast<HAL_UART_ID_T>(uartN), dataToWrite + done, n);
        if (queued == GPSD_TIMEOUT) { return GPSD_TIMEOUT; }
        if (queued == 0) { break; }
        done += queued;
    }
    return done;
}

extern "C" uint32_t UART_Read(UART_Port_t uartN, uint8_t* dataToRead, uint32_t length, uint32_t timeOutMs)
{
    return 0;   // received bytes come through the callback or the event
}

extern "C" bool UART_Close(UART_Port_t uartN)
{
    if ((uartN != UART1 && uartN != UART2) || HeldByGps(uartN)) { return false; }
    (void)user_uart_close(static_cast<HAL_UART_ID_T>(uartN));
    return true;
}
