/* The MQTT 3.1.1 client. The client record is the firmware's; the application holds it by
 * pointer. */
#ifndef API_MQTT_H
#define API_MQTT_H

#include "api_types.h"

typedef enum {
    MQTT_ERROR_NONE = 0, MQTT_ERROR_MEM = -1, MQTT_ERROR_ARG = -16, MQTT_ERROR_PARAM = -17, MQTT_ERROR_DNS = -18
} MQTT_Error_t;
typedef enum {
    MQTT_CONNECTION_ACCEPTED = 0, MQTT_CONNECTION_REFUSED_PROTOCOL_VERSION, MQTT_CONNECTION_REFUSED_IDENTIFIER,
    MQTT_CONNECTION_REFUSED_SERVER, MQTT_CONNECTION_REFUSED_USERNAME_PASS, MQTT_CONNECTION_REFUSED_NOT_AUTHORIZED,
    MQTT_CONNECTION_DISCONNECTED = 256, MQTT_CONNECTION_TIMEOUT = 257, MQTT_CONNECTION_DNS_FAIL = 258
} MQTT_Connection_Status_t;
typedef enum { MQTT_SSL_VERIFY_MODE_NONE = 0, MQTT_SSL_VERIFY_MODE_OPTIONAL, MQTT_SSL_VERIFY_MODE_REQUIRED } MQTT_SSL_Verify_Mode_t;

typedef struct MQTT_Client_t MQTT_Client_t;

typedef struct {
    const char* client_id;
    const char* client_user;
    const char* client_pass;
    uint16_t keep_alive;
    const char* will_topic;
    const char* will_msg;
    uint8_t will_qos;
    uint8_t will_retain;
    uint8_t clean_session;
    bool use_ssl;
    MQTT_SSL_Verify_Mode_t ssl_verify_mode;
    const char* ca_cert;
    const char* ca_crl;
    const char* client_cert;
    const char* client_key;
    const char* client_key_passwd;
    const char* broker_hostname;
    uint8_t ssl_min_version;
    uint8_t ssl_max_version;
    const char* entropy_custom;
} MQTT_Connect_Info_t;

typedef void (*MQTT_Connection_Callback_t)(MQTT_Client_t* client, void* arg, MQTT_Connection_Status_t status);
typedef void (*MQTT_Request_Callback_t)(void* arg, MQTT_Error_t err);
typedef void (*MQTT_InPub_Callback_t)(void* arg, const char* topic, uint32_t payloadLen);
typedef void (*MQTT_InPub_Data_Callback_t)(void* arg, const uint8_t* data, uint16_t len, uint8_t flags);

#endif
