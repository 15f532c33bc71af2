// Taking the cloud's packets out of one read: a PINGRESP, or an MQTT PUBLISH on the server's
// "ser2cli_res" topic or the applications' "app2dev/" topic carrying a cloud packet. Every length
// is held against the bytes read; a packet that does not fit ends the read's parsing.
#include "iotcloud.h"
#include "sdk_core.h"

namespace {

constexpr char kServerTopic[] = "ser2cli_res";
constexpr char kAppTopic[] = "app2dev/";
constexpr std::uint8_t kCloudHeader[] = {0, 0, 0, 3};
constexpr int kServerCmdShort = 8;    // heartbeat answers and online counts
constexpr int kServerCmdOta = 31;     // a firmware-update push

// `p` is not terminated, so the length is compared first and memcmp stays within the topic's `n`
// bytes.
bool StartsWith(const std::uint8_t* p, int n, const char* prefix)
{
    const int k = static_cast<int>(std::strlen(prefix));
    return n >= k && std::memcmp(p, prefix, static_cast<std::size_t>(k)) == 0;
}

bool Refuse(const char* why)
{
    log_debug("iotcloud", "bad packet, parsing ends: %s", why);
    return false;
}

}  // namespace

// Adds up seven bits a byte, lowest group first, until a byte with a clear top bit. For example C1
// 02 gives 0x41 + 2 * 128 = 321 with `bytes` 2. It fails when four bytes or the available ones run
// out; `value` and `bytes` then hold nothing usable.
bool ReadVariableLength(const std::uint8_t* p, int available, std::uint32_t& value, int& bytes)
{
    value = 0;
    std::uint32_t multiplier = 1;
    for (bytes = 1; bytes <= 4 && bytes <= available; ++bytes, multiplier *= 128) {
        value += (p[bytes - 1] & 0x7Fu) * multiplier;
        if ((p[bytes - 1] & 0x80) == 0) { return true; }
    }
    return false;
}

bool get_one_cloud_packet(const std::uint8_t* buf, int len, CloudPacket& packet, int& consumed)
{
    consumed = len;
    if (len <= 0) { return false; }
    {
        char hex[3 * 64 + 1];
        const int shown = len < 64 ? len : 64;
        HexToStr(hex, buf, shown);
        log_debug("iotcloud", "****** in get one cloud packet, len: %d, bytes: %s", len, hex);
    }
    // A PINGRESP has no cloud command, so it gets 208, the server's heartbeat answer, and the
    // session's switch treats both alike.
    if (len >= 2 && buf[0] == 0xD0 && buf[1] == 0x00) {
        packet = CloudPacket{.cmd = 208, .data = buf, .len = 2, .body = 2, .length = 0};
        consumed = 2;
        return true;
    }
    if ((buf[0] & 0xF0) != 0x30) { return Refuse("no PUBLISH"); }
    std::uint32_t remaining = 0;
    int lengthBytes = 0;
    if (!ReadVariableLength(buf + 1, len - 1, remaining, lengthBytes)) { return Refuse("remaining length"); }
    const int header = 1 + lengthBytes;
    // The length bytes lay within `len`, so len - header is not negative here; past this test
    // `remaining` fits an int.
    if (remaining > static_cast<std::uint32_t>(len - header)) { return Refuse("runs past the bytes read"); }
    const int end = header + static_cast<int>(remaining);
    if (remaining < 2) { return Refuse("no topic"); }
    const int topicLength = buf[header] << 8 | buf[header + 1];
    const std::uint8_t* topic = buf + header + 2;
    const int qos = (buf[0] >> 1) & 3;
    // Above QoS 0 a two-byte packet identifier stands between topic and payload. topicLength may
    // claim up to 65535, so the sum is held against `end` before the topic is compared.
    const int payloadAt = header + 2 + topicLength + (qos > 0 ? 2 : 0);
    if (payloadAt > end) { return Refuse("topic length"); }
    const std::uint8_t* payload = buf + payloadAt;
    const int payloadLength = end - payloadAt;
    if (StartsWith(topic, topicLength, kServerTopic)) {
        if (payloadLength < 6) { return Refuse("server packet too short"); }
        const int cmd = payload[4] << 8 | payload[5];
        // Commands without a fixed size take the whole payload; bytes behind a fixed size are left
        // out of the packet.
        int size = payloadLength;
        if (cmd == 208 || cmd == 528) { size = kServerCmdShort; }
        if (cmd == 529) { size = kServerCmdOta; }
        if (size > payloadLength) { return Refuse("server packet length"); }
        packet = CloudPacket{.cmd = cmd, .data = payload, .len = size, .body = 6, .length = 0};
    } else if (StartsWith(topic, topicLength, kAppTopic)) {
        if (payloadLength < 4 || std::memcmp(payload, kCloudHeader, sizeof kCloudHeader) != 0) {
            return Refuse("no cloud packet header");
        }
        std::uint32_t length = 0;
        int bytes = 0;
        if (!ReadVariableLength(payload + 4, payloadLength - 4, length, bytes)) { return Refuse("cloud length"); }
        // The length counts one byte, two command bytes and the body, so under 3 there is no
        // command to read. With one length byte and length 8, the command lies at 6 and 7, the
        // body at 8, and the packet has 13 bytes.
        if (length < 3 || length > static_cast<std::uint32_t>(payloadLength - 4 - bytes)) {
            return Refuse("cloud length does not fit");
        }
        const int cmd = payload[4 + bytes + 1] << 8 | payload[4 + bytes + 2];
        packet = CloudPacket{.cmd = cmd, .data = payload, .len = 4 + bytes + static_cast<int>(length),
                             .body = 4 + bytes + 3, .length = static_cast<int>(length)};
    } else {
        return Refuse("topic");
    }
    // The step goes to the end of the MQTT packet, not of the cloud packet inside it, so the next
    // call starts on a fixed header.
    consumed = end;
    return true;
}
