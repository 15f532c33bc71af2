// The cell-location family (slot 309): the application's cells, as JSON encrypted with AES-128
// ECB, go in one HTTP POST to "/bs" of the location server, and the position comes back in the
// JSON answer. The call blocks its task for the lookup and up to its time limit.
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>

#include "aes_ecb.h"
#include "api_network.h"
#include "lwip/sockets.h"
#include "sdk_core.h"
#include "sdk_service_hosts.h"

namespace {

constexpr char kProductKey[] = "3f9a17c2e80b4d6a95c1f0e7b2d48a63";
// The first 16 characters are the key's 16 bytes.
constexpr char kAesKey[] = "a41e6b09d7c35f28e1b94c60d2f7a58e";
constexpr u16_t kServerPort = 80;
constexpr std::size_t kBodyBuffer = 800;

// Appends `text` at `used` in the body; false when it would not fit with its terminator.
bool Append(char (&body)[kBodyBuffer], std::size_t& used, const char* text)
{
    const std::size_t n = std::strlen(text);
    if (used + n >= kBodyBuffer) { return false; }
    std::memcpy(body + used, text, n + 1);
    used += n;
    return true;
}

// The JSON body of the request for the cells; false when it does not fit the buffer.
bool BuildBody(const Network_Location_t* cells, uint8_t count, char (&body)[kBodyBuffer], std::size_t& used)
{
    used = 0;
    body[0] = '\0';
    if (!Append(body, used, "{ \"bs\": \"")) { return false; }
    for (uint8_t i = 0; i < count; ++i) {
        const Network_Location_t& c = cells[i];
        char cell[301];
        // A two-digit MNC has the filler 0x0F for its third digit: 01 and 010 are two networks.
        char mnc3[4] = "";
        if (c.sMnc[2] <= 9) { (void)std::snprintf(mnc3, sizeof mnc3, "%d", c.sMnc[2]); }
        (void)std::snprintf(cell, sizeof cell, "%s%d%d%d,%d%d%s,%d,%d,%d,%d", i == 0 ? "" : "|", c.sMcc[0], c.sMcc[1],
                            c.sMcc[2], c.sMnc[0], c.sMnc[1], mnc3, c.sLac, c.sCellID, c.nArfcn, c.iRxLev);
        if (!Append(body, used, cell)) { return false; }
    }
    return Append(body, used, "\", \"ProductKey\": \"") && Append(body, used, kProductKey) &&
           Append(body, used, "\", \"v\": \"1.0\", \"detail\":\"0\" }");
}

// The POST with its encrypted body in one allocated request (freed by the caller); NULL on failure.
char* BuildRequest(const char* body, std::size_t bodyLen, std::size_t& requestLen)
{
    const uint32_t encrypted = AesPaddedLength(static_cast<uint32_t>(bodyLen));
    constexpr char kHead[] = "POST %s HTTP/1.1\r\nHost: %s\r\nContent-Length:%d\r\n\r\n";
    const int headLen = std::snprintf(nullptr, 0, kHead, "/bs", sdk::kLocationServerHost, static_cast<int>(encrypted));
    const uint32_t size = static_cast<uint32_t>(headLen) + encrypted + 1;
    (void)Trace0(1, "pDataLen:%d", static_cast<int>(size));
    auto* request = static_cast<char*>(OS_Malloc(size));
    if (request == nullptr) {
        (void)Trace0(1, "malloc fail");
        return nullptr;
    }
    (void)std::snprintf(request, size, kHead, "/bs", sdk::kLocationServerHost, static_cast<int>(encrypted));
    aesInit();
    const uint32_t n = aesECB128Encrypt(reinterpret_cast<uint8_t*>(const_cast<char*>(body)),
                                        reinterpret_cast<uint8_t*>(request + headLen),
                                        reinterpret_cast<uint8_t*>(const_cast<char*>(kAesKey)), static_cast<uint32_t>(bodyLen));
    aesDestroy();
    if (n != encrypted) {
        (void)OS_Free(request);
        return nullptr;
    }
    requestLen = static_cast<std::size_t>(headLen) + n;
    request[requestLen] = '\0';   // the trace of the request stops at its end at the latest
    return request;
}

// One connection, one send, one wait of at most `timeoutS` seconds and one receive into
// `answer` (terminated); false with the failure traced.
bool Exchange(const char* ip, const char* request, std::size_t requestLen, int timeoutS, char (&answer)[kBodyBuffer])
{
    const int fd = lwip_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        (void)Trace0(1, "socket get fd fail");
        return false;
    }
    bool ok = false;
    sockaddr_in to{};
    to.sin_len = sizeof to;
    to.sin_family = AF_INET;
    to.sin_port = lwip_htons(kServerPort);
    (void)ip4addr_aton(ip, reinterpret_cast<ip4_addr_t*>(&to.sin_addr));
    if (lwip_connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        (void)Trace0(1, "socket connect fail");
    } else {
        (void)Trace0(1, "socket connect success");
        (void)Trace0(1, "send request:%s", request);
        if (lwip_send(fd, request, requestLen, 0) != static_cast<ssize_t>(requestLen)) {
            (void)Trace0(1, "socket send fail");
        } else {
            (void)Trace0(1, "socket send success");
            lwip_fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval limit{.tv_sec = timeoutS < 0 ? 0 : timeoutS, .tv_usec = 0};
            const int r = lwip_select(fd + 1, &readable, nullptr, nullptr, &limit);
            (void)Trace0(1, "select return:%d", r);
            if (r < 0) {
                (void)Trace0(1, "select error");
            } else if (r == 0) {
                (void)Trace0(1, "select timeout");
            } else {
                std::memset(answer, 0, sizeof answer);
                const ssize_t got = lwip_recv(fd, answer, sizeof answer - 1, 0);
                if (got < 0) {
                    (void)Trace0(1, "recv error");
                } else if (got == 0) {
                    (void)Trace0(1, "ret == 0");
                } else {
                    ok = true;
                }
            }
        }
    }
    (void)lwip_close(fd);
    return ok;
}

// The position in the answer; `latitude` is written before "longitude" is looked for.
bool ReadPosition(const char* answer, float* longitude, float* latitude)
{
    const char* json = std::strstr(answer, "\r\n\r\n");
    if (json == nullptr) {
        (void)Trace0(1, "json content == NULL");
        (void)Trace0(1, "parse result error:%s", "");
        return false;
    }
    json += 4;
    (void)Trace0(1, "json string:%s", json);
    cJSON* root = cJSON_Parse(json);
    bool ok = false;
    if (root == nullptr) {
        (void)Trace0(1, "get json root fail");
    } else if (const cJSON* code = cJSON_GetObjectItem(root, "code"); !cJSON_IsString(code)) {
        (void)Trace0(1, "get 'code' faile");
    } else if (const int value = std::atoi(code->valuestring); (void)Trace0(1, "return code:%d", value), value != 0) {
        (void)Trace0(1, "'code' is not 0,error occured!");
    } else if (const cJSON* data = cJSON_GetObjectItem(root, "data"); !cJSON_IsObject(data)) {
        (void)Trace0(1, "get 'data' fail");
    } else if (const cJSON* lat = cJSON_GetObjectItem(data, "latitude"); !cJSON_IsNumber(lat)) {
        (void)Trace0(1, "get latitude fail");
    } else {
        (void)Trace0(1, " latitude type:%d,value double*100:%d", lat->type, static_cast<int>(lat->valuedouble * 100));
        *latitude = static_cast<float>(lat->valuedouble);
        const cJSON* lon = cJSON_GetObjectItem(data, "longitude");
        if (!cJSON_IsNumber(lon)) {
            (void)Trace0(1, "get longitude fail");
        } else {
            *longitude = static_cast<float>(lon->valuedouble);
            ok = true;
        }
    }
    cJSON_Delete(root);
    if (!ok) { (void)Trace0(1, "parse result error:%s", json); }
    return ok;
}

}  // namespace

extern "C" bool LBS_GetLocation(Network_Location_t* location, uint8_t bsNumber, int timeoutS, float* longitude, float* latitude)
{
    // Nothing is sent for no cells or for cells whose text would not fit the body.
    if (location == nullptr || bsNumber == 0 || longitude == nullptr || latitude == nullptr) {
        (void)Trace0(1, "LBS_GetLocation param error");
        return false;
    }
    char buffer[kBodyBuffer];
    std::size_t bodyLen = 0;
    if (!BuildBody(location, bsNumber, buffer, bodyLen)) {
        (void)Trace0(1, "LBS_GetLocation: %u cells do not fit the request", bsNumber);
        return false;
    }
    char ip[16] = {};
    if (DNS_GetHostByName2(sdk::kLocationServerHost, ip) != 0) {
        (void)Trace0(1, "get ip error");
        (void)Trace0(1, "http post get info fail");
        return false;
    }
    std::size_t requestLen = 0;
    char* request = BuildRequest(buffer, bodyLen, requestLen);
    const bool answered = request != nullptr && Exchange(ip, request, requestLen, timeoutS, buffer);
    if (request != nullptr) { (void)OS_Free(request); }
    if (!answered) {
        (void)Trace0(1, "http post get info fail");
        return false;
    }
    return ReadPosition(buffer, longitude, latitude);
}
