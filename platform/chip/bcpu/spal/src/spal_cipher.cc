/*
 * Ciphers and deciphers 114-bit bursts with the key stream of the A5 unit. The caller loads the
 * count, starts an algorithm and then asks for either direction; the XOR itself is done here in
 * software once the unit is idle. The A5/3 entries share the count register, the stream registers
 * and the helpers with the others, so a new start replaces the stream for both groups.
 */
#include "spal_cipher.h"

#include "a5_cipher.h"
#include "spal_wait.h"

namespace {

constexpr UINT32 kDataBits = 114;

UINT8 Start(UINT32 algo)
{
    // A busy unit is refused rather than waited for: no command is written, and the caller has to
    // start again.
    if (hwp_a5Cipher->status & A5_CIPHER_BUSY) { return SPAL_CIPHER_BUSY; }
    hwp_a5Cipher->command = A5_CIPHER_START | (algo & A5_CIPHER_ALGO_MASK);
    return 0;
}

void WaitIdle()
{
    spal_WaitIdle("A5 status: busy", [] { return (hwp_a5Cipher->status & A5_CIPHER_BUSY) == 0; });
}

// Packed bits: XOR with the uplink stream (the last word holds 114 - 96 = 18 bits).
void Cipher(const UINT32* in, UINT32* out)
{
    WaitIdle();
    for (UINT32 w = 0; w < 4; ++w) {
        const UINT32 mask = w < 3 ? 0xFFFFFFFFu : (1u << (kDataBits - 96)) - 1u;
        out[w] = (in[w] ^ hwp_a5Cipher->ulStream[w]) & mask;
    }
}

// Soft bits: a key-stream 1 flips the hard decision (bit 7), the confidence stays.
void Decipher(const UINT8* in, UINT8* out)
{
    WaitIdle();
    for (UINT32 w = 0; w < 4; ++w) {
        const UINT32 stream = hwp_a5Cipher->dlStream[w];
        // The second condition ends word 3 after b = 17, so the last soft bit touched is 96 + 17 =
        // 113.
        for (UINT32 b = 0; b < 32 && 32 * w + b < kDataBits; ++b) {
            const UINT32 i = 32 * w + b;
            // For example, soft bit 0x25 with stream bit 1 becomes 0xA5.
            out[i] = static_cast<UINT8>(in[i] ^ (((stream >> b) & 1u) << 7));
        }
    }
}

}  // namespace

extern "C" void spal_CipherCountInit(UINT32 count) { hwp_a5Cipher->count = count & A5_CIPHER_COUNT_MASK; }
extern "C" UINT8 spal_CipherStart(UINT8 algo) { return Start(algo == 0 ? A5_CIPHER_ALGO_A51 : A5_CIPHER_ALGO_A52); }
extern "C" void spal_CipherCipherNb(const UINT32* in, UINT32* out) { Cipher(in, out); }
extern "C" void spal_CipherDecipherNb(const UINT8* in, UINT8* out) { Decipher(in, out); }
extern "C" void spal_CipherA53CountInit(UINT32 count) { hwp_a5Cipher->count = count & A5_CIPHER_COUNT_MASK; }
extern "C" UINT8 spal_CipherA53Start(void) { return Start(A5_CIPHER_ALGO_A53); }
extern "C" void spal_CipherCipherA53Nb(const UINT32* in, UINT32* out) { Cipher(in, out); }
extern "C" void spal_CipherDecipherA53Nb(const UINT8* in, UINT8* out) { Decipher(in, out); }
