/* The two UARTs; received bytes reach the application through its callback and, when asked
 * for, as API_EVENT_ID_UART_RECEIVED. */
#ifndef API_UART_H
#define API_UART_H

#include "api_types.h"

typedef enum { UART1 = 1, UART2 = 2, UART_GPS = 2, UART_PORT_MAX = 3 } UART_Port_t;
typedef enum { UART_DATA_BITS_7 = 7, UART_DATA_BITS_8 = 8 } UART_Data_Bits_t;
typedef enum { UART_STOP_BITS_1 = 1, UART_STOP_BITS_2 = 2 } UART_Stop_Bits_t;
typedef enum { UART_PARITY_NONE = 0, UART_PARITY_ODD, UART_PARITY_EVEN, UART_PARITY_SPACE, UART_PARITY_MARK } UART_Parity_t;
typedef uint32_t UART_Baud_Rate_t;   /* 1200 ... 3250000 */

typedef struct {
    UART_Port_t port;
    uint32_t length;
    char* buf;        /* reused after the callback returns */
} UART_Callback_Param_t;
typedef void (*UART_Callback_t)(UART_Callback_Param_t param);
typedef void (*UART_Error_Callback_t)(UART_Port_t port);

typedef struct {
    UART_Baud_Rate_t baudRate;
    UART_Data_Bits_t dataBits;
    UART_Stop_Bits_t stopBits;
    UART_Parity_t parity;
    UART_Callback_t rxCallback;
    UART_Error_Callback_t errorCallback;
    bool useEvent;
} UART_Config_t;

#ifdef __cplusplus
static_assert(sizeof(UART_Config_t) == 28, "passed by value");
#endif

#endif
