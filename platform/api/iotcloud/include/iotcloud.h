// The IoT cloud client: the device record and its configuration file, registration and
// provisioning over the cloud's HTTP API, and the MQTT 3.1 session with its data packets. Every
// call blocks the calling task; there is no task of the client's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api_services.h"

// The configuration file's record is the device record's first 208 bytes (with the hardware
// identifier as `mac`); `alive` lies behind it in memory and is not stored.
typedef IotCloud_Config_t con_st;
constexpr std::size_t kConfigRecordSize = 208;

constexpr std::size_t kCloudBufferSize = 2048;
constexpr int kMqttDefaultPort = 1883;
constexpr int kCloudApiPort = 80;
constexpr std::uint16_t kDefaultAlive = 300;

// The MQTT connection record of the client's own coder.
struct mqtt_broker_handle_t {
    int* socket_info;                                            // the working record's mqtt_fd
    int (*send)(int* socket_info, const void* buf, unsigned int count);
    char clientid[50];
    char username[128];
    char password[64];
    std::uint8_t will_retain;   // not sent
    std::uint8_t will_qos;      // not sent
    std::uint8_t clean_session;
    std::uint16_t seq;          // the next message identifier, from 1
    std::uint16_t alive;        // keep-alive seconds
};

// The client's working record, zeroed on the SDK heap at creation.
struct cloud_st {
    con_st* con;
    mqtt_broker_handle_t broker;
    char mqtt_server[128];   // from provisioning; empty: the default server
    int mqtt_port;
    int mqtt_fd;
    std::uint32_t mqtt_ping_time;
    char recv_buf[kCloudBufferSize];
    int recv_len;
    char send_buf[kCloudBufferSize];
    int send_len;
    char ota_info[kCloudBufferSize];
    void* in;
    std::uint32_t sn;   // sequence number of the last data packet received
};

extern "C" {

// Registration and provisioning. Their texts live in the record's buffers: cloud_init needs about
// 0.9 KB of the calling task's stack beyond what one SDK trace takes (measured on a Release build
// on the host, where the trace itself takes 4.3 KB, mostly the C library's formatting).
cloud_st* cloud_init(con_st* con, char* mac, char* file_path);
int cloud_register_safe(cloud_st* cloud, char* did);
int cloud_provision_safe(cloud_st* cloud);
// The answers in `recv_buf`, read as registration and provisioning read them.
int cloud_register_answer(cloud_st* cloud, char* did);
int cloud_provision_answer(cloud_st* cloud);

// Blocking sockets with time limits.
int sock_connect_by_domain(char* domain, int port);
int set_sock_time(int fd, int read_sec, int write_sec);
int readn(int fd, void* buf, std::size_t n);
int writen(int fd, const void* buf, std::size_t n);

// Texts: bytes as "AB " triples (dest holds 3n + 1), hexadecimal pairs to bytes (the number of
// bytes, -1 at a character that is no hexadecimal digit), MQTT's variable-length numbers (1 to 4
// bytes; -1 beyond 268435455).
void HexToStr(char* dest, const std::uint8_t* src, int n);
int StrToHex_noSpace(std::uint8_t* dest, const char* src, int n);
int mqtt_length2bytes(std::uint32_t length, std::uint8_t* buf, int* buf_len);
void log_debug(const char* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The configuration file: 0 or -1.
int parse_config(con_st* con, char* path);
int write_config(con_st* con, char* path);

// The MQTT 3.1 coder.
void emqtt_init(mqtt_broker_handle_t* broker, const char* clientid);
void emqtt_init_auth(mqtt_broker_handle_t* broker, const char* username, const char* password);
void emqtt_set_alive(mqtt_broker_handle_t* broker, std::uint16_t alive);
int emqtt_connect(mqtt_broker_handle_t* broker);
int emqtt_subscribe(mqtt_broker_handle_t* broker, const char* topic, std::uint16_t* message_id);
int emqtt_publish_with_qos(mqtt_broker_handle_t* broker, const char* topic, const std::uint8_t* msg,
                           std::uint32_t msglen, std::uint8_t retain, std::uint8_t qos, std::uint16_t* message_id);
int emqtt_ping(mqtt_broker_handle_t* broker);
std::uint8_t emqtt_num_rem_len_bytes(const std::uint8_t* buf);
std::uint16_t emqtt_parse_rem_len(const std::uint8_t* buf);
std::uint8_t emqtt_parse_msg_id(const std::uint8_t* buf);

// The session.
int cloud_mqtt_connect(cloud_st* cloud, char* did, char* passcode, std::uint16_t alive);
int cloud_send_data(cloud_st* cloud, std::uint8_t action, const std::uint8_t* buf, int len);
int cloud_do_mqtt(cloud_st* cloud, IotCloud_Callback_Arg_t* arg);
// The packets of the `n` bytes a read left in `recv_buf`, handed on as cloud_do_mqtt does; n.
int cloud_take_read(cloud_st* cloud, IotCloud_Callback_Arg_t* arg, int n);
int cloud_mqtt_ping(cloud_st* cloud, std::uint16_t alive);

}  // extern "C"

// One packet taken from the front of `buf` (`len` bytes read): its command word and its bytes
// (inside `buf`), and how many bytes it took with its MQTT framing. False when no packet is
// left; a packet that runs past the bytes read, or whose lengths do not fit, ends the parsing
// with a trace.
struct CloudPacket {
    int cmd;
    const std::uint8_t* data;
    int len;
    int body;     // where the command's body starts in `data`
    int length;   // a data packet's length field (what follows it: flag, command, body)
};
bool get_one_cloud_packet(const std::uint8_t* buf, int len, CloudPacket& packet, int& consumed);
// MQTT's variable-length number at `p` within `available` bytes; false when it runs past them
// or past 4 bytes.
bool ReadVariableLength(const std::uint8_t* p, int available, std::uint32_t& value, int& bytes);
