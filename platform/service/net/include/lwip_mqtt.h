// lwIP's MQTT client from any task: each wrapper carries its call into the TCP/IP core in "CFW" and
// waits for it there; called in "CFW" itself (from an MQTT callback), it runs the call in place.
// The client's callbacks always run in "CFW".
#pragma once

#include "lwip/apps/mqtt.h"
#include "lwip/apps/mqtt_priv.h"

#ifdef __cplusplus
extern "C" {
#endif

// mqtt_client_connect, then the CONNECT it built asks for a kept session unless clean_session is 1.
// ERR_VAL (and no connection) when the CONNECT is not laid out as expected.
err_t lwip_mqtt_connect(mqtt_client_t* client, const ip_addr_t* ip_addr, u16_t port, mqtt_connection_cb_t cb, void* arg,
                        const struct mqtt_connect_client_info_t* client_info, u8_t clean_session);
// mqtt_publish; ERR_CONN on a client that is not connected.
err_t lwip_mqtt_publish(mqtt_client_t* client, const char* topic, const void* payload, u16_t payload_length, u8_t qos,
                        u8_t retain, mqtt_request_cb_t cb, void* arg);
// mqtt_sub_unsub.
err_t lwip_mqtt_sub_unsub(mqtt_client_t* client, const char* topic, u8_t qos, mqtt_request_cb_t cb, void* arg,
                          u8_t sub);
void lwip_mqtt_disconnect(mqtt_client_t* client);
void lwip_mqtt_set_inpub_callback(mqtt_client_t* client, mqtt_incoming_publish_cb_t pub_cb,
                                  mqtt_incoming_data_cb_t data_cb, void* arg);
// 0 also when the call could not reach the core.
u8_t lwip_mqtt_client_is_connected(mqtt_client_t* client);
// 1 when the client is neither connected nor connecting (nothing of the core uses its TLS
// configuration), 0 otherwise or when the call could not reach the core.
u8_t lwip_mqtt_client_is_idle(mqtt_client_t* client);
// A new client (zeroed), NULL without memory.
mqtt_client_t* lwip_mqtt_client_new(void);
// Disconnects the client without calling its connection callback and frees it: nothing the core
// keeps (a closing connection) reaches it afterwards.
void lwip_mqtt_client_free(mqtt_client_t* client);

// Clears the clean-session flag of the CONNECT at the start of `ring` when the bytes there are the
// CONNECT mqtt_client_connect builds (fixed header, "MQTT", level 4, flags) and fill the ring's
// used part exactly; 0 when cleared, -1 when the layout is not that.
int mqtt_connect_keep_session(struct mqtt_ringbuf_t* ring);

#ifdef __cplusplus
}
#endif
