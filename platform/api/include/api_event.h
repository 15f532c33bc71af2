/* The events the firmware sends the application's main task. The record and the blocks behind
 * its pointers belong to the receiver, which frees all of them with OS_Free (the blocks a record
 * points to as well: SMS_Message_Info_t's data, USSD_Type_t's usdString). What each event's
 * parameters carry is listed below the record; parameters not named are 0 or NULL. */
#ifndef API_EVENT_H
#define API_EVENT_H

#include "api_types.h"

typedef enum {
    API_EVENT_ID_POWER_ON = 0,                 /* param1: the power-on cause */
    API_EVENT_ID_SYSTEM_READY,
    API_EVENT_ID_KEY_DOWN,                     /* param1: key code */
    API_EVENT_ID_KEY_UP,
    API_EVENT_ID_NO_SIMCARD,
    API_EVENT_ID_SIMCARD_DROP,                 /* param1: SIM index */
    API_EVENT_ID_SIGNAL_QUALITY,
    API_EVENT_ID_NETWORK_REGISTERED_HOME,
    API_EVENT_ID_NETWORK_REGISTERED_ROAMING,
    API_EVENT_ID_NETWORK_REGISTER_SEARCHING,
    API_EVENT_ID_NETWORK_REGISTER_DENIED,
    API_EVENT_ID_NETWORK_REGISTER_NO,
    API_EVENT_ID_NETWORK_DEREGISTER,
    API_EVENT_ID_NETWORK_DETACHED,
    API_EVENT_ID_NETWORK_ATTACH_FAILED,
    API_EVENT_ID_NETWORK_ATTACHED,
    API_EVENT_ID_NETWORK_DEACTIVED,
    API_EVENT_ID_NETWORK_ACTIVATE_FAILED,
    API_EVENT_ID_NETWORK_ACTIVATED,
    API_EVENT_ID_NETWORK_GOT_TIME,
    API_EVENT_ID_NETWORK_CELL_INFO,
    API_EVENT_ID_NETWORK_AVAILABEL_OPERATOR,
    API_EVENT_ID_DNS_SUCCESS,
    API_EVENT_ID_DNS_ERROR,                    /* pParam1: the host name (NULL without memory) */
    API_EVENT_ID_SOCKET_CONNECTED,
    API_EVENT_ID_SOCKET_CLOSED,
    API_EVENT_ID_SOCKET_SENT,
    API_EVENT_ID_SOCKET_RECEIVED,
    API_EVENT_ID_SOCKET_ERROR,
    API_EVENT_ID_SMS_SENT,
    API_EVENT_ID_SMS_RECEIVED,
    API_EVENT_ID_SMS_ERROR,
    API_EVENT_ID_SMS_LIST_MESSAGE,
    API_EVENT_ID_UART_RECEIVED,
    API_EVENT_ID_GPS_UART_RECEIVED,
    API_EVENT_ID_CALL_DIAL,
    API_EVENT_ID_CALL_HANGUP,
    API_EVENT_ID_CALL_INCOMING,
    API_EVENT_ID_CALL_ANSWER,
    API_EVENT_ID_CALL_DTMF,
    API_EVENT_ID_MALLOC_FAILED,
    API_EVENT_ID_USSD_IND,
    API_EVENT_ID_USSD_SEND_SUCCESS,
    API_EVENT_ID_USSD_SEND_FAIL,
    API_EVENT_ID_POWER_INFO,
    API_EVENT_ID_MAX
} API_Event_ID_t;

typedef struct {
    API_Event_ID_t id;
    uint32_t param1;
    uint32_t param2;
    uint8_t* pParam1;
    uint8_t* pParam2;
} API_Event_t;

/* The parameters of each event (p1 = param1, p2 = param2, P1 = pParam1, P2 = pParam2):
 *
 * Start and keys
 *   POWER_ON                  p1 the power-on cause.
 *   SYSTEM_READY              none: the SIM's start and the SMS service are done (sent once).
 *   KEY_DOWN, KEY_UP          p1 the key code.
 *   NO_SIMCARD                p1 the SIM index (0).
 *   SIMCARD_DROP              p1 the SIM index.
 *   POWER_INFO                p1 charge state << 16 | charge level; p2 battery state << 16 | voltage (mV).
 *
 * Network (api_network.h); each also calls the status callback where it names a status
 *   SIGNAL_QUALITY            p1 level 0-31 (99 unknown), p2 bit error rate 0-7 (99 unknown).
 *   NETWORK_REGISTERED_HOME, NETWORK_REGISTERED_ROAMING, NETWORK_REGISTER_SEARCHING,
 *   NETWORK_REGISTER_NO       none. Each registration outcome is sent once, when it changes.
 *   NETWORK_REGISTER_DENIED   p1 the network's reject cause (TS 24.008 10.5.3.6: 2 IMSI unknown in
 *                             the HLR, 11 PLMN not allowed, 12 LA not allowed, 13 roaming not
 *                             allowed, 15 no suitable cells), 0 when none was given.
 *   NETWORK_DEREGISTER, NETWORK_DETACHED, NETWORK_ATTACH_FAILED, NETWORK_ATTACHED,
 *   NETWORK_DEACTIVED, NETWORK_ACTIVATE_FAILED, NETWORK_ACTIVATED   none.
 *   NETWORK_GOT_TIME          P1 an RTC_Time_t: the network's time, its zone in hours and minutes.
 *   NETWORK_CELL_INFO         p1 the number of records; P1 that many Network_Location_t, the
 *                             serving cell first, then its neighbours. A two-digit MNC has 0x0F
 *                             as its third digit, as in the operator identity.
 *   NETWORK_AVAILABEL_OPERATOR p1 the number of operators; P1 that many Network_Operator_Info_t
 *                             (NULL when there are none or the list failed).
 *
 * Names and sockets (api_socket.h); p1 of the socket events is the socket number
 *   DNS_SUCCESS               P1 the host name, P2 its IPv4 address as dotted text (both NUL-terminated);
 *                             p1 points to a copy of the framework's address record, which lives in
 *                             P2's block and goes when P2 is freed.
 *   DNS_ERROR                 the name was not resolved; P1 the host name (NULL without memory).
 *   SOCKET_CONNECTED          p1 the socket: the TCP connection is established.
 *   SOCKET_CLOSED             p1 the socket: its connection ended (the peer's close or the
 *                             application's), told once; the number may then be handed out again.
 *   SOCKET_SENT               p1 the socket: the peer acknowledged data.
 *   SOCKET_RECEIVED           p1 the socket, p2 the bytes waiting: read them with Socket_TcpipRead.
 *   SOCKET_ERROR              p1 the socket, p2 the error (the TCP/IP core's: -13 aborted, -14 reset,
 *                             -15 closed; or the framework's code of a failed connect or close).
 *
 * Short messages (api_sms.h)
 *   SMS_SENT                  none: the framework answered a send (also when it failed).
 *   SMS_RECEIVED              p1 1 when the content is UCS-2 (two octets a character, high octet
 *                             first), else 0; p2 the content's length in octets; P1 an
 *                             SMS_Received_Header_t: the header text first (a string), then the
 *                             concatenation fields of a part and the message class; P2 the
 *                             content, NUL-terminated (7-bit text as ASCII).
 *   SMS_ERROR                 none: a new message could not be read.
 *   SMS_LIST_MESSAGE          P1 one listed message, an SMS_Message_Info_t (its data block is the
 *                             application's too; dataCoding says how it is coded).
 *
 * Serial ports (api_uart.h; the GPS receiver's port)
 *   UART_RECEIVED             p1 the port, p2 the byte count; P1 the bytes, then a 0.
 *   GPS_UART_RECEIVED         p1 the byte count; P1 the bytes, then a 0.
 *
 * Calls and USSD (api_call.h, api_services.h)
 *   CALL_DIAL                 p1 1 when the call is set up, 0 when not; p2 a CALL_Error_t.
 *   CALL_HANGUP               p1 1 when the network released the call, 0 for the answer to
 *                             CALL_HangUp; p2 a CALL_Error_t.
 *   CALL_INCOMING             p1 the caller's number type (129, 145, 161); P1 the number as text.
 *   CALL_ANSWER               none: the call was answered.
 *   CALL_DTMF                 p1 the key character, p2 its duration as the detector measured it.
 *   USSD_IND, USSD_SEND_SUCCESS  P1 a USSD_Type_t whose usdString is a block of its own.
 *   USSD_SEND_FAIL            p1 the framework's answer type, p2 its error code.
 *
 *   MALLOC_FAILED             none: an event's data could not be allocated; the event is lost.
 */

#ifdef __cplusplus
static_assert(API_EVENT_ID_MAX == 45, "the application's event numbers");
static_assert(sizeof(API_Event_t) == 20, "copied into the application's heap");
#endif

#endif
