// AES-128 in ECB mode on mbedTLS's AES. The S-boxes live on the SDK heap between aesInit and
// aesDestroy, and a call without them is refused; each call allocates its key schedule and frees
// it at its end.
#include "aes_ecb.h"

#include <array>
#include <cstring>

#include "mbedtls/aes.h"
#include "sdk_core.h"

namespace {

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

// The key schedule of one call on the SDK heap, freed (and wiped, by mbedTLS) with it. The rounds
// are mbedTLS's: the image links its AES for TLS anyway, table-driven and several times faster
// than a byte-wise round.
class Schedule {
public:
    Schedule(const std::uint8_t* key, bool decrypt)
        : aes_(static_cast<mbedtls_aes_context*>(OS_Malloc(sizeof(mbedtls_aes_context))))
    {
        if (aes_ == nullptr) { return; }
        mbedtls_aes_init(aes_);
        // A 128-bit key never fails to expand.
        (void)(decrypt ? mbedtls_aes_setkey_dec(aes_, key, 128) : mbedtls_aes_setkey_enc(aes_, key, 128));
    }
    ~Schedule()
    {
        if (aes_ != nullptr) {
            mbedtls_aes_free(aes_);
            (void)OS_Free(aes_);
        }
    }
    Schedule(const Schedule&) = delete;
    Schedule& operator=(const Schedule&) = delete;
    bool Ok() const { return aes_ != nullptr; }
    // ECB on one block cannot fail.
    void Encrypt(const std::uint8_t* in, std::uint8_t* out) const
    {
        (void)mbedtls_aes_crypt_ecb(aes_, MBEDTLS_AES_ENCRYPT, in, out);
    }
    void Decrypt(const std::uint8_t* in, std::uint8_t* out) const
    {
        (void)mbedtls_aes_crypt_ecb(aes_, MBEDTLS_AES_DECRYPT, in, out);
    }

private:
    mbedtls_aes_context* aes_;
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
    const Schedule schedule(key, false);
    if (!schedule.Ok()) { return 0; }
    const std::uint32_t total = AesPaddedLength(len);
    // Whole blocks straight from the text; the last block carries the text's end and the padding.
    const std::uint32_t whole = len / kAesBlock * kAesBlock;
    for (std::uint32_t at = 0; at < whole; at += kAesBlock) { schedule.Encrypt(in + at, out + at); }
    const auto pad = static_cast<std::uint8_t>(total - len);
    std::uint8_t last[kAesBlock];
    std::memset(last, pad, kAesBlock);
    std::memcpy(last, in + whole, len - whole);
    schedule.Encrypt(last, out + whole);
    return total;
}

extern "C" uint32_t aesECB128Decrypt(uint8_t* in, uint8_t* out, uint8_t* key, uint32_t len)
{
    if (!Usable(in, out, key, len)) { return 0; }
    if (len % kAesBlock != 0) {
        (void)Trace0(1, "aes: %u bytes are no whole blocks", static_cast<unsigned>(len));
        return 0;
    }
    const Schedule schedule(key, true);
    if (!schedule.Ok()) { return 0; }
    for (std::uint32_t at = 0; at < len; at += kAesBlock) { schedule.Decrypt(in + at, out + at); }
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
