// The client's text helpers: hexadecimal texts, MQTT's variable-length numbers and its trace.
#include <cstdarg>
#include <cstdio>

#include "iotcloud.h"
#include "sdk_core.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') { return c - '0'; }
    if (c >= 'a' && c <= 'f') { return c - 'a' + 10; }
    if (c >= 'A' && c <= 'F') { return c - 'A' + 10; }
    return -1;
}

}  // namespace

extern "C" void HexToStr(char* dest, const std::uint8_t* src, int n)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        dest[3 * i] = kDigits[src[i] >> 4];
        dest[3 * i + 1] = kDigits[src[i] & 0x0F];
        dest[3 * i + 2] = ' ';
    }
    dest[n > 0 ? 3 * n : 0] = '\0';
}

extern "C" int StrToHex_noSpace(std::uint8_t* dest, const char* src, int n)
{
    int out = 0;
    for (int i = 0; i + 1 < n; i += 2) {
        const int high = HexDigit(src[i]);
        const int low = HexDigit(src[i + 1]);
        if (high < 0 || low < 0) { return -1; }
        dest[out++] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

extern "C" int mqtt_length2bytes(std::uint32_t length, std::uint8_t* buf, int* buf_len)
{
    constexpr std::uint32_t kMaxLength = 268435455;   // four bytes of seven bits
    if (length > kMaxLength) { return -1; }
    int n = 0;
    do {
        std::uint8_t b = length % 128;
        length /= 128;
        if (length > 0) { b |= 0x80; }
        buf[n++] = b;
    } while (length > 0);
    *buf_len = n;
    return 0;
}

extern "C" void log_debug(const char* log, const char* format, ...)
{
    (void)log;
    // The SDK's trace carries at most 255 characters: a longer text would only be cut there, and
    // the buffer sits on the stack of whichever task calls the client.
    char text[256];
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (text[0] != '\0') { (void)Trace0(1, "%s", text); }
}
