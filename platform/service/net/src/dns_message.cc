// Query building and answer checks of the resolver.
#include "dns_message.h"

#include <cstring>

namespace dns {
namespace {

constexpr std::size_t kHeader = 12;
constexpr u16_t kClassIn = 1;
constexpr u8_t kRecursionDesired = 0x01;
constexpr u8_t kResponse = 0x80;
constexpr u8_t kOpcodeMask = 0x78;
constexpr u8_t kPointer = 0xC0;
constexpr std::size_t kMaxLabel = 63;
// Labels with their length octets of a name of 255 characters, the longest the resolver asks.
constexpr std::size_t kMaxNameOctets = 256;

u16_t Get16(std::span<const u8_t> d, std::size_t at) { return static_cast<u16_t>(d[at] << 8 | d[at + 1]); }

u32_t Get32(std::span<const u8_t> d, std::size_t at) { return static_cast<u32_t>(Get16(d, at)) << 16 | Get16(d, at + 2); }

void Put16(std::span<u8_t> d, std::size_t at, u16_t v)
{
    d[at] = static_cast<u8_t>(v >> 8);
    d[at + 1] = static_cast<u8_t>(v);
}

char Lower(u8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Walks the name at `pos`. False when it leaves the datagram, has a bad length octet, a pointer
// that does not point before the part of the name it continues (so that no chain can loop) or
// is longer than any name the resolver asks. `next` is the offset after the name where it
// stands; `matches` tells whether it spells `expect` (letters in either case).
bool WalkName(std::span<const u8_t> d, std::size_t pos, std::size_t& next, const char* expect, bool& matches)
{
    std::size_t limit = pos;
    std::size_t decoded = 0;
    bool jumped = false;
    const char* e = expect;
    matches = expect != nullptr;
    for (;;) {
        if (pos >= d.size()) { return false; }
        const u8_t length = d[pos];
        if ((length & kPointer) == kPointer) {
            if (pos + 1 >= d.size()) { return false; }
            const std::size_t target = static_cast<std::size_t>(length & ~kPointer) << 8 | d[pos + 1];
            if (target >= limit) { return false; }
            if (!jumped) { next = pos + 2; }
            jumped = true;
            limit = target;
            pos = target;
            continue;
        }
        if ((length & kPointer) != 0) { return false; }
        if (length == 0) {
            if (!jumped) { next = pos + 1; }
            if (matches) { matches = *e == '\0' || (e[0] == '.' && e[1] == '\0'); }
            return true;
        }
        if (pos + 1 + length > d.size()) { return false; }
        decoded += length + 1u;
        if (decoded > kMaxNameOctets) { return false; }
        if (matches && e != expect) { matches = *e++ == '.'; }
        for (std::size_t i = 0; matches && i < length; ++i) {
            matches = *e != '\0' && Lower(static_cast<u8_t>(*e)) == Lower(d[pos + 1 + i]);
            ++e;
        }
        pos += 1 + length;
    }
}

}  // namespace

std::size_t BuildQuery(std::span<u8_t, kMaxQuery> out, u16_t id, const char* name, u16_t type)
{
    std::memset(out.data(), 0, kHeader);
    Put16(out, 0, id);
    out[2] = kRecursionDesired;
    Put16(out, 4, 1);
    std::size_t at = kHeader;
    const char* label = name;
    while (*label != '\0') {
        const char* end = std::strchr(label, '.');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - label) : std::strlen(label);
        if (length == 0 || length > kMaxLabel || at + 1 + length + 1 + 4 > out.size()) { return 0; }
        out[at] = static_cast<u8_t>(length);
        std::memcpy(&out[at + 1], label, length);
        at += 1 + length;
        label += length;
        if (*label == '.') { ++label; }
    }
    if (at == kHeader) { return 0; }
    out[at++] = 0;
    Put16(out, at, type);
    Put16(out, at + 2, kClassIn);
    return at + 4;
}

bool ParseAnswer(std::span<const u8_t> d, u16_t id, const char* name, u16_t type, Answer& out)
{
    if (d.size() < kHeader || Get16(d, 0) != id) { return false; }
    if ((d[2] & kResponse) == 0 || (d[2] & kOpcodeMask) != 0 || Get16(d, 4) != 1) { return false; }
    std::size_t next = 0;
    bool matches = false;
    if (!WalkName(d, kHeader, next, name, matches) || !matches) { return false; }
    if (next + 4 > d.size() || Get16(d, next) != type || Get16(d, next + 2) != kClassIn) { return false; }
    std::size_t pos = next + 4;
    out = Answer{};
    out.rcode = d[3] & 0x0F;
    const std::size_t length = type == kTypeA ? 4 : 16;
    for (u16_t records = Get16(d, 6); records > 0; --records) {
        if (!WalkName(d, pos, next, nullptr, matches) || next + 10 > d.size()) { return false; }
        const u16_t rdlength = Get16(d, next + 8);
        if (next + 10 + rdlength > d.size()) { return false; }
        if (out.count < kMaxAddresses && Get16(d, next) == type && Get16(d, next + 2) == kClassIn && rdlength == length) {
            ip_addr_t& a = out.addr[out.count++];
            if (type == kTypeA) {
                ip_addr_set_zero_ip4(&a);
                std::memcpy(&ip_2_ip4(&a)->addr, &d[next + 10], 4);
            } else {
                ip_addr_set_zero_ip6(&a);
                std::memcpy(ip_2_ip6(&a)->addr, &d[next + 10], 16);
            }
            out.ttl = Get32(d, next + 4) & 0xFFFF;
        }
        pos = next + 10 + rdlength;
    }
    return true;
}

}  // namespace dns
