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
constexpr u16_t kTypeCname = 5;
// Aliases followed from the asked name to the one that holds the addresses; a longer chain, or
// one that loops, gives no address.
constexpr std::size_t kMaxAliases = 8;

u16_t Get16(std::span<const u8_t> d, std::size_t at) { return static_cast<u16_t>(d[at] << 8 | d[at + 1]); }

u32_t Get32(std::span<const u8_t> d, std::size_t at) { return static_cast<u32_t>(Get16(d, at)) << 16 | Get16(d, at + 2); }

void Put16(std::span<u8_t> d, std::size_t at, u16_t v)
{
    d[at] = static_cast<u8_t>(v >> 8);
    d[at + 1] = static_cast<u8_t>(v);
}

char Lower(u8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Reads a name label by label. False when it leaves the datagram, has a bad length octet, a
// pointer that does not point before the part of the name it continues (so that no chain of
// pointers can loop) or is longer than any name the resolver asks.
class NameReader {
public:
    NameReader(std::span<const u8_t> d, std::size_t pos) : d_(d), pos_(pos), limit_(pos) {}

    // The next label; empty at the name's end.
    [[nodiscard]] bool Next(std::span<const u8_t>& label)
    {
        for (;;) {
            if (pos_ >= d_.size()) { return false; }
            const u8_t length = d_[pos_];
            if ((length & kPointer) == kPointer) {
                if (pos_ + 1 >= d_.size()) { return false; }
                const std::size_t target = static_cast<std::size_t>(length & ~kPointer) << 8 | d_[pos_ + 1];
                if (target >= limit_) { return false; }
                if (end_ == 0) { end_ = pos_ + 2; }
                limit_ = target;
                pos_ = target;
                continue;
            }
            if ((length & kPointer) != 0 || pos_ + 1 + length > d_.size()) { return false; }
            decoded_ += length == 0 ? 0 : length + 1u;
            if (decoded_ > kMaxNameOctets) { return false; }
            label = d_.subspan(pos_ + 1, length);
            pos_ += 1 + length;
            if (length == 0 && end_ == 0) { end_ = pos_; }
            return true;
        }
    }
    // The offset after the name where it stands, once its end was read.
    std::size_t End() const { return end_; }

private:
    std::span<const u8_t> d_;
    std::size_t pos_;
    std::size_t limit_;
    std::size_t decoded_ = 0;
    std::size_t end_ = 0;
};

// Walks the name at `pos` to its end; `next` is the offset after the name where it stands.
bool WalkName(std::span<const u8_t> d, std::size_t pos, std::size_t& next)
{
    NameReader name(d, pos);
    std::span<const u8_t> label;
    do {
        if (!name.Next(label)) { return false; }
    } while (!label.empty());
    next = name.End();
    return true;
}

bool SameLabel(std::span<const u8_t> a, std::span<const u8_t> b)
{
    if (a.size() != b.size()) { return false; }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) { return false; }
    }
    return true;
}

// Whether the names at `a` and `b` are the same, letters in either case.
bool SameName(std::span<const u8_t> d, std::size_t a, std::size_t b)
{
    NameReader first(d, a);
    NameReader second(d, b);
    std::span<const u8_t> x;
    std::span<const u8_t> y;
    do {
        if (!first.Next(x) || !second.Next(y) || !SameLabel(x, y)) { return false; }
    } while (!x.empty());
    return true;
}

// Whether the name at `pos` spells `expect` (one trailing dot allowed, letters in either case).
bool SpellsName(std::span<const u8_t> d, std::size_t pos, const char* expect)
{
    NameReader name(d, pos);
    std::span<const u8_t> label;
    const char* e = expect;
    for (;;) {
        if (!name.Next(label)) { return false; }
        if (label.empty()) { return *e == '\0' || (e[0] == '.' && e[1] == '\0'); }
        if (e != expect && *e++ != '.') { return false; }
        const std::size_t length = std::strcspn(e, ".");
        if (!SameLabel(label, std::span(reinterpret_cast<const u8_t*>(e), length))) { return false; }
        e += length;
    }
}

struct Record {
    std::size_t owner;
    u16_t type;
    u16_t klass;
    u32_t ttl;
    std::size_t data;
    u16_t length;
};

// Calls `visit` with each of the `count` records from `pos`; false when one does not lie within
// the datagram or an alias's target name does not lie within its record.
template <typename Visit>
bool ForEachRecord(std::span<const u8_t> d, std::size_t pos, u16_t count, Visit visit)
{
    for (; count > 0; --count) {
        std::size_t next = 0;
        if (!WalkName(d, pos, next) || next + 10 > d.size()) { return false; }
        const Record r{pos, Get16(d, next), Get16(d, next + 2), Get32(d, next + 4), next + 10, Get16(d, next + 8)};
        if (r.data + r.length > d.size()) { return false; }
        if (r.type == kTypeCname && (!WalkName(d, r.data, next) || next != r.data + r.length)) { return false; }
        visit(r);
        pos = r.data + r.length;
    }
    return true;
}

// The offset of the name the chain of aliases from the name at `name` ends at; 0 when the chain
// is longer than the resolver follows, or loops.
std::size_t CanonicalName(std::span<const u8_t> d, std::size_t records, u16_t count, std::size_t name)
{
    for (std::size_t hops = 0; hops <= kMaxAliases; ++hops) {
        std::size_t target = 0;
        (void)ForEachRecord(d, records, count, [&](const Record& r) {
            if (target == 0 && r.type == kTypeCname && r.klass == kClassIn && SameName(d, r.owner, name)) { target = r.data; }
        });
        if (target == 0) { return name; }
        name = target;
    }
    return 0;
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
    if (!WalkName(d, kHeader, next) || !SpellsName(d, kHeader, name)) { return false; }
    if (next + 4 > d.size() || Get16(d, next) != type || Get16(d, next + 2) != kClassIn) { return false; }
    const std::size_t records = next + 4;
    const u16_t count = Get16(d, 6);
    if (!ForEachRecord(d, records, count, [](const Record&) {})) { return false; }
    out = Answer{};
    out.rcode = d[3] & 0x0F;
    // Only the addresses of the asked name, or of the name its aliases lead to, are its own: a
    // server may add records of any other name.
    const std::size_t owner = CanonicalName(d, records, count, kHeader);
    if (owner == 0) { return true; }
    const std::size_t length = type == kTypeA ? 4 : 16;
    (void)ForEachRecord(d, records, count, [&](const Record& r) {
        if (out.count == kMaxAddresses || r.type != type || r.klass != kClassIn || r.length != length ||
            !SameName(d, r.owner, owner)) {
            return;
        }
        ip_addr_t& a = out.addr[out.count++];
        if (type == kTypeA) {
            ip_addr_set_zero_ip4(&a);
            std::memcpy(&ip_2_ip4(&a)->addr, &d[r.data], 4);
        } else {
            ip_addr_set_zero_ip6(&a);
            std::memcpy(ip_2_ip6(&a)->addr, &d[r.data], 16);
        }
        out.ttl = r.ttl & 0xFFFF;
    });
    return true;
}

}  // namespace dns
