// The IoT cloud client's own decisions without a network, on the simulated chip: the
// configuration file on a flash volume, the MQTT 3.1 coder's bytes, answers of the cloud API and
// MQTT reads taken apart (with seeded fuzz loops of mutated ones), and the SDK calls' refusals.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "aes_ecb.h"
#include "cloud_packets.h"
#include "iotcloud.h"
#include "sdk_fixture.h"
#include "sdk_ram_volume.h"
#include "sffs.h"

extern "C" bool IOTCLOUD_GetConfig(IotCloud_Config_t* config, const char* path);
extern "C" int IOTCLOUD_Send(IotCloud_t* iotcloud, uint8_t action, uint8_t* data, int len);
extern "C" int IOTCLOUD_DoReceive(IotCloud_t* iotcloud, IotCloud_Packet_Callback_t onOnePacket);
extern "C" bool IOTCLOUD_Ping(IotCloud_t* iotcloud);
extern "C" void IOTCLOUD_Close(IotCloud_t* iotcloud);

namespace {

using namespace cloud_test;
using Bytes = std::vector<std::uint8_t>;
using sdk_test::RamVolume;

// 32 digits for a 16-byte key. Record stores it as the product secret and Encrypted uses it as the
// key, so the two must stay the same for the answers to decrypt.
constexpr char kSecret[] = "00112233445566778899aabbccddeeff";

// What a coder sent through the record's send function.
Bytes& Sent()
{
    // One buffer shared by all the tests of the program, so a step clears it before it sends.
    static Bytes sent;
    return sent;
}
// Claims to have sent everything, which is what the coder's Send needs to report success. It
// appends, so a packet sent in two calls would still compare equal as a whole.
int Capture(int*, const void* buf, unsigned int count)
{
    const auto* p = static_cast<const std::uint8_t*>(buf);
    Sent().insert(Sent().end(), p, p + count);
    return static_cast<int>(count);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An MQTT PUBLISH (QoS 0) of `payload` on `topic`.
Bytes Publish(const std::string& topic, const Bytes& payload)
{
    // Built here by hand and not with emqtt_publish_with_qos, so that the expected bytes don't
    // depend on the coder under test. The two length bytes below suffice up to 16383.
    const std::size_t remaining = 2 + topic.size() + payload.size();
    Bytes p = {0x30};
    if (remaining < 128) {
        p.push_back(static_cast<std::uint8_t>(remaining));
    } else {
        p.push_back(static_cast<std::uint8_t>(remaining % 128 | 0x80));
        p.push_back(static_cast<std::uint8_t>(remaining / 128));
    }
    p.push_back(static_cast<std::uint8_t>(topic.size() >> 8));
    p.push_back(static_cast<std::uint8_t>(topic.size()));
    p.insert(p.end(), topic.begin(), topic.end());
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Has to stand before the two topics: they are built from it, and objects of one file are
// initialised in the order they are defined.
const std::string kDid = "a1b2c3d4e5f6a7b8c9d0e1";                                    // 22 characters
const std::string kAppTopic = "app2dev/" + kDid + "/0123456789abcdef0123456";        // 54 characters
const std::string kServerTopic = "ser2cli_res/" + kDid;                               // 34 characters

// A working record for the decisions that need no socket; freed with it.
struct Record {
    // con and cloud must stay declared before handle, whose initialiser uses both. A Record must
    // not be copied: the copy's handle would point into the first one, and cloud would be freed
    // twice.
    con_st con{};
    cloud_st* cloud = static_cast<cloud_st*>(OS_Malloc(sizeof(cloud_st)));
    IotCloud_t handle{&con, cloud, nullptr};
    Record()
    {
        // The block comes from OS_Malloc, so it is cleared before any field is relied on; con
        // starts as zeros through its braces.
        std::memset(cloud, 0, sizeof *cloud);
        cloud->con = &con;
        std::strcpy(con.did, kDid.c_str());
        std::strcpy(con.pk, "0123456789abcdef0123456789abcdef");
        std::strcpy(con.pk_secret, kSecret);
    }
    ~Record() { (void)OS_Free(cloud); }
    // The packets a read of `bytes` hands on.
    std::vector<Heard> Take(const Bytes& bytes)
    {
        // The list of heard packets is shared, so it is emptied first and the result holds only
        // what this read delivered.
        HeardPackets().clear();
        std::memset(cloud->recv_buf, 0, sizeof cloud->recv_buf);
        // The copy is held to the buffer but the length passed on is the full one, so callers must
        // keep `bytes` within recv_buf.
        std::memcpy(cloud->recv_buf, bytes.data(), std::min(bytes.size(), sizeof cloud->recv_buf));
        IotCloud_Callback_Arg_t arg{&handle, OnPacket};
        // A read counts as taken whole even when packets in it are dropped; this holds for the
        // malformed reads too.
        EXPECT_EQ(cloud_take_read(cloud, &arg, static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
        return HeardPackets();
    }
    // An HTTP answer with `body` in recv_buf.
    void Answer(const std::string& head, const std::string& body)
    {
        std::memset(cloud->recv_buf, 0, sizeof cloud->recv_buf);
        const std::string a = head + "\r\n\r\n" + body;
        // One byte less than the buffer, so the cleared last byte still ends the text; a longer
        // answer is cut.
        std::memcpy(cloud->recv_buf, a.data(), std::min(a.size(), sizeof cloud->recv_buf - 1));
    }
};

std::string Hex(const std::uint8_t* p, std::size_t n)
{
    std::string s;
    // Two digits and the terminator that snprintf writes.
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        s += two;
    }
    return s;
}

// `plain` encrypted under the test's product secret, as hexadecimal digits.
std::string Encrypted(const std::string& plain)
{
    std::uint8_t key[16];
    // The same conversion the client offers, checked here because a wrong key would make every
    // later answer fail for no visible reason.
    EXPECT_EQ(StrToHex_noSpace(key, kSecret, 32), 16);
    std::uint8_t out[1024];
    aesInit();
    // The cast is needed only because the parameter isn't const. n is the length of the cipher
    // text, which is longer than `plain`: 26 characters give 32 bytes, 64 digits. `out` must have
    // room for it.
    const std::uint32_t n = aesECB128Encrypt(reinterpret_cast<std::uint8_t*>(const_cast<char*>(plain.data())), out, key,
                                             static_cast<std::uint32_t>(plain.size()));
    aesDestroy();
    return Hex(out, n);
}

// Gives each test an empty flash volume and switches on the trace that log_debug writes to.
// Without the trace level, TracedSdk would find nothing and the checks on refusals would fail.
class CloudOfflineTest : public SdkTest {
protected:
    CloudOfflineTest()
    {
        sdk_test::ResetRamVolume();
        host.Send(trace::SetTraceLevel(17, 1u));   // the SDK's index-1 traces
    }
    // Looks for a part of a trace, so the checks don't hang on the text around it.
    bool TracedSdk(const std::string& text)
    {
        for (const std::string& t : TextsOf(17)) {
            if (t.find(text) != std::string::npos) { return true; }
        }
        return false;
    }
};

// Goes through four states of the file in turn: missing, short, whole but unterminated, and
// written by the client itself.
TEST_F(CloudOfflineTest, TheConfigurationFileCountsOnlyAsAWholeRecordWithItsTextsTerminated)
{
    InTask([] {
        // The steps below need a mounted volume, hence the ASSERT. Inside the lambda it leaves
        // only the lambda; checks after InTask would still run.
        ASSERT_EQ(sffsVfsMkfs(RamVolume()), 0);
        ASSERT_EQ(sffsVfsMount("/", RamVolume(), 4, false), 0);
        IotCloud_Config_t config{};
        // Missing: created empty, and no record.
        EXPECT_FALSE(IOTCLOUD_GetConfig(&config, "/iot.cfg"));
        // Opened without O_CREAT, so success shows that the failed read before it has created the
        // file.
        const int32_t fd = API_FS_Open("/iot.cfg", O_RDONLY, 0);
        EXPECT_GE(fd, 0);
        (void)API_FS_Close(fd);
        // Short: not used, the record untouched.
        std::uint8_t junk[208];
        // No zero byte anywhere, so a text that ends within its field can only have been ended by
        // the client.
        std::memset(junk, 'x', sizeof junk);
        const int32_t w = API_FS_Open("/short.cfg", O_RDWR | O_CREAT, 0);
        ASSERT_EQ(API_FS_Write(w, junk, 100), 100);
        (void)API_FS_Close(w);
        // A mark that would be gone if the short file's 100 bytes of 'x' had been copied into the
        // record before its size was checked.
        std::strcpy(config.did, "kept");
        EXPECT_FALSE(IOTCLOUD_GetConfig(&config, "/short.cfg"));
        EXPECT_STREQ(config.did, "kept");
        // Whole but with no terminators: every text ends within its field; alive 0 reads 300.
        const int32_t f = API_FS_Open("/full.cfg", O_RDWR | O_CREAT, 0);
        ASSERT_EQ(API_FS_Write(f, junk, 208), 208);
        (void)API_FS_Close(f);
        config.alive = 0;
        EXPECT_TRUE(IOTCLOUD_GetConfig(&config, "/full.cfg"));
        // The file holds nothing but 'x', so the 300 can't have come from it; it replaces the 0
        // set above.
        EXPECT_EQ(config.alive, 300);
        // 31 characters and a terminator fill a field of 32; in the same way the two below fill
        // 16.
        EXPECT_EQ(std::strlen(config.imei), 31u);
        EXPECT_EQ(std::strlen(config.passcode), 15u);
        EXPECT_EQ(std::strlen(config.soft_version), 15u);
        // What write_config stores, parse_config reads back.
        IotCloud_Config_t out{};
        std::strcpy(out.imei, "867567030000001");
        std::strcpy(out.did, kDid.c_str());
        std::strcpy(out.passcode, "0123456789");
        out.alive = 60;
        ASSERT_EQ(write_config(&out, const_cast<char*>("/iot.cfg")), 0);
        IotCloud_Config_t in{};
        // Set to the value written, so that the comparison of whole records doesn't hang on where
        // alive comes from.
        in.alive = 60;
        EXPECT_TRUE(IOTCLOUD_GetConfig(&in, "/iot.cfg"));
        // Compares the bytes behind the terminators too, which works because both records start as
        // zeros.
        EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    }, sim::Seconds(5));
}

// Compares whole packets byte by byte, then tries the lengths at which the encoding changes, and
// last the readers and the text helpers.
TEST_F(CloudOfflineTest, TheCoderWritesMqtt31PacketsAndRefusesAConnectTooLongForItsLength)
{
    InTask([] {
        mqtt_broker_handle_t b{};
        int fd = 3;
        // The order matters: emqtt_init clears what the next two calls set.
        emqtt_init(&b, "dev1");
        emqtt_init_auth(&b, "dev1", "pw");
        emqtt_set_alive(&b, 60);
        b.socket_info = &fd;
        b.send = Capture;
        Sent().clear();
        ASSERT_EQ(emqtt_connect(&b), 1);
        // 28 is 12 for the fixed part, 2 + 4 for the identifier, 2 + 4 for the user name and 2 + 2
        // for the password. 0xC2 is user name, password and clean session together.
        const Bytes connect = {0x10, 28, 0, 6, 'M', 'Q', 'I', 's', 'd', 'p', 3, 0xC2, 0, 60, 0, 4, 'd', 'e', 'v', '1',
                               0, 4, 'd', 'e', 'v', '1', 0, 2, 'p', 'w'};
        EXPECT_EQ(Sent(), connect);
        Sent().clear();
        std::uint16_t id = 0;
        ASSERT_EQ(emqtt_subscribe(&b, "a/b", &id), 1);
        EXPECT_EQ(id, 1);
        // The 8 is the topic's 3 characters and 5 bytes around them; the last 0 asks for QoS 0.
        EXPECT_EQ(Sent(), (Bytes{0x82, 8, 0, 1, 0, 3, 'a', '/', 'b', 0}));
        Sent().clear();
        const std::uint8_t msg[] = {9, 8};
        // 9 bytes are the 2 of the header and the 7 it announces: 2 + 1 for the topic, 2 for the
        // identifier and 2 of data. The first byte is 0x30 with QoS 1 (0x02) and retain (0x01).
        EXPECT_EQ(emqtt_publish_with_qos(&b, "t", msg, 2, 1, 1, &id), 9);
        // The subscribe took 1 from the same counter.
        EXPECT_EQ(id, 2);
        EXPECT_EQ(Sent(), (Bytes{0x33, 7, 0, 1, 't', 0, 2, 9, 8}));
        Sent().clear();
        EXPECT_EQ(emqtt_ping(&b), 1);
        EXPECT_EQ(Sent(), (Bytes{0xC0, 0}));
        // A remaining length from 128 takes two bytes; from 256 the CONNECT is refused.
        std::string user(110, 'u');
        // The null password leaves "pw" in the record, which is why 4 bytes for it appear in the
        // sum below.
        emqtt_init_auth(&b, user.c_str(), nullptr);
        Sent().clear();
        ASSERT_EQ(emqtt_connect(&b), 1);
        // The sum is 134: 134 % 128 is 6, with the top bit 0x86, and the second byte is 134 / 128
        // = 1.
        EXPECT_EQ(Sent()[1], (12 + 6 + 112 + 4) % 128 | 0x80);
        EXPECT_EQ(Sent()[2], 1);
        std::string longUser(127, 'u');
        std::string longPass(63, 'p');
        // With all 49 characters kept, the length would be 12 + 51 + 129 + 65 = 257, just over the
        // limit. The temporary string may go at once, since emqtt_init copies it.
        emqtt_init(&b, std::string(49, 'c').c_str());
        emqtt_init_auth(&b, longUser.c_str(), longPass.c_str());
        Sent().clear();
        EXPECT_EQ(emqtt_connect(&b), -1);
        // The send function is still set, as emqtt_init doesn't touch it, so an empty buffer shows
        // that the refusal came before any byte went out.
        EXPECT_TRUE(Sent().empty());
        // The readers.
        const std::uint8_t suback[] = {0x90, 3, 0x01, 0x07, 0};
        const std::uint8_t publish1[] = {0x32, 7, 0, 1, 't', 0x02, 0x09, 1, 2};
        const std::uint8_t publish0[] = {0x30, 5, 0, 1, 't', 1, 2};
        const std::uint8_t connack[] = {0x20, 2, 0, 0};
        // In suback the identifier is 0x0107 and only its low byte comes back. connack is below
        // the first type that is looked at, so it gives 0 like the QoS 0 publish.
        EXPECT_EQ(emqtt_parse_msg_id(suback), 7);
        EXPECT_EQ(emqtt_parse_msg_id(publish1), 9);
        EXPECT_EQ(emqtt_parse_msg_id(publish0), 0);
        EXPECT_EQ(emqtt_parse_msg_id(connack), 0);
        // Two bytes with the top bit set and one without: the length takes three.
        const std::uint8_t long3[] = {0x30, 0x80, 0x80, 0x01};
        EXPECT_EQ(emqtt_num_rem_len_bytes(long3), 3);
        EXPECT_EQ(emqtt_parse_rem_len(suback), 3);
        std::uint8_t enc[4];
        int n = 0;
        // The values on both sides of the steps from one to two and from two to three bytes, and
        // the largest: 16383 is 127 + 127 * 128, so 16384 needs a third byte.
        for (const auto& [value, bytes] : std::vector<std::pair<std::uint32_t, Bytes>>{
                 {0, {0}}, {127, {0x7F}}, {128, {0x80, 1}}, {16383, {0xFF, 0x7F}}, {16384, {0x80, 0x80, 1}},
                 {268435455, {0xFF, 0xFF, 0xFF, 0x7F}}}) {
            ASSERT_EQ(mqtt_length2bytes(value, enc, &n), 0);
            EXPECT_EQ(Bytes(enc, enc + n), bytes) << value;
        }
        // 128 to the fourth power, one more than four bytes can say.
        EXPECT_EQ(mqtt_length2bytes(268435456, enc, &n), -1);
        // Two bytes need seven characters: three for each, with the space, and the terminator.
        char hex[10];
        const std::uint8_t two[] = {0xAB, 0x01};
        HexToStr(hex, two, 2);
        EXPECT_STREQ(hex, "AB 01 ");
        std::uint8_t back[2];
        // The mixed case is on purpose: both cases of a digit must be read alike.
        EXPECT_EQ(StrToHex_noSpace(back, "aB01", 4), 2);
        EXPECT_EQ(Bytes(back, back + 2), (Bytes{0xAB, 0x01}));
        EXPECT_EQ(StrToHex_noSpace(back, "zz", 2), -1);
    });
}

// Sound reads come first, to show what is handed on, then reads with one length or field wrong
// each, of which nothing may be handed on.
TEST_F(CloudOfflineTest, AReadIsTakenApartPacketByPacketWithEveryLengthHeldAgainstIt)
{
    InTask([] {
        Record r;
        // A PINGRESP and a data packet in one read: 208 first (traced), then the packet.
        Bytes read = {0xD0, 0x00};
        const Bytes data90 = Publish(kAppTopic, DataPacket(0x0090, {5, 'h', 'i'}));
        read.insert(read.end(), data90.begin(), data90.end());
        std::vector<Heard> h = r.Take(read);
        // Only the data packet reaches the callback; the PINGRESP shows in the trace, checked
        // after the task.
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].action, 5);
        EXPECT_EQ(h[0].data, Text("hi"));
        // The topic's own length counts (not 54 characters); 0x93 keeps the sequence number.
        h = r.Take(Publish("app2dev/x/y", DataPacket(0x0093, {0, 0, 1, 2, 21, 'a', 'b', 'c'})));
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].action, 21);
        EXPECT_EQ(h[0].data, Text("abc"));
        // The first four data bytes, 0, 0, 1, 2, with the highest first. The 21 after them is the
        // action, and the rest is what the callback gets.
        EXPECT_EQ(r.cloud->sn, 0x102u);
        // Heartbeat, online count and an OTA push on the server's topic; two packets in one read.
        Bytes server = Publish(kServerTopic, {0, 0, 0, 3, 0, 0xD0, 0, 0});
        const Bytes ota = Publish(kServerTopic, OtaPush(22, kDid));
        server.insert(server.end(), ota.begin(), ota.end());
        h = r.Take(server);
        // Two packets went in, but the heartbeat is only traced.
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].action, IOTCLOUD_FIXED_LENGTH_ACTION_PUSH_OTA);
        EXPECT_EQ(h[0].data, Text(kDid));
        // What does not fit is dropped with the rest of the read, never read past.
        struct Bad {
            const char* what;
            Bytes read;
        };
        Bytes runsPast = Publish(kAppTopic, DataPacket(0x0090, {5, 'h', 'i'}));
        // The header still announces the full length, so the packet claims two bytes more than
        // were read.
        runsPast.resize(runsPast.size() - 2);
        Bytes topicTooLong = Publish(kAppTopic, DataPacket(0x0090, {5}));
        // Index 3 is the low byte of the topic's length: one byte of type, one of remaining
        // length, then the high byte. This holds while the packet stays below 128 bytes.
        topicTooLong[3] = 200;
        Bytes dataTooLong = Publish(kAppTopic, DataPacket(0x0090, {5, 'h', 'i'}));
        // Behind the 2 header bytes, the 2 of the topic's length and the topic stands the payload;
        // its byte 4 gives the length of the data that follows, and 60 is more than there is.
        dataTooLong[2 + 2 + kAppTopic.size() + 4] = 60;
        const std::vector<Bad> bad = {
            {"runs past the read", runsPast},
            {"topic length past the packet", topicTooLong},
            {"data length past the packet", dataTooLong},
            {"0x90 with no action", Publish(kAppTopic, DataPacket(0x0090, {}))},
            {"0x93 shorter than its sequence number", Publish(kAppTopic, DataPacket(0x0093, {0, 0, 1}))},
            {"OTA identifier of 40 bytes", Publish(kServerTopic, OtaPush(40, kDid))},
            {"OTA identifier past the 31-byte push", Publish(kServerTopic, OtaPush(30, kDid))},
            {"server packet shorter than its command", Publish(kServerTopic, {0, 0, 0, 3, 2})},
            {"another topic", Publish("other/topic", DataPacket(0x0090, {5, 'h'}))},
            {"no publish", {0x20, 2, 0, 0}},
            {"a lone byte", {0xD0}},
        };
        // One Record serves all the cases, so a bad read that left something behind would also
        // disturb the next.
        for (const Bad& b : bad) { EXPECT_TRUE(r.Take(b.read).empty()) << b.what; }
        EXPECT_EQ(r.cloud->recv_len, 0);
    });
    // Looked up after the task has ended, when its traces are there. 208 is 0xD0, the PINGRESP's
    // first byte.
    EXPECT_TRUE(TracedSdk("get one_packet, cmd: 208"));
    EXPECT_TRUE(TracedSdk("mqtt heart beat, forget it"));
    EXPECT_TRUE(TracedSdk("ota push with a did of 40 bytes ignored"));
}

// Feeds encrypted answers to the two readers directly through recv_buf, so no connection is
// needed.
TEST_F(CloudOfflineTest, RegistrationAndProvisioningAnswers)
{
    InTask([] {
        Record r;
        // The identifier comes back without the four characters in front, so the reader has to
        // drop them.
        const std::string cipher = Encrypted("0000" + kDid);   // 26 characters: 64 digits
        ASSERT_EQ(cipher.size(), 64u);
        char did[32];
        struct Case {
            const char* what;
            std::string head, body;
            int result;
        };
        // An extra digit is ignored, while a missing one leaves the last cipher block incomplete.
        // The "40" in the chunked case is the chunk's size in hexadecimal, 64.
        const std::vector<Case> cases = {
            {"64 digits", "HTTP/1.1 200 OK", cipher, 0},
            {"65 digits, cut", "HTTP/1.1 200 OK", cipher + "0", 0},
            {"63 digits", "HTTP/1.1 200 OK", cipher.substr(0, 63), -1},
            {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", "40\r\n" + cipher + "\r\n0\r\n\r\n", 0},
            {"no hexadecimal", "HTTP/1.1 200 OK", std::string(64, 'g'), -1},
        };
        for (const Case& c : cases) {
            // Cleared each time, so that an identifier from the case before can't pass for this
            // one's.
            std::memset(did, 0, sizeof did);
            r.Answer(c.head, c.body);
            EXPECT_EQ(cloud_register_answer(r.cloud, did), c.result) << c.what;
            if (c.result == 0) { EXPECT_EQ(std::string(did), kDid) << c.what; }
        }
        std::memset(r.cloud->recv_buf, 0, sizeof r.cloud->recv_buf);
        // Headers with no blank line after them, so there is no body to decrypt.
        std::strcpy(r.cloud->recv_buf, "HTTP/1.1 200 OK\r\n");
        EXPECT_EQ(cloud_register_answer(r.cloud, did), -1);
        // Provisioning: host and port stored; no "host=" keeps the default; a host of 128
        // characters does not fit its field; a value with no "&" after it is not taken.
        const auto provision = [&](const std::string& plain) {
            // Both fields start empty for each answer, so a value seen afterwards was stored by
            // this one.
            std::memset(r.cloud->mqtt_server, 0, sizeof r.cloud->mqtt_server);
            r.cloud->mqtt_port = 0;
            const std::string hex = Encrypted(plain);
            // The size line says 80 whatever the length of the digits, so these checks also show
            // that a chunk size that doesn't match is no ground for refusal.
            r.Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", "80\r\n" + hex + "\r\n0\r\n\r\n");
            return cloud_provision_answer(r.cloud);
        };
        EXPECT_EQ(provision("host=mqtt.example.net&port=1884&"), 0);
        EXPECT_STREQ(r.cloud->mqtt_server, "mqtt.example.net");
        EXPECT_EQ(r.cloud->mqtt_port, 1884);
        // Success with an empty host is how the reader says that none was given.
        EXPECT_EQ(provision("port=1884&"), 0);
        EXPECT_STREQ(r.cloud->mqtt_server, "");
        EXPECT_EQ(provision("host=" + std::string(128, 'h') + "&port=1&"), 0);
        EXPECT_STREQ(r.cloud->mqtt_server, "");
        // 127 characters and the terminator just fill the field; with 128 above, the host was left
        // out, not cut.
        EXPECT_EQ(provision("host=" + std::string(127, 'h') + "&"), 0);
        EXPECT_EQ(std::strlen(r.cloud->mqtt_server), 127u);
        EXPECT_EQ(provision("host=a.b&port=7"), 0);
        EXPECT_STREQ(r.cloud->mqtt_server, "a.b");
        // The port is the last value and has no "&" behind it, so it stays 0 although the host
        // before it was taken.
        EXPECT_EQ(r.cloud->mqtt_port, 0);
    });
}

// Mutated valid answers and reads: bytes flipped, cut, lengths changed, runs repeated.
Bytes Mutate(Bytes b, std::mt19937& rnd)
{
    std::uniform_int_distribution<int> kind(0, 4);
    const int rounds = 1 + static_cast<int>(rnd() % 4);
    // Ends early once a cut has emptied the bytes, since `at` is found modulo the size and a size
    // of 0 would divide by zero.
    for (int i = 0; i < rounds && !b.empty(); ++i) {
        const std::size_t at = rnd() % b.size();
        switch (kind(rnd)) {
        case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rnd() % 8)); break;
        case 1: b[at] = static_cast<std::uint8_t>(rnd()); break;
        // `at` may be 0, which leaves nothing; callers must be ready for an empty result.
        case 2: b.resize(at); break;
        case 3: b.insert(b.begin() + static_cast<long>(at), b.begin(), b.begin() + static_cast<long>(at)); break;
        default: b[at] = static_cast<std::uint8_t>(rnd() % 2 ? 0xFF : 0x00); break;
        }
    }
    // Repeated runs can make the bytes grow, and Take needs them to fit recv_buf.
    if (b.size() > 2048) { b.resize(2048); }
    return b;
}

// Most mutated inputs have no known right answer, so the checks are on limits that must hold for
// any input: texts ended within their fields, and no more data than was read.
TEST_F(CloudOfflineTest, SeededFuzzOfAnswersAndReadsNeverReadsOutsideTheBuffers)
{
    InTask([] {
        Record r;
        // A fixed seed, so a failure comes back with the same inputs on the next run.
        std::mt19937 rnd(59);
        const std::string cipher = Encrypted("0000" + kDid);
        const std::string registerAnswer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + cipher + "\r\n0\r\n\r\n";
        const std::string provisionAnswer =
            "HTTP/1.1 200 OK\r\n\r\n60\r\n" + Encrypted("host=mqtt.example.net&port=1884&") + "\r\n0\r\n\r\n";
        Bytes reads = {0xD0, 0x00};
        // One packet of each kind, in a single read behind a PINGRESP, so that damage to one also
        // tests how the reader finds the next.
        for (const Bytes& p : {Publish(kAppTopic, DataPacket(0x0093, {0, 0, 0, 9, 6, 1, 2, 3})),
                               Publish(kServerTopic, OtaPush(22, kDid)),
                               Publish(kServerTopic, {0, 0, 0, 3, 0, 0xD0, 0, 0})}) {
            reads.insert(reads.end(), p.begin(), p.end());
        }
        for (int i = 0; i < 600; ++i) {
            char did[32] = {};
            const Bytes reg = Mutate(Text(registerAnswer), rnd);
            std::memset(r.cloud->recv_buf, 0, sizeof r.cloud->recv_buf);
            // The last byte stays zero, so the answer is a terminated text however it was mutated.
            std::memcpy(r.cloud->recv_buf, reg.data(), std::min(reg.size(), sizeof r.cloud->recv_buf - 1));
            // An accepted identifier has at most 22 characters, the length of kDid, so it fits the
            // 32 bytes of `did`.
            if (cloud_register_answer(r.cloud, did) == 0) { EXPECT_LT(std::strlen(did), 23u); }
            const Bytes prov = Mutate(Text(provisionAnswer), rnd);
            std::memset(r.cloud->recv_buf, 0, sizeof r.cloud->recv_buf);
            std::memcpy(r.cloud->recv_buf, prov.data(), std::min(prov.size(), sizeof r.cloud->recv_buf - 1));
            (void)cloud_provision_answer(r.cloud);
            // mqtt_server isn't cleared between rounds, so this holds for a host kept from an
            // earlier round as well.
            EXPECT_LT(strnlen(r.cloud->mqtt_server, sizeof r.cloud->mqtt_server), sizeof r.cloud->mqtt_server);
            const Bytes read = Mutate(reads, rnd);
            // Nothing is left to take apart, so the round ends here.
            if (read.empty()) { continue; }
            for (const Heard& h : r.Take(read)) { EXPECT_LE(h.data.size(), read.size()); }
        }
    }, sim::Seconds(600));
}

// First a handle with nothing behind it and a null one, then a working record with one bad
// argument at a time, and last the calls that must succeed, which show that the refusals weren't
// due to the record.
TEST_F(CloudOfflineTest, SdkCallsWithoutAConnectionOrWithBadArgumentsAnswerTheirFailure)
{
    InTask([] {
        IotCloud_t none{};
        std::uint8_t data[4] = {1, 2, 3, 4};
        EXPECT_EQ(IOTCLOUD_Send(&none, 6, data, 4), -1);
        EXPECT_EQ(IOTCLOUD_Send(nullptr, 6, data, 4), -1);
        EXPECT_EQ(IOTCLOUD_DoReceive(&none, OnPacket), -1);
        EXPECT_FALSE(IOTCLOUD_Ping(&none));
        // Closing a handle with nothing in it, or no handle, has to return quietly; reaching the
        // next line is the check.
        IOTCLOUD_Close(&none);
        IOTCLOUD_Close(nullptr);
        Record r;
        // Only a number that counts as connected: Capture takes the place of the socket, so
        // nothing is sent to descriptor 5.
        r.cloud->mqtt_fd = 5;
        r.cloud->broker.send = Capture;
        r.cloud->broker.socket_info = &r.cloud->mqtt_fd;
        // The same data and length go through with action 6 below, so the action alone is the
        // reason for the refusal.
        for (std::uint8_t action : {0, 7, 16, 23, 253, 255}) { EXPECT_EQ(IOTCLOUD_Send(&r.handle, action, data, 4), -1) << int(action); }
        EXPECT_EQ(IOTCLOUD_Send(&r.handle, 6, nullptr, 4), -1);
        EXPECT_EQ(IOTCLOUD_Send(&r.handle, 6, data, 0), -1);
        EXPECT_EQ(IOTCLOUD_DoReceive(&r.handle, nullptr), -1);
        // The packet of action 6 with 3 bytes, and data that does not fit the send buffer.
        Sent().clear();
        ASSERT_GT(IOTCLOUD_Send(&r.handle, 6, data, 3), 0);
        const std::string topic = "dev2app/" + kDid;
        // The 7 counts the bytes after it: 0, 0, 0x91, the action 6 and the three bytes of data.
        Bytes expected = Publish(topic, {0, 0, 0, 3, 7, 0, 0, 0x91, 6, 1, 2, 3});
        EXPECT_EQ(Sent(), expected);
        // 2039 bytes, one too many; with one taken off, 2038 bytes still go out.
        std::vector<std::uint8_t> big(2048 - 10 + 1);
        EXPECT_EQ(IOTCLOUD_Send(&r.handle, 6, big.data(), static_cast<int>(big.size())), -1);
        big.pop_back();
        EXPECT_GT(IOTCLOUD_Send(&r.handle, 6, big.data(), static_cast<int>(big.size())), 0);
        r.cloud->mqtt_fd = 0;   // nothing for the handle's close to close
        // No leak: Record's destructor frees the block through its own pointer, not the handle's.
        r.handle.cloud = nullptr;
    });
    // These tie the refusals above to their reasons, since -1 alone doesn't tell one from another.
    EXPECT_TRUE(TracedSdk("Connect first please"));
    EXPECT_TRUE(TracedSdk("action value invalid"));
    EXPECT_TRUE(TracedSdk("param error"));
    EXPECT_TRUE(TracedSdk("param onOnePacket error"));
}

}  // namespace
