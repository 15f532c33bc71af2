// The MQTT session with the cloud: the login and its two subscriptions, the data packets sent on
// the device's uplink topic, one read's packets handed to the application, and the keep-alive.
#include <cstdio>

#include "iotcloud.h"
#include "lwip/sockets.h"
#include "sdk_core.h"
#include "sdk_service_hosts.h"

namespace {

constexpr int kSessionLimitS = 10;
constexpr std::uint8_t kConnack = 0x20;
constexpr std::uint8_t kSuback = 0x90;
constexpr int kTraceBytes = 512;
constexpr int kCmdData = 0x90;
constexpr int kCmdDataWithSequence = 0x93;
constexpr int kCmdHeartbeat = 208;
constexpr int kCmdOnlineCount = 528;
constexpr int kCmdOta = 529;
constexpr std::size_t kOtaIdLongest = 32;
// Six bytes up to the end of the command, one type byte and two length bytes come before the
// identifier.
constexpr int kOtaIdAt = 9;

// The broker passes its socket_info, which cloud_mqtt_connect points at mqtt_fd, so the descriptor
// is looked up anew at each send.
int send_packet(int* socket_info, const void* buf, unsigned int count)
{
    return static_cast<int>(lwip_send(*socket_info, buf, count, 0));
}

// Up to kTraceBytes of `bytes` as a hexadecimal trace: "<what><n>, bytes: <hex>" or, without
// `what`, "mqtt send: <hex>".
void TraceBytes(const char* what, const std::uint8_t* bytes, int n)
{
    // The count in the trace is the full `n` even when fewer bytes are shown. At most 3 * 512 + 1
    // = 1537 characters come from the heap; without memory only the trace is lost.
    const int shown = n < kTraceBytes ? n : kTraceBytes;
    auto* hex = static_cast<char*>(OS_Malloc(static_cast<uint32_t>(3 * shown + 1)));
    if (hex == nullptr) { return; }
    HexToStr(hex, bytes, shown);
    if (what != nullptr) {
        log_debug("iotcloud", "%s%d, bytes: %s", what, n, hex);
    } else {
        log_debug("iotcloud", "mqtt send: %s", hex);
    }
    (void)OS_Free(hex);
}

// One receive into the shared buffer, replacing what the last read left there, so no pointer into
// recv_buf may be kept across this call. The result is the byte count, 0 when the peer has closed,
// or negative on an error; recv_len keeps the same value.
int ReadOnce(cloud_st* cloud)
{
    std::memset(cloud->recv_buf, 0, sizeof cloud->recv_buf);
    cloud->recv_len = static_cast<int>(lwip_recv(cloud->mqtt_fd, cloud->recv_buf, sizeof cloud->recv_buf, 0));
    return cloud->recv_len;
}

// One subscription and its SUBACK: 0, -1, -2 or -3.
int Subscribe(cloud_st* cloud, const char* topic)
{
    std::uint16_t id = 0;
    if (emqtt_subscribe(&cloud->broker, topic, &id) < 0) { return -1; }
    const int n = ReadOnce(cloud);
    if (n <= 0) {
        log_debug("iotcloud", "Error(%d) on read packet!\n", n);
        (void)emqtt_connect(&cloud->broker);
        return -1;
    }
    const auto* buf = reinterpret_cast<const std::uint8_t*>(cloud->recv_buf);
    // The next packet after the request has to be the SUBACK; a different one gives -2. The type
    // sits in the upper four bits, and four bytes are needed to reach the message identifier
    // behind the two-byte fixed header.
    if ((buf[0] & 0xF0) != kSuback || n < 4) {
        log_debug("iotcloud", "SUBACK expected!\n");
        return -2;
    }
    log_debug("iotcloud", "MQTTParseMessageType is MQTT_MSG_SUBACK");
    const std::uint8_t got = emqtt_parse_msg_id(buf);
    // Only the low byte of the identifier is compared: 0x0105 is matched by 5.
    if (got != static_cast<std::uint8_t>(id)) {
        log_debug("iotcloud", "%d message id was expected, but %d message id was found!\n", id & 0xFF, got);
        return -3;
    }
    return 0;
}

// Passes the bytes behind the action byte to the callback. They still lie in recv_buf, which
// cloud_take_read clears at its end, so a callback that needs them later has to copy them.
void ToApplication(const CloudPacket& p, cloud_st* cloud, IotCloud_Callback_Arg_t* arg)
{
    log_debug("iotcloud", "90 or 93 message");
    const std::uint8_t* body = p.data + p.body;
    const bool sequenced = p.cmd == kCmdDataWithSequence;
    // p.length also counts the flag, the two command bytes and the action, 4 in all, and with 0x93
    // the four bytes of the sequence number: length 13 leaves 9 data bytes with 0x90 and 5 with
    // 0x93. Zero is allowed; below it the action byte itself would be absent. Packets from the
    // server topic carry length 0 and are dropped here.
    const int dataLength = p.length - (sequenced ? 8 : 4);
    if (dataLength < 0) {
        log_debug("iotcloud", "data packet too short for its command: %d", p.length);
        return;
    }
    // Highest byte first, 00 00 01 02 being 258. It is stored before the callback runs, so the
    // callback already finds this packet's number in the record.
    if (sequenced) { cloud->sn = static_cast<std::uint32_t>(body[0]) << 24 | body[1] << 16 | body[2] << 8 | body[3]; }
    const std::uint8_t* afterSn = body + (sequenced ? 4 : 0);
    log_debug("iotcloud", "in cloud_trans_data");
    log_debug("iotcloud", "get action: %d", afterSn[0]);
    log_debug("iotcloud", "this is one packet from mqtt, action: %d", afterSn[0]);
    arg->onOnePacket(arg->iotcloud, static_cast<IotCloud_Action_t>(afterSn[0]), const_cast<std::uint8_t*>(afterSn + 1),
                     dataLength);
}

void PushOta(const CloudPacket& p, cloud_st* cloud, IotCloud_Callback_Arg_t* arg)
{
    log_debug("iotcloud", "in cloud_push_ota");
    log_debug("iotcloud", "ota_type: %d", p.data[6]);
    const std::size_t idLength = static_cast<std::size_t>(p.data[7] << 8 | p.data[8]);
    // The identifier must be a device identifier and lie inside its packet.
    if (idLength > kOtaIdLongest || kOtaIdAt + idLength > static_cast<std::size_t>(p.len)) {
        log_debug("iotcloud", "ota push with a did of %u bytes ignored", static_cast<unsigned>(idLength));
        return;
    }
    // One byte more than the longest identifier, all zero, so the copy ends terminated even at 32
    // characters. The callback gets this local array, which is gone once PushOta returns.
    char did[kOtaIdLongest + 1] = {};
    std::memcpy(did, p.data + kOtaIdAt, idLength);
    log_debug("iotcloud", "get ota push, did: %s", did);
    arg->onOnePacket(arg->iotcloud, IOTCLOUD_FIXED_LENGTH_ACTION_PUSH_OTA, reinterpret_cast<std::uint8_t*>(did),
                     static_cast<int>(idLength));
    log_debug("iotcloud", "get your ota file url: %s", cloud->ota_info);
}

}  // namespace

// Opens the socket, logs in and makes both subscriptions one after the other, reading each answer
// before the next request because all answers share recv_buf. It returns 0 only when all three
// were accepted, -1 for arguments, connection, sending or a read without bytes, -2 for an
// unexpected or refusing answer and -3 for a wrong message identifier.
extern "C" int cloud_mqtt_connect(cloud_st* cloud, char* did, char* passcode, std::uint16_t alive)
{
    if (cloud == nullptr || did == nullptr || passcode == nullptr) { return -1; }
    mqtt_broker_handle_t& b = cloud->broker;
    // Clears what an earlier login left. `send` is null from here until it is set below, and
    // cloud_send_data and cloud_mqtt_ping refuse a broker without it.
    std::memset(&b, 0, sizeof b);
    emqtt_init(&b, did);
    emqtt_init_auth(&b, did, passcode);
    char server[sizeof cloud->mqtt_server];
    int port = kMqttDefaultPort;
    // Host and port go together: mqtt_port counts only when provisioning has stored a host,
    // otherwise the built-in host is used with the default port.
    if (cloud->mqtt_server[0] != '\0') {
        std::memcpy(server, cloud->mqtt_server, sizeof server);
        server[sizeof server - 1] = '\0';
        port = cloud->mqtt_port;
        log_debug("iotcloud", "cloud->mqtt_server is aviable, will connect %s", server);
    } else {
        std::memcpy(server, sdk::kIotCloudMqttHost, sizeof sdk::kIotCloudMqttHost);
        log_debug("iotcloud", "cloud->mqtt_server is null, will connect %s", server);
    }
    const int fd = sock_connect_by_domain(server, port);
    if (fd < 0) { return -1; }
    cloud->mqtt_fd = fd;
    (void)set_sock_time(fd, kSessionLimitS, kSessionLimitS);
    emqtt_set_alive(&b, alive);
    // The broker keeps a pointer into the record, not the number, so the record must stay in place
    // while the session lasts. Both fields have to be set before emqtt_connect, which sends
    // through them.
    b.socket_info = &cloud->mqtt_fd;
    b.send = send_packet;
    log_debug("iotcloud", "device->client_id: %s\tuser: %s\tpass: %s\t", b.clientid, b.username, b.password);
    if (emqtt_connect(&b) < 0) { return -1; }
    const int n = ReadOnce(cloud);
    if (n <= 0) {
        log_debug("iotcloud", "error, packet_length is %d on read packet!", n);
        return -1;
    }
    log_debug("iotcloud", "emqtt_connect success, and return value");
    const auto* buf = reinterpret_cast<const std::uint8_t*>(cloud->recv_buf);
    if ((buf[0] & 0xF0) != kConnack) {
        log_debug("iotcloud", "CONNACK expected!\n");
        return -2;
    }
    log_debug("iotcloud", "MQTTParseMessageType is MQTT_MSG_CONNACK");
    // ReadOnce zeroes the buffer, so after a shorter read buf[3] would be 0, the code for an
    // accepted login; the test of `n` keeps that from passing.
    if (n < 4 || buf[3] != 0) {
        log_debug("iotcloud", "CONNACK failed!\n");
        return -2;
    }
    log_debug("iotcloud", "MQTT_MSG_CONNACK result is success");
    char topic[128];
    (void)std::snprintf(topic, sizeof topic, "ser2cli_res/%s", did);
    if (const int r = Subscribe(cloud, topic); r != 0) { return r; }
    log_debug("iotcloud", "sub ser2cli_res success and return ack");
    log_debug("iotcloud", "emqtt_parse_msg_id success");
    (void)std::snprintf(topic, sizeof topic, "app2dev/%s/#", did);
    if (const int r = Subscribe(cloud, topic); r != 0) { return r; }
    log_debug("iotcloud", "sub app2dev success and return ack");
    log_debug("iotcloud", "app2dev emqtt_parse_msg_id success");
    return 0;
}

// Builds the packet in send_buf as header, length, flag, command, action and data, then publishes
// it. `buf` must not point into send_buf, since the header is written before the data is copied;
// it may be null when `len` is 0.
extern "C" int cloud_send_data(cloud_st* cloud, std::uint8_t action, const std::uint8_t* buf, int len)
{
    if (cloud == nullptr || cloud->con == nullptr || cloud->mqtt_fd <= 0 || cloud->broker.send == nullptr ||
        (buf == nullptr && len > 0) || len < 0) {
        return -1;
    }
    std::uint8_t length[4];
    int lengthBytes = 0;
    // The 4 added are flag, command and action, the same 4 that ToApplication takes off. Ten data
    // bytes give length 14 in one byte, and a total of 4 + 1 + 4 + 10 = 19.
    if (mqtt_length2bytes(static_cast<std::uint32_t>(len) + 4, length, &lengthBytes) < 0) { return -1; }
    const std::size_t total = 4 + static_cast<std::size_t>(lengthBytes) + 4 + static_cast<std::size_t>(len);
    // Tested before the first byte is written, so a refused packet leaves send_buf as it was.
    if (total > sizeof cloud->send_buf) {
        log_debug("iotcloud", "%d bytes do not fit the send buffer", len);
        return -1;
    }
    char topic[128];
    (void)std::snprintf(topic, sizeof topic, "dev2app/%.31s", cloud->con->did);
    auto* p = reinterpret_cast<std::uint8_t*>(cloud->send_buf);
    const std::uint8_t head[] = {0, 0, 0, 3};
    std::memcpy(p, head, sizeof head);
    std::memcpy(p + 4, length, static_cast<std::size_t>(lengthBytes));
    std::uint8_t* at = p + 4 + lengthBytes;
    *at++ = 0;      // flag
    *at++ = 0x00;   // command 0x0091: data from the device
    *at++ = 0x91;
    *at++ = action;
    if (len > 0) { std::memcpy(at, buf, static_cast<std::size_t>(len)); }
    cloud->send_len = static_cast<int>(total);
    TraceBytes(nullptr, p, cloud->send_len);
    // Sent with QoS 0, so no acknowledgement is awaited and no message identifier is asked for.
    return emqtt_publish_with_qos(&cloud->broker, topic, p, static_cast<std::uint32_t>(total), 0, 0, nullptr);
}

// Waits for one read and handles it. A closed connection and a failed read both give -1; recv_len
// tells them apart, 0 or negative.
extern "C" int cloud_do_mqtt(cloud_st* cloud, IotCloud_Callback_Arg_t* arg)
{
    if (cloud == nullptr || arg == nullptr || arg->onOnePacket == nullptr || cloud->mqtt_fd <= 0) { return -1; }
    const int n = ReadOnce(cloud);
    if (n <= 0) { return -1; }
    return cloud_take_read(cloud, arg, n);
}

// Handles `n` bytes that already lie in recv_buf; `cloud`, `arg` and its callback must be valid,
// which cloud_do_mqtt tests beforehand. The callback must not start another read on this record,
// as the packets still to be parsed lie in the same buffer.
extern "C" int cloud_take_read(cloud_st* cloud, IotCloud_Callback_Arg_t* arg, int n)
{
    if (n <= 0 || n > static_cast<int>(sizeof cloud->recv_buf)) { return -1; }
    const auto* buf = reinterpret_cast<const std::uint8_t*>(cloud->recv_buf);
    TraceBytes("read from m2m, len: ", buf, n);
    int at = 0;
    CloudPacket p{};
    // A PINGRESP followed by a 30-byte PUBLISH makes n = 32: `at` goes from 0 to 2 and then to 32,
    // which ends the loop. Each packet taken uses at least two bytes, so the loop always moves on.
    for (int used = 0; at < n && get_one_cloud_packet(buf + at, n - at, p, used); at += used) {
        {
            char hex[3 * 16 + 1];
            HexToStr(hex, p.data, p.len < 16 ? p.len : 16);
            log_debug("iotcloud", "get one_packet, cmd: %d, bytes: %s", p.cmd, hex);
        }
        switch (p.cmd) {
        case kCmdData:
        case kCmdDataWithSequence:
            ToApplication(p, cloud, arg);
            break;
        case kCmdHeartbeat:
            log_debug("iotcloud", "mqtt heart beat, forget it, pk: %.32s", cloud->con->pk);
            break;
        case kCmdOnlineCount:
            log_debug("iotcloud", "push app online num, forget it");
            break;
        case kCmdOta:
            log_debug("iotcloud", "push ota");
            PushOta(p, cloud, arg);
            break;
        default:
            log_debug("iotcloud", "other cmd: %d", p.cmd);
            break;
        }
    }
    // The read is taken whole: what follows a packet that does not fit is dropped with it.
    std::memset(cloud->recv_buf, 0, sizeof cloud->recv_buf);
    cloud->recv_len = 0;
    return n;
}

// Sends the keep-alive request without reading the answer, which comes in through cloud_do_mqtt as
// command 208. `alive` matters only when a new login is made.
extern "C" int cloud_mqtt_ping(cloud_st* cloud, std::uint16_t alive)
{
    if (cloud == nullptr || cloud->con == nullptr || cloud->broker.send == nullptr) { return -1; }
    // cloud_init zeroes the record, so descriptor 0 stands for no connection. The login has to
    // succeed before the ping, which goes out over the new socket.
    if (cloud->mqtt_fd == 0) {
        log_debug("iotcloud", "will reconnect mqtt");
        if (cloud_mqtt_connect(cloud, cloud->con->did, cloud->con->passcode, alive) != 0) { return -1; }
    }
    const int r = emqtt_ping(&cloud->broker);
    log_debug("iotcloud", "now ping mqtt");
    return r < 0 ? -1 : 0;
}
