/* USSD, cell location, firmware update and the IoT cloud client. */
#ifndef API_SERVICES_H
#define API_SERVICES_H

#include "api_network.h"

typedef struct {
    uint8_t* usdString;
    uint8_t usdStringSize;
    uint8_t option;
    uint8_t dcs;
} USSD_Type_t;

typedef void (*fota_handler_t)(const unsigned char* data, int len);

typedef struct IotCloud_Config_t IotCloud_Config_t;
typedef struct IotCloud_t IotCloud_t;
typedef void (*IotCloud_Packet_Callback_t)(const uint8_t* data, int len);

#ifdef __cplusplus
static_assert(sizeof(USSD_Type_t) == 8, "passed by value");
#endif

#endif
