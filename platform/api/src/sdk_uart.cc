// The UART family (slots 47-50) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool UART_Init(UART_Port_t uartN, UART_Config_t config)
{
    return sdk::NotSupported("UART", "UART_Init", false);
}

extern "C" uint32_t UART_Write(UART_Port_t uartN, uint8_t* dataToWrite, uint32_t length)
{
    return sdk::NotSupported("UART", "UART_Write", uint32_t{0});
}

extern "C" uint32_t UART_Read(UART_Port_t uartN, uint8_t* dataToRead, uint32_t length, uint32_t timeOutMs)
{
    return sdk::NotSupported("UART", "UART_Read", uint32_t{0});
}

extern "C" bool UART_Close(UART_Port_t uartN) { return sdk::NotSupported("UART", "UART_Close", false); }
