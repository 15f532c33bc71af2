/* The MQTT 3.1.1 client. The client record is the firmware's; the application holds it by
 * pointer. The outcomes come through the callbacks, which run in the framework's task: a callback
 * may call the family again (publish, subscribe, connect), and should return soon.
 * Limits: the client id up to 65535 bytes, user name and password 1 to 65535 bytes, will topic
 * 1 to 255 and will message up to 255 bytes (will QoS 0 to 2), the whole CONNECT within 4608
 * bytes; topics 1 to 65533 bytes, QoS 0 to 2; a PUBLISH, SUBSCRIBE or UNSUBSCRIBE within 65535
 * bytes after its fixed header and the 4608-byte output buffer (MQTT_ERROR_MEM while it is
 * full). An incoming PUBLISH's topic (with its packet id) must fit 128 bytes: a longer one ends
 * the session. With use_ssl the session runs over TLS (one TLS configuration at a time):
 * the broker's certificate is checked as ssl_verify_mode says against ca_cert (and ca_crl), for the
 * name broker_hostname; a configuration that cannot be made is reported as
 * MQTT_CONNECTION_MEM_FAIL through the callback, a failed handshake as
 * MQTT_CONNECTION_DISCONNECTED. By ssl_verify_mode:
 * - MQTT_SSL_VERIFY_MODE_REQUIRED, and a mode left 0 (a zeroed record): the chain, validity,
 *   revocation and name must all pass, or the handshake fails; MQTT_Connect refuses these modes
 *   without broker_hostname (MQTT_ERROR_PARAM).
 * - MQTT_SSL_VERIFY_MODE_OPTIONAL: the same checks (the name only when broker_hostname is given),
 *   and the session is made whatever they find: a broker that accepts is reported as
 *   MQTT_CONNECTION_ACCEPTED when its certificate passed them and as
 *   MQTT_CONNECTION_ACCEPTED_UNVERIFIED when it did not (the session is up either way).
 * - MQTT_SSL_VERIFY_MODE_NONE: nothing is checked. */
#ifndef API_MQTT_H
#define API_MQTT_H

#include "api_types.h"

/* The TCP/IP core's error numbers, and the family's own. */
typedef enum {
    MQTT_ERROR_NONE = 0,
    MQTT_ERROR_MEM = -1,          /* no memory, the output buffer full or too many requests in flight */
    MQTT_ERROR_BUF = -2,
    MQTT_ERROR_TIMEOUT = -3,
    MQTT_ERROR_RTE = -4,          /* no route to the broker */
    MQTT_ERROR_INPROGRESS = -5,
    MQTT_ERROR_VAL = -6,
    MQTT_ERROR_WOULDBLOCK = -7,
    MQTT_ERROR_USE = -8,
    MQTT_ERROR_ALREADY = -9,
    MQTT_ERROR_ISCONN = -10,      /* the client is connected, connecting or resolving its broker */
    MQTT_ERROR_CONN = -11,        /* the client is not connected */
    MQTT_ERROR_IF = -12,
    MQTT_ERROR_ABRT = -13,        /* a subscription the broker refused */
    MQTT_ERROR_RST = -14,
    MQTT_ERROR_CLSD = -15,
    MQTT_ERROR_ARG = -16,
    MQTT_ERROR_PARAM = -17,       /* an argument the call does not take */
    MQTT_ERROR_DNS = -18          /* the broker's name cannot be looked up */
} MQTT_Error_t;
/* What the connection callback reports: the broker's answer, or why the session ended. */
typedef enum {
    MQTT_CONNECTION_ACCEPTED = 0, MQTT_CONNECTION_REFUSED_PROTOCOL_VERSION, MQTT_CONNECTION_REFUSED_IDENTIFIER,
    MQTT_CONNECTION_REFUSED_SERVER, MQTT_CONNECTION_REFUSED_USERNAME_PASS, MQTT_CONNECTION_REFUSED_NOT_AUTHORIZED,
    MQTT_CONNECTION_DISCONNECTED = 256, MQTT_CONNECTION_TIMEOUT = 257, MQTT_CONNECTION_DNS_FAIL = 258,
    MQTT_CONNECTION_MEM_FAIL = 259,
    MQTT_CONNECTION_ACCEPTED_UNVERIFIED = 260,   /* accepted; the broker's certificate did not verify (optional mode) */
    MQTT_CONNECTION_ERROR_MEM = MQTT_ERROR_MEM, MQTT_CONNECTION_ERROR_BUF = MQTT_ERROR_BUF,
    MQTT_CONNECTION_ERROR_TIMEOUT = MQTT_ERROR_TIMEOUT, MQTT_CONNECTION_ERROR_RTE = MQTT_ERROR_RTE,
    MQTT_CONNECTION_ERROR_INPROGRESS = MQTT_ERROR_INPROGRESS, MQTT_CONNECTION_ERROR_VAL = MQTT_ERROR_VAL,
    MQTT_CONNECTION_ERROR_WOULDBLOCK = MQTT_ERROR_WOULDBLOCK, MQTT_CONNECTION_ERROR_USE = MQTT_ERROR_USE,
    MQTT_CONNECTION_ERROR_ALREADY = MQTT_ERROR_ALREADY, MQTT_CONNECTION_ERROR_ISCONN = MQTT_ERROR_ISCONN,
    MQTT_CONNECTION_ERROR_CONN = MQTT_ERROR_CONN, MQTT_CONNECTION_ERROR_IF = MQTT_ERROR_IF,
    MQTT_CONNECTION_ERROR_ABRT = MQTT_ERROR_ABRT, MQTT_CONNECTION_ERROR_RST = MQTT_ERROR_RST,
    MQTT_CONNECTION_ERROR_CLSD = MQTT_ERROR_CLSD, MQTT_CONNECTION_ERROR_ARG = MQTT_ERROR_ARG,
    MQTT_CONNECTION_ERROR_PARAM = MQTT_ERROR_PARAM, MQTT_CONNECTION_ERROR_DNS = MQTT_ERROR_DNS
} MQTT_Connection_Status_t;
/* No mode is 0: a record left zeroed verifies, and only NONE set by name checks nothing. */
typedef enum {
    MQTT_SSL_VERIFY_MODE_NONE = 3, MQTT_SSL_VERIFY_MODE_OPTIONAL = 1, MQTT_SSL_VERIFY_MODE_REQUIRED = 2
} MQTT_SSL_Verify_Mode_t;
typedef enum {
    MQTT_SSL_VERSION_SSLv3 = 0, MQTT_SSL_VERSION_TLSv1, MQTT_SSL_VERSION_TLSv1_1, MQTT_SSL_VERSION_TLSv1_2
} MQTT_SSL_Version_t;
/* The data callback's flags: the last fragment of an incoming message. */
typedef enum { MQTT_FLAG_DATA_LAST = 1 } MQTT_Flags_t;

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
    MQTT_SSL_Version_t ssl_min_version;
    MQTT_SSL_Version_t ssl_max_version;
    const char* entropy_custom;
} MQTT_Connect_Info_t;

typedef void (*MQTT_Connection_Callback_t)(MQTT_Client_t* client, void* arg, MQTT_Connection_Status_t status);
typedef void (*MQTT_Request_Callback_t)(void* arg, MQTT_Error_t err);
typedef void (*MQTT_InPub_Callback_t)(void* arg, const char* topic, uint32_t payloadLen);
typedef void (*MQTT_InPub_Data_Callback_t)(void* arg, const uint8_t* data, uint16_t len, uint8_t flags);

#endif
