// AES-128 (10 rounds, a key schedule of 44 words) in ECB mode. The S-boxes live on the SDK heap
// between aesInit and aesDestroy; each call allocates its key schedule and frees it at its end.
#include "aes_ecb.h"

#include <array>
#include <cstring>

#include "sdk_core.h"

namespace {

constexpr int kRounds = 10;
constexpr std::uint32_t kScheduleBytes = (kRounds + 1) * kAesBlock;
using Table = std::array<std::uint8_t, 256>;

constexpr std::uint8_t Xtime(std::uint8_t b) { return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0)); }

constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t p = 0;
    for (; b != 0; b >>= 1, a = Xtime(a)) {
        if (b & 1) { p ^= a; }
    }
    return p;
}

constexpr std::uint8_t Rotl8(std::uint8_t b, int n) { return static_cast<std::uint8_t>((b << n) | (b >> (8 - n))); }

// The multiplicative inverse in GF(2^8) followed by the affine transformation.
constexpr Table MakeSbox()
{
    Table s{};
    for (int x = 0; x < 256; ++x) {
        std::uint8_t inv = 0;
        for (int y = 1; y < 256 && x != 0; ++y) {
            if (Mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                inv = static_cast<std::uint8_t>(y);
                break;
            }
        }
        s[x] = static_cast<std::uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr Table kSbox = MakeSbox();
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED && kSbox[0xFF] == 0x16);

constexpr Table MakeInverse(const Table& s)
{
    Table inv{};
    for (int x = 0; x < 256; ++x) { inv[s[x]] = static_cast<std::uint8_t>(x); }
    return inv;
}

constexpr Table kInverseSbox = MakeInverse(kSbox);

// The module's S-boxes, NULL outside aesInit .. aesDestroy.
std::uint8_t* sbox = nullptr;
std::uint8_t* rsbox = nullptr;

using Block = std::uint8_t[kAesBlock];

void ExpandKey(const std::uint8_t* key, std::uint8_t* w)
{
    std::memcpy(w, key, kAesBlock);
    std::uint8_t rcon = 1;
    for (std::uint32_t i = kAesBlock; i < kScheduleBytes; i += 4) {
        std::uint8_t t[4] = {w[i - 4], w[i - 3], w[i - 2], w[i - 1]};
        if (i % kAesBlock == 0) {
            const std::uint8_t first = t[0];
            t[0] = static_cast<std::uint8_t>(sbox[t[1]] ^ rcon);
            t[1] = sbox[t[2]];
            t[2] = sbox[t[3]];
            t[3] = sbox[first];
            rcon = Xtime(rcon);
        }
        for (int j = 0; j < 4; ++j) { w[i + j] = w[i + j - kAesBlock] ^ t[j]; }
    }
}

void AddRoundKey(Block s, const std::uint8_t* k)
{
    for (std::uint32_t i = 0; i < kAesBlock; ++i) { s[i] ^= k[i]; }
}

// The state is column-major: byte r + 4c is row r of column c.
void SubShift(Block s, const std::uint8_t* box, bool inverse)
{
    Block t;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            t[r + 4 * c] = box[s[r + 4 * from]];
        }
    }
    std::memcpy(s, t, kAesBlock);
}

void MixColumns(Block s, bool inverse)
{
    const std::uint8_t m[4] = {
        static_cast<std::uint8_t>(inverse ? 0x0E : 0x02), static_cast<std::uint8_t>(inverse ? 0x0B : 0x03),
        static_cast<std::uint8_t>(inverse ? 0x0D : 0x01), static_cast<std::uint8_t>(inverse ? 0x09 : 0x01)};
    for (int c = 0; c < 4; ++c) {
        std::uint8_t* col = s + 4 * c;
        const std::uint8_t a[4] = {col[0], col[1], col[2], col[3]};
        for (int r = 0; r < 4; ++r) {
            col[r] = Mul(a[r], m[0]) ^ Mul(a[(r + 1) % 4], m[1]) ^ Mul(a[(r + 2) % 4], m[2]) ^ Mul(a[(r + 3) % 4], m[3]);
        }
    }
}

void EncryptBlock(Block s, const std::uint8_t* w)
{
    AddRoundKey(s, w);
    for (int round = 1; round <= kRounds; ++round) {
        SubShift(s, sbox, false);
        if (round != kRounds) { MixColumns(s, false); }
        AddRoundKey(s, w + round * kAesBlock);
    }
}

void DecryptBlock(Block s, const std::uint8_t* w)
{
    AddRoundKey(s, w + kRounds * kAesBlock);
    for (int round = kRounds - 1; round >= 0; --round) {
        SubShift(s, rsbox, true);
        AddRoundKey(s, w + round * kAesBlock);
        if (round != 0) { MixColumns(s, true); }
    }
}

// The key schedule of one call, freed with it.
class Schedule {
public:
    explicit Schedule(const std::uint8_t* key) : w_(static_cast<std::uint8_t*>(OS_Malloc(kScheduleBytes)))
    {
        if (w_ != nullptr) { ExpandKey(key, w_); }
    }
    ~Schedule()
    {
        if (w_ != nullptr) {
            std::memset(w_, 0, kScheduleBytes);
            (void)OS_Free(w_);
        }
    }
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;
    const std::uint8_t* Words() const { return w_; }

private:
    std::uint8_t* w_;
};

bool Usable(const std::uint8_t* in, const std::uint8_t* out, const std::uint8_t* key, std::uint32_t len)
{
    if (in == nullptr || out == nullptr || key == nullptr || len == 0) { return false; }
    if (sbox == nullptr || rsbox == nullptr) {
        (void)Trace0(1, "aes: no s-box, aesInit first");
        return false;
    }
    return true;
}

}  // namespace

extern "C" void aesInit(void)
{
    if (sbox == nullptr) {
        sbox = static_cast<std::uint8_t*>(OS_Malloc(kSbox.size()));
        if (sbox != nullptr) { std::memcpy(sbox, kSbox.data(), kSbox.size()); }
    }
    if (rsbox == nullptr) {
        rsbox = static_cast<std::uint8_t*>(OS_Malloc(kInverseSbox.size()));
        if (rsbox != nullptr) { std::memcpy(rsbox, kInverseSbox.data(), kInverseSbox.size()); }
    }
}

extern "C" void aesDestroy(void)
{
    if (sbox != nullptr) { (void)OS_Free(sbox); }
    if (rsbox != nullptr) { (void)OS_Free(rsbox); }
    sbox = rsbox = nullptr;
}

extern "C" uint32_t aesECB128Encrypt(uint8_t* in, uint8_t* out, uint8_t* key, uint32_t len)
{
    if (!Usable(in, out, key, len)) { return 0; }
    const Schedule schedule(key);
    if (schedule.Words() == nullptr) { return 0; }
    const std::uint32_t total = AesPaddedLength(len);
    const auto pad = static_cast<std::uint8_t>(total - len);
    for (std::uint32_t at = 0; at < total; at += kAesBlock) {
        Block b;
        for (std::uint32_t i = 0; i < kAesBlock; ++i) { b[i] = at + i < len ? in[at + i] : pad; }
        EncryptBlock(b, schedule.Words());
        std::memcpy(out + at, b, kAesBlock);
    }
    return total;
}

extern "C" uint32_t aesECB128Decrypt(uint8_t* in, uint8_t* out, uint8_t* key, uint32_t len)
{
    if (!Usable(in, out, key, len)) { return 0; }
    if (len % kAesBlock != 0) {
        (void)Trace0(1, "aes: %u bytes are no whole blocks", static_cast<unsigned>(len));
        return 0;
    }
    const Schedule schedule(key);
    if (schedule.Words() == nullptr) { return 0; }
    for (std::uint32_t at = 0; at < len; at += kAesBlock) {
        Block b;
        std::memcpy(b, in + at, kAesBlock);
        DecryptBlock(b, schedule.Words());
        std::memcpy(out + at, b, kAesBlock);
    }
    // PKCS#7: the last byte n (1 to 16) and the n bytes before the end all hold n.
    const std::uint8_t n = out[len - 1];
    bool padded = n >= 1 && n <= kAesBlock;
    for (std::uint32_t i = 1; padded && i <= n; ++i) { padded = out[len - i] == n; }
    if (!padded) {
        (void)Trace0(1, "aes: no padding at the end, %u bytes kept", static_cast<unsigned>(len));
        return len;
    }
    return len - n;
}
