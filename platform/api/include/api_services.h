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

/* The IoT cloud client's device record; the first 208 bytes are its configuration file's record. */
typedef struct IotCloud_Config_t {
    char imei[32];         /* hardware identifier, sent as "mac" at registration */
    char did[32];          /* device identifier given by the cloud (empty until registered) */
    char passcode[16];     /* device passcode, the MQTT password */
    char pk[48];           /* product key (32 characters) */
    char pk_secret[48];    /* product secret: 32 hexadecimal characters, the AES-128 key */
    char hard_version[16];
    char soft_version[16];
    uint16_t alive;        /* MQTT keep-alive in seconds (300 when stored as 0); not in the file */
} IotCloud_Config_t;

/* The application's handle: its device record, the client's working record (NULL before
 * IOTCLOUD_Connect and after IOTCLOUD_Close) and the address of a pushed firmware update. */
typedef struct IotCloud_t {
    IotCloud_Config_t* config;
    struct cloud_st* cloud;
    char* otaUrl;
} IotCloud_t;

/* The action byte of a cloud data packet. */
typedef enum {
    IOTCLOUD_FIXED_LENGTH_ACTION_CONTROL = 1,
    IOTCLOUD_FIXED_LENGTH_ACTION_READ_STATUS = 2,
    IOTCLOUD_FIXED_LENGTH_ACTION_READ_STATUS_ACK = 3,
    IOTCLOUD_FIXED_LENGTH_ACTION_REPORT_STATUS = 4,
    IOTCLOUD_FIXED_LENGTH_ACTION_TRANS_RECV = 5,
    IOTCLOUD_FIXED_LENGTH_ACTION_TRANS_SEND = 6,
    IOTCLOUD_VARIABLE_LENGTH_ACTION_CONTROL = 17,
    IOTCLOUD_VARIABLE_LENGTH_ACTION_READ_STATUS = 18,
    IOTCLOUD_VARIABLE_LENGTH_ACTION_READ_STATUS_ACK = 19,
    IOTCLOUD_VARIABLE_LENGTH_ACTION_REPORT_STATUS = 20,
    IOTCLOUD_VARIABLE_LENGTH_ACTION_TRANS_RECV = 21,
    IOTCLOUD_VARIABLE_LENGTH_ACTION_TRANS_SEND = 22,
    IOTCLOUD_FIXED_LENGTH_ACTION_PUSH_OTA = 254,
    IOTCLOUD_VARIABLE_LENGTH_ACTION_PUSH_OTA = 254,
    IOTCLOUD_ACTION_MAX = 255
} IotCloud_Action_t;

/* Called for each data packet a receive call takes, in the calling task. */
typedef void (*OnReceivedOnePacket_Callback_t)(IotCloud_t* iotcloud, IotCloud_Action_t action, uint8_t* data, int len);
typedef OnReceivedOnePacket_Callback_t IotCloud_Packet_Callback_t;
typedef struct {
    IotCloud_t* iotcloud;
    OnReceivedOnePacket_Callback_t onOnePacket;
} IotCloud_Callback_Arg_t;

#ifdef __cplusplus
static_assert(sizeof(USSD_Type_t) == 8, "passed by value");
static_assert(offsetof(IotCloud_Config_t, alive) == 208, "the configuration file's record comes first");
#endif

#endif
