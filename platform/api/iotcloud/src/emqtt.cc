// The client's own MQTT 3.1 coder ("MQIsdp", version 3) over a blocking socket: CONNECT,
// SUBSCRIBE, PUBLISH and PINGREQ, each sent with one call of the record's send function, and
// the readers of a packet's remaining length and message identifier.
#include <cstdio>

#include "iotcloud.h"
#include "sdk_core.h"

namespace {

// The upper four bits are the packet type. MQTT fixes the lower four of SUBSCRIBE at 2, hence
// 0x82; PUBLISH fills its own with QoS and retain.
constexpr std::uint8_t kConnect = 0x10;
constexpr std::uint8_t kPublish = 0x30;
constexpr std::uint8_t kSubscribe = 0x82;
constexpr std::uint8_t kUnsuback = 0xB0;
constexpr std::uint8_t kFlagUser = 0x80;
constexpr std::uint8_t kFlagPassword = 0x40;
constexpr std::uint8_t kFlagCleanSession = 0x02;
// 2 + 6 for the counted name "MQIsdp", 1 for the version, 1 for the flags and 2 for the
// keep-alive.
constexpr std::uint32_t kConnectHeader = 12;   // protocol name, version, flags, keep-alive
// 128 * 128, the first value that two bytes of seven bits can't hold.
constexpr std::uint32_t kTwoByteLimit = 16384;

// Copies `text` into `field`, at most N - 1 characters and the terminator.
template <std::size_t N>
void CopyText(char (&field)[N], const char* text, std::size_t most)
{
    // The smaller of `most` and N - 1 wins, so a caller's limit can shorten the text but not push
    // the terminator out of the field.
    const std::size_t n = strnlen(text, most < N - 1 ? most : N - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// Writes MQTT's counted text, a two-byte length with the high byte first and then the characters
// without a terminator. It returns the place after them, so calls can be chained; the caller must
// have left n + 2 bytes of room.
std::uint8_t* PutText(std::uint8_t* p, const char* text, std::size_t n)
{
    *p++ = static_cast<std::uint8_t>(n >> 8);
    *p++ = static_cast<std::uint8_t>(n);
    std::memcpy(p, text, n);
    return p + n;
}

// The remaining length in one byte below 128, else in two; the bytes written.
int PutRemaining(std::uint8_t* p, std::uint32_t remaining)
{
    if (remaining < 128) {
        p[0] = static_cast<std::uint8_t>(remaining);
        return 1;
    }
    // The low seven bits go first, with the top bit saying that another byte follows: 134 becomes
    // 0x86, 0x01. Callers must keep the value below kTwoByteLimit.
    p[0] = static_cast<std::uint8_t>(remaining % 128 | 0x80);
    p[1] = static_cast<std::uint8_t>(remaining / 128);
    return 2;
}

// A short send counts as a failure, because the server would take the next packet's bytes for the
// rest of this one.
int Send(mqtt_broker_handle_t* broker, const std::uint8_t* packet, std::uint32_t length)
{
    if (broker->send == nullptr || broker->socket_info == nullptr) { return -1; }
    const int sent = broker->send(broker->socket_info, packet, length);
    return sent == static_cast<int>(length) ? sent : -1;
}

}  // namespace

// Must run before emqtt_init_auth and emqtt_set_alive, since it clears the name and password and
// resets the keep-alive. It leaves socket_info and send as they are. Identifiers start at 1
// because MQTT doesn't allow 0.
extern "C" void emqtt_init(mqtt_broker_handle_t* broker, const char* clientid)
{
    broker->alive = kDefaultAlive;
    broker->seq = 1;
    broker->clean_session = 1;
    std::memset(broker->clientid, 0, sizeof broker->clientid);
    std::memset(broker->username, 0, sizeof broker->username);
    std::memset(broker->password, 0, sizeof broker->password);
    CopyText(broker->clientid, clientid != nullptr && clientid[0] != '\0' ? clientid : "emqtt", sizeof broker->clientid);
}

// A null or empty argument leaves the text already in the record, so one of the two can be changed
// alone.
extern "C" void emqtt_init_auth(mqtt_broker_handle_t* broker, const char* username, const char* password)
{
    if (username != nullptr && username[0] != '\0') { CopyText(broker->username, username, 127); }
    if (password != nullptr && password[0] != '\0') { CopyText(broker->password, password, 63); }
}

extern "C" void emqtt_set_alive(mqtt_broker_handle_t* broker, std::uint16_t alive) { broker->alive = alive; }

// Returns 1 once the packet has been handed over whole; the server's CONNACK is not awaited here.
extern "C" int emqtt_connect(mqtt_broker_handle_t* broker)
{
    const std::size_t idLength = std::strlen(broker->clientid);
    const std::size_t userLength = std::strlen(broker->username);
    const std::size_t passLength = std::strlen(broker->password);
    std::uint8_t flags = broker->clean_session != 0 ? kFlagCleanSession : 0;
    // Each text costs two bytes of length besides its characters. The client identifier is written
    // even when empty; user name and password are left out when empty, and their flags must agree
    // with that.
    std::uint32_t payload = 2 + static_cast<std::uint32_t>(idLength);
    if (userLength > 0) {
        flags |= kFlagUser;
        payload += 2 + static_cast<std::uint32_t>(userLength);
    }
    if (passLength > 0) {
        flags |= kFlagPassword;
        payload += 2 + static_cast<std::uint32_t>(passLength);
    }
    const std::uint32_t remaining = kConnectHeader + payload;
    // Two bytes of remaining length would say more; the connect is refused, not sent wrong.
    if (remaining >= 256) {
        (void)Trace0(1, "emqtt_connect: remaining length %u too long", static_cast<unsigned>(remaining));
        return -1;
    }
    // One byte of type, up to two of remaining length and at most 255 of content.
    std::uint8_t packet[3 + 256];
    std::uint8_t* p = packet;
    *p++ = kConnect;
    p += PutRemaining(p, remaining);
    p = PutText(p, "MQIsdp", 6);
    *p++ = 3;
    *p++ = flags;
    *p++ = static_cast<std::uint8_t>(broker->alive >> 8);
    *p++ = static_cast<std::uint8_t>(broker->alive);
    p = PutText(p, broker->clientid, idLength);
    if (userLength > 0) { p = PutText(p, broker->username, userLength); }
    if (passLength > 0) { p = PutText(p, broker->password, passLength); }
    return Send(broker, packet, static_cast<std::uint32_t>(p - packet)) < 0 ? -1 : 1;
}

extern "C" int emqtt_subscribe(mqtt_broker_handle_t* broker, const char* topic, std::uint16_t* message_id)
{
    // A null topic counts as 128 characters and so fails the check below. The 5 there is 2 for the
    // identifier, 2 for the topic's length and 1 for the QoS, which leaves 122 characters for the
    // topic.
    const std::size_t topicLength = topic != nullptr ? strnlen(topic, 128) : 128;
    // One byte of remaining length.
    if (topicLength + 5 > 127) { return -1; }
    std::uint8_t packet[2 + 127];
    std::uint8_t* p = packet;
    *p++ = kSubscribe;
    *p++ = static_cast<std::uint8_t>(topicLength + 5);
    // Taken only after the length check, so a refused topic uses up no identifier. Subscribe and
    // publish draw on the same counter.
    const std::uint16_t id = broker->seq++;
    *p++ = static_cast<std::uint8_t>(id >> 8);
    *p++ = static_cast<std::uint8_t>(id);
    p = PutText(p, topic, topicLength);
    *p++ = 0;
    if (message_id != nullptr) { *message_id = id; }
    return Send(broker, packet, static_cast<std::uint32_t>(p - packet)) < 0 ? -1 : 1;
}

// Unlike the other senders it returns the number of bytes sent, header included, not 1. message_id
// is written only for QoS 1 and 2, as a QoS 0 packet carries no identifier.
extern "C" int emqtt_publish_with_qos(mqtt_broker_handle_t* broker, const char* topic, const std::uint8_t* msg,
                                      std::uint32_t msglen, std::uint8_t retain, std::uint8_t qos,
                                      std::uint16_t* message_id)
{
    if (topic == nullptr || (msg == nullptr && msglen > 0) || qos > 2) { return -1; }
    const std::size_t topicLength = strnlen(topic, 128);
    const std::uint32_t remaining = 2 + static_cast<std::uint32_t>(topicLength) + (qos > 0 ? 2 : 0) + msglen;
    if (remaining >= kTwoByteLimit) { return -1; }
    // 3 is the type byte and the longest remaining length used here. The block is freed below
    // whether or not the send succeeds.
    auto* packet = static_cast<std::uint8_t*>(OS_Malloc(3 + remaining));
    if (packet == nullptr) { return -1; }
    std::uint8_t* p = packet;
    *p++ = static_cast<std::uint8_t>(kPublish | qos << 1 | (retain != 0 ? 1 : 0));
    p += PutRemaining(p, remaining);
    p = PutText(p, topic, topicLength);
    if (qos > 0) {
        const std::uint16_t id = broker->seq++;
        *p++ = static_cast<std::uint8_t>(id >> 8);
        *p++ = static_cast<std::uint8_t>(id);
        if (message_id != nullptr) { *message_id = id; }
    }
    if (msglen > 0) { std::memcpy(p, msg, msglen); }
    p += msglen;
    const int sent = Send(broker, packet, static_cast<std::uint32_t>(p - packet));
    (void)OS_Free(packet);
    return sent;
}

extern "C" int emqtt_ping(mqtt_broker_handle_t* broker)
{
    constexpr std::uint8_t kPing[] = {0xC0, 0x00};
    return Send(broker, kPing, sizeof kPing) < 0 ? -1 : 1;
}

// Counts from buf[1] while the top bit is set and stops at four, MQTT's limit. The answer is 1 to
// 4, and up to buf[3] may be looked at.
extern "C" std::uint8_t emqtt_num_rem_len_bytes(const std::uint8_t* buf)
{
    std::uint8_t n = 1;
    while (n < 4 && (buf[n] & 0x80) != 0) { ++n; }
    return n;
}

extern "C" std::uint16_t emqtt_parse_rem_len(const std::uint8_t* buf)
{
    std::uint32_t value = 0;
    std::uint32_t multiplier = 1;
    const std::uint8_t n = emqtt_num_rem_len_bytes(buf);
    // Each further byte weighs 128 times the one before: 0x80, 0x01 gives 0 + 1 * 128 = 128.
    for (std::uint8_t i = 1; i <= n; ++i, multiplier *= 128) { value += (buf[i] & 0x7Fu) * multiplier; }
    return static_cast<std::uint16_t>(value);
}

// Gives the low byte of the identifier, or 0 for a packet type or QoS that carries none. The
// caller must hold the packet up to that byte, as no length is passed in.
extern "C" std::uint8_t emqtt_parse_msg_id(const std::uint8_t* buf)
{
    const std::uint8_t type = buf[0] & 0xF0;
    if (type < kPublish || type > kUnsuback) { return 0; }
    const std::uint8_t header = static_cast<std::uint8_t>(1 + emqtt_num_rem_len_bytes(buf));
    if (type != kPublish) { return buf[header + 1]; }
    if (((buf[0] >> 1) & 3) == 0) { return 0; }
    const std::uint16_t topicLength = static_cast<std::uint16_t>(buf[header] << 8 | buf[header + 1]);
    // Past the topic's two length bytes, the topic and the identifier's high byte. For 0x32, 7, 0,
    // 1, 't', 2, 9 that is index 2 + 2 + 1 + 1 = 6, the 9.
    return buf[header + 2 + topicLength + 1];
}
