// The device record before the MQTT login: registration (a device identifier for the hardware
// identifier and passcode) and provisioning (the MQTT server), both over the cloud's HTTP API with
// form data and answers encrypted with AES-128 ECB under the product secret.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "aes_ecb.h"
#include "iotcloud.h"
#include "lwip/sockets.h"
#include "sdk_core.h"
#include "sdk_service_hosts.h"

namespace {

constexpr char kRegisterType[] = "normal";
constexpr std::size_t kFormText = 128;                               // at most 127 characters
constexpr std::size_t kCipherHex = 2 * AesPaddedLength(kFormText) + 1;
// The most digits a cipher's hex holds: the bound the requests' formats are written with.
constexpr int kHexDigits = static_cast<int>(kCipherHex - 1);
constexpr int kHttpLimitS = 15;
constexpr std::size_t kAnswerDigits = 64;
constexpr std::size_t kPlainCut = 26;
constexpr std::size_t kDidPrefix = 4;

struct Key {
    std::uint8_t bytes[kAesBlock];
};

// The AES key: the product secret's first 32 characters read as hexadecimal digits.
bool KeyOf(const con_st& con, Key& key)
{
    if (strnlen(con.pk_secret, sizeof con.pk_secret) < 2 * kAesBlock ||
        StrToHex_noSpace(key.bytes, con.pk_secret, 2 * kAesBlock) != static_cast<int>(kAesBlock)) {
        log_debug("iotcloud", "pk_secret is no key: %.48s", con.pk_secret);
        return false;
    }
    return true;
}

// The texts of an exchange live in the record's buffers, not on the calling task's stack (an
// application's task may have little): until the request is sent, the answer's buffer holds the
// request's cipher text; once the answer is read, the request's buffer holds its decrypted text.
static_assert(kCipherHex + AesPaddedLength(kFormText) <= sizeof cloud_st::recv_buf);
static_assert(kFormText <= sizeof cloud_st::send_buf && kCloudBufferSize / 2 + 1 <= sizeof cloud_st::send_buf);

// `text` encrypted, as lowercase hexadecimal into the answer's buffer (the cipher bytes behind
// the digits); the digits, or NULL when it failed.
const char* EncryptToHex(cloud_st* cloud, const char* text, const Key& key)
{
    char* hex = cloud->recv_buf;
    auto* cipher = reinterpret_cast<std::uint8_t*>(cloud->recv_buf + kCipherHex);
    const std::size_t length = strnlen(text, kFormText - 1);
    aesInit();
    const std::uint32_t n = aesECB128Encrypt(reinterpret_cast<std::uint8_t*>(const_cast<char*>(text)), cipher,
                                             const_cast<std::uint8_t*>(key.bytes), static_cast<std::uint32_t>(length));
    aesDestroy();
    log_debug("iotcloud", "encryptDatalen:%d", static_cast<int>(n));
    if (n == 0) { return nullptr; }
    for (std::uint32_t i = 0; i < n; ++i) { (void)std::snprintf(hex + 2 * i, 3, "%02x", cipher[i]); }
    return hex;
}

// `hexLen` hexadecimal characters decrypted into the request's buffer (terminated, at most
// `plainSize` with the terminator), the cipher bytes decrypted where they were read; the text, or
// NULL when they are no whole blocks of hexadecimal digits or do not fit.
char* DecryptHex(cloud_st* cloud, const char* hex, std::size_t hexLen, const Key& key, std::size_t plainSize)
{
    char* plain = cloud->send_buf;
    auto* cipher = reinterpret_cast<std::uint8_t*>(plain);
    if (hexLen % 2 != 0 || hexLen / 2 >= plainSize || (hexLen / 2) % kAesBlock != 0 || hexLen == 0 ||
        StrToHex_noSpace(cipher, hex, static_cast<int>(hexLen)) != static_cast<int>(hexLen / 2)) {
        log_debug("iotcloud", "answer is no encrypted text: %.*s", static_cast<int>(hexLen), hex);
        return nullptr;
    }
    aesInit();
    const std::uint32_t n =
        aesECB128Decrypt(cipher, cipher, const_cast<std::uint8_t*>(key.bytes), static_cast<std::uint32_t>(hexLen / 2));
    aesDestroy();
    plain[n] = '\0';
    return n != 0 ? plain : nullptr;
}

// The connection to the cloud API; -1 traced.
int ConnectApi()
{
    const int fd = sock_connect_by_domain(const_cast<char*>(sdk::kIotCloudApiHost), kCloudApiPort);
    if (fd < 0) {
        log_debug("iotcloud", "connect G_SERVICE_DOMAIN error");
        return -1;
    }
    log_debug("iotcloud", "connect G_SERVICE_DOMAIN success, fd: %d", fd);
    return fd;
}

// Sends the request in `send_buf` and reads the answer into `recv_buf` (terminated).
bool Exchange(cloud_st* cloud, int fd)
{
    cloud->send_len = static_cast<int>(strnlen(cloud->send_buf, sizeof cloud->send_buf));
    if (writen(fd, cloud->send_buf, static_cast<std::size_t>(cloud->send_len)) < 0) {
        log_debug("iotcloud", "write to fd %d failed", fd);
        return false;
    }
    (void)set_sock_time(fd, kHttpLimitS, kHttpLimitS);
    std::memset(cloud->recv_buf, 0, sizeof cloud->recv_buf);
    cloud->recv_len = readn(fd, cloud->recv_buf, sizeof cloud->recv_buf - 1);
    log_debug("iotcloud", "get response, len: %d\r\n%s", cloud->recv_len, cloud->recv_buf);
    return true;
}

// The answer's body after its head, or NULL ("no body").
char* BodyOf(cloud_st* cloud)
{
    cloud->recv_buf[sizeof cloud->recv_buf - 1] = '\0';
    char* body = std::strstr(cloud->recv_buf, "\r\n\r\n");
    if (body == nullptr) {
        log_debug("iotcloud", "no body");
        return nullptr;
    }
    return body + 4;
}

// The length of the run of hexadecimal digits at `p`.
std::size_t HexRun(const char* p)
{
    std::size_t n = 0;
    while (std::isxdigit(static_cast<unsigned char>(p[n])) != 0) { ++n; }
    return n;
}

int Registered(cloud_st* cloud, int fd, char* did)
{
    Key key;
    if (!KeyOf(*cloud->con, key)) { return -1; }
    const con_st& con = *cloud->con;
    char* form = cloud->send_buf;
    (void)std::snprintf(form, kFormText, "mac=%s&passcode=%.16s&type=%s", con.imei, con.passcode, kRegisterType);
    log_debug("iotcloud", "Content: %s, pksecret(string):%.48s", form, con.pk_secret);
    const char* hex = EncryptToHex(cloud, form, key);
    if (hex == nullptr) { return -1; }
    log_debug("iotcloud", "encryptDataStr:%s\n", hex);
    (void)std::snprintf(cloud->send_buf, sizeof cloud->send_buf,
                        "POST /dev/%.32s/device HTTP/1.1\r\nHost:%s\r\nContent-Length:%d\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n\r\ndata=%.*s",
                        con.pk, sdk::kIotCloudApiHost, static_cast<int>(std::strlen(hex) + 5), kHexDigits, hex);
    log_debug("iotcloud", "write to fd: %d, len: %d\r\n%s", fd, static_cast<int>(std::strlen(cloud->send_buf)),
              cloud->send_buf);
    return Exchange(cloud, fd) ? cloud_register_answer(cloud, did) : -1;
}

}  // namespace

extern "C" int cloud_register_answer(cloud_st* cloud, char* did)
{
    Key key;
    if (!KeyOf(*cloud->con, key)) { return -1; }
    char* body = BodyOf(cloud);
    if (body == nullptr) { return -1; }
    if (std::strstr(cloud->recv_buf, "Transfer-Encoding: chunked") != nullptr) {
        char* line = std::strstr(body, "\r\n");
        if (line == nullptr) { return -1; }
        body = line + 2;
    }
    if (HexRun(body) < kAnswerDigits) {
        log_debug("iotcloud", "register answer too short: %s", body);
        return -1;
    }
    char* plain = DecryptHex(cloud, body, kAnswerDigits, key, kAnswerDigits / 2 + 1);
    if (plain == nullptr) { return -1; }
    plain[kPlainCut] = '\0';
    log_debug("iotcloud", "decryptData: %s", plain);
    if (std::strlen(plain) <= kDidPrefix) {
        log_debug("iotcloud", "register answer holds no did");
        return -1;
    }
    std::memcpy(did, plain + kDidPrefix, std::strlen(plain + kDidPrefix) + 1);
    return 0;
}

namespace {

// The value after `name` up to the next "&" into `out` (`size` with its terminator); false when
// absent, without a following "&" or too long.
bool FormValue(const char* plain, const char* name, char* out, std::size_t size)
{
    const char* at = std::strstr(plain, name);
    if (at == nullptr) { return false; }
    at += std::strlen(name);
    const char* end = std::strchr(at, '&');
    if (end == nullptr || static_cast<std::size_t>(end - at) >= size) { return false; }
    std::memcpy(out, at, static_cast<std::size_t>(end - at));
    out[end - at] = '\0';
    return true;
}

int Provisioned(cloud_st* cloud, int fd)
{
    Key key;
    if (!KeyOf(*cloud->con, key)) { return -1; }
    const con_st& con = *cloud->con;
    log_debug("iotcloud", "did: %s, pksecret(string):%.48s\n", con.did, con.pk_secret);
    const char* hex = EncryptToHex(cloud, con.did, key);
    if (hex == nullptr) { return -1; }
    (void)std::snprintf(cloud->send_buf, sizeof cloud->send_buf,
                        "GET /dev/%.32s/device?did=%.*s HTTP/1.1\r\nHost: %s\r\nCache-Control: no-cache\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
                        con.pk, kHexDigits, hex, sdk::kIotCloudApiHost);
    log_debug("iotcloud", "provision send to server:\n%s", cloud->send_buf);
    return Exchange(cloud, fd) ? cloud_provision_answer(cloud) : -1;
}

}  // namespace

extern "C" int cloud_provision_answer(cloud_st* cloud)
{
    Key key;
    if (!KeyOf(*cloud->con, key)) { return -1; }
    char* body = BodyOf(cloud);
    if (body == nullptr) { return -1; }
    char* line = std::strstr(body, "\r\n");   // the chunk-size line
    if (line == nullptr) {
        log_debug("iotcloud", "no chunk in the provision answer");
        return -1;
    }
    body = line + 2;
    const char* end = std::strstr(body, "\r\n");
    const std::size_t hexLen = end != nullptr ? static_cast<std::size_t>(end - body) : std::strlen(body);
    const char* plain = DecryptHex(cloud, body, hexLen, key, kCloudBufferSize / 2 + 1);
    if (plain == nullptr) { return -1; }
    log_debug("iotcloud", "decryptData: %s", plain);
    // FormValue writes nothing unless the whole value fits.
    if (FormValue(plain, "host=", cloud->mqtt_server, sizeof cloud->mqtt_server)) {
        log_debug("iotcloud", "parse mqtt_server: %s", cloud->mqtt_server);
    }
    char port[12];
    if (FormValue(plain, "port=", port, sizeof port)) {
        cloud->mqtt_port = std::atoi(port);
        log_debug("iotcloud", "parse mqtt_port: %d", cloud->mqtt_port);
    }
    return 0;
}

extern "C" int cloud_register_safe(cloud_st* cloud, char* did)
{
    if (cloud == nullptr || cloud->con == nullptr || did == nullptr) { return -1; }
    const int fd = ConnectApi();
    if (fd < 0) { return -1; }
    const int r = Registered(cloud, fd, did);
    (void)lwip_close(fd);
    return r;
}

extern "C" int cloud_provision_safe(cloud_st* cloud)
{
    if (cloud == nullptr || cloud->con == nullptr) { return -1; }
    const int fd = ConnectApi();
    if (fd < 0) { return -1; }
    const int r = Provisioned(cloud, fd);
    (void)lwip_close(fd);
    return r;
}

extern "C" cloud_st* cloud_init(con_st* con, char* mac, char* file_path)
{
    if (con == nullptr) { return nullptr; }
    auto* cloud = static_cast<cloud_st*>(OS_Malloc(sizeof(cloud_st)));
    if (cloud == nullptr) { return nullptr; }
    std::memset(cloud, 0, sizeof *cloud);
    cloud->con = con;
    cloud->mqtt_ping_time = TIME_GetTime();
    bool changed = false;
    if (con->passcode[0] == '\0') {
        std::memcpy(con->passcode, con->pk, 10);
        con->passcode[10] = '\0';
        changed = true;
    }
    // The hardware identifier is held against the one the file keeps: a new one registers again.
    con_st stored{};
    const bool known = file_path != nullptr && parse_config(&stored, file_path) == 0;
    if (mac != nullptr && mac[0] != '\0' && (!known || stored.imei[0] == '\0' || strncmp(stored.imei, mac, sizeof stored.imei) != 0)) {
        log_debug("iotcloud", "mac changed will register a new one");
        char copy[sizeof con->imei] = {};
        std::memcpy(copy, mac, strnlen(mac, sizeof copy - 1));
        std::memset(con->did, 0, sizeof con->did);
        std::memcpy(con->imei, copy, sizeof copy);
        changed = true;
    }
    if (con->did[0] == '\0') {
        (void)cloud_register_safe(cloud, con->did);
        log_debug("iotcloud", "need write config");
        (void)write_config(con, file_path);
    } else if (changed) {
        log_debug("iotcloud", "need write config");
        (void)write_config(con, file_path);
    }
    (void)cloud_provision_safe(cloud);
    log_debug("iotcloud", "mac: %s, passcode: %s, did: %s, pk: %s, pk_secret: %s, hard_version: %s, soft_version: %s",
              con->imei, con->passcode, con->did, con->pk, con->pk_secret, con->hard_version, con->soft_version);
    return cloud;
}
