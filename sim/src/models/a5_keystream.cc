/*
 * Generates the key streams of the GSM and GPRS ciphers. A51, A52 and A53 each turn a key and a
 * frame count into 114 bits for `dl` and 114 for `ul`; Gea3 fills a byte buffer of a given length.
 * The first two step shift registers bit by bit, while A53 and Gea3 prepare the inputs of Kgcore,
 * which chains KASUMI blocks. Bit i of a 114-bit stream is bit i % 32 of word i / 32, so the top
 * 14 bits of the fourth word stay zero. No state survives a call.
 */
#include "a5_keystream.h"

#include <cstring>

namespace sim::a5 {
namespace {

// ---- A5/1 and A5/2 (GSM 03.20 annex; register lengths 19, 22, 23 and, for A5/2, 17).
constexpr std::uint32_t kR1Mask = 0x07FFFF, kR2Mask = 0x3FFFFF, kR3Mask = 0x7FFFFF, kR4Mask = 0x01FFFF;
// Each set bit is a stage that feeds back: 0x072000 is stages 18, 17, 16 and 13 of R1.
constexpr std::uint32_t kR1Taps = 0x072000, kR2Taps = 0x300000, kR3Taps = 0x700080, kR4Taps = 0x010800;

inline std::uint32_t Parity(std::uint32_t x) { return static_cast<std::uint32_t>(__builtin_parity(x)); }
// One step: the register moves up, the mask drops the bit pushed out at the top, and the parity of
// the tapped stages, XORed with `in`, enters at bit 0. R1 holding only bit 18 (0x040000) becomes
// 1. `in` must be 0 or 1, or it would disturb higher stages.
inline std::uint32_t Clock(std::uint32_t r, std::uint32_t mask, std::uint32_t taps, std::uint32_t in = 0)
{
    return ((r << 1) & mask) | (Parity(r & taps) ^ in);
}
inline std::uint32_t Majority(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return (a & b) | (a & c) | (b & c); }
inline std::uint32_t BitOf(std::uint32_t r, unsigned i) { return (r >> i) & 1u; }

// Kc goes in from its least significant bit (key byte 7 holds bits 0-7); COUNT from bit 0.
inline std::uint32_t KeyBit(const std::uint8_t key[8], unsigned i) { return (key[7 - (i >> 3)] >> (i & 7)) & 1u; }

// Only sets bits and never clears one, so the caller must zero the stream first.
void Emit(std::uint32_t* stream, unsigned i, std::uint32_t bit)
{
    if (bit) { stream[i >> 5] |= 1u << (i & 31); }
}

}  // namespace

// Three phases: 86 steps load key and count, 100 steps run with their output discarded, and 228
// steps give the stream, `dl` first.
void A51(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4])
{
    std::uint32_t r1 = 0, r2 = 0, r3 = 0;
    // While loading, every register moves at every step and takes the same input bit: the 64 key
    // bits, then the low 22 bits of `count`. Higher bits of `count` have no effect.
    for (unsigned i = 0; i < 64 + 22; ++i) {
        const std::uint32_t in = i < 64 ? KeyBit(key, i) : (count >> (i - 64)) & 1u;
        r1 = Clock(r1, kR1Mask, kR1Taps, in);
        r2 = Clock(r2, kR2Mask, kR2Taps, in);
        r3 = Clock(r3, kR3Mask, kR3Taps, in);
    }
    std::memset(dl, 0, 16);
    std::memset(ul, 0, 16);
    for (int i = -100; i < 228; ++i) {
        // The vote must be taken before a register moves, since moving changes the bits voted on.
        // With clock bits 1, 0, 1 the majority is 1, so R1 and R3 step and R2 waits; at least two
        // registers move each time.
        const std::uint32_t m = Majority(BitOf(r1, 8), BitOf(r2, 10), BitOf(r3, 10));
        if (BitOf(r1, 8) == m) { r1 = Clock(r1, kR1Mask, kR1Taps); }
        if (BitOf(r2, 10) == m) { r2 = Clock(r2, kR2Mask, kR2Taps); }
        if (BitOf(r3, 10) == m) { r3 = Clock(r3, kR3Mask, kR3Taps); }
        if (i < 0) { continue; }
        const std::uint32_t bit = BitOf(r1, 18) ^ BitOf(r2, 21) ^ BitOf(r3, 22);
        // Steps 0 to 113 fill `dl`; step 114 is bit 0 of `ul` and step 227 its bit 113.
        if (i < 114) { Emit(dl, static_cast<unsigned>(i), bit); } else { Emit(ul, static_cast<unsigned>(i - 114), bit); }
    }
}

// Loads like A51 but with a fourth register, which takes the same input and afterwards only
// controls the stepping of the others.
void A52(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4])
{
    std::uint32_t r1 = 0, r2 = 0, r3 = 0, r4 = 0;
    for (unsigned i = 0; i < 64 + 22; ++i) {
        const std::uint32_t in = i < 64 ? KeyBit(key, i) : (count >> (i - 64)) & 1u;
        r1 = Clock(r1, kR1Mask, kR1Taps, in);
        r2 = Clock(r2, kR2Mask, kR2Taps, in);
        r3 = Clock(r3, kR3Mask, kR3Taps, in);
        r4 = Clock(r4, kR4Mask, kR4Taps, in);
    }
    // One bit in each register is forced to 1, so none starts at zero whatever the key. This must
    // follow the loading, whose shifts would otherwise move the bits away.
    r1 |= 1u << 15;
    r2 |= 1u << 16;
    r3 |= 1u << 18;
    r4 |= 1u << 10;
    std::memset(dl, 0, 16);
    std::memset(ul, 0, 16);
    // 99 steps are discarded here against 100 in A51, so the first stream bit comes after the
    // hundredth step.
    for (int i = -99; i < 228; ++i) {
        // R4 decides which of the other three registers move.
        const std::uint32_t m = Majority(BitOf(r4, 3), BitOf(r4, 7), BitOf(r4, 10));
        if (BitOf(r4, 10) == m) { r1 = Clock(r1, kR1Mask, kR1Taps); }
        if (BitOf(r4, 3) == m) { r2 = Clock(r2, kR2Mask, kR2Taps); }
        if (BitOf(r4, 7) == m) { r3 = Clock(r3, kR3Mask, kR3Taps); }
        // R4 moves at every step, and last, because the three tests above must see the same bits
        // that the vote used.
        r4 = Clock(r4, kR4Mask, kR4Taps);
        if (i < 0) { continue; }
        // Besides the three top bits, each register adds a majority of three of its stages, one of
        // them inverted, so the output is not a linear function of the registers.
        const std::uint32_t bit = BitOf(r1, 18) ^ BitOf(r2, 21) ^ BitOf(r3, 22) ^
                                  Majority(BitOf(r1, 12), BitOf(r1, 14) ^ 1u, BitOf(r1, 15)) ^
                                  Majority(BitOf(r2, 9), BitOf(r2, 13), BitOf(r2, 16) ^ 1u) ^
                                  Majority(BitOf(r3, 13) ^ 1u, BitOf(r3, 16), BitOf(r3, 18));
        if (i < 114) { Emit(dl, static_cast<unsigned>(i), bit); } else { Emit(ul, static_cast<unsigned>(i - 114), bit); }
    }
}

// ---- A5/3: KASUMI (TS 35.202) in the key-stream generator KGCORE (TS 55.216).
namespace {

constexpr std::uint16_t kS7[128] = {
    54, 50, 62, 56, 22, 34, 94, 96, 38, 6, 63, 93, 2, 18, 123, 33, 55, 113, 39, 114, 21, 67, 65, 12, 47, 73,
    46, 27, 25, 111, 124, 81, 53, 9, 121, 79, 52, 60, 58, 48, 101, 127, 40, 120, 104, 70, 71, 43, 20, 122,
    72, 61, 23, 109, 13, 100, 77, 1, 16, 7, 82, 10, 105, 98, 117, 116, 76, 11, 89, 106, 0, 125, 118, 99, 86,
    69, 30, 57, 126, 87, 112, 51, 17, 5, 95, 14, 90, 84, 91, 8, 35, 103, 32, 97, 28, 66, 102, 31, 26, 45,
    75, 4, 85, 92, 37, 74, 80, 49, 68, 29, 115, 44, 64, 107, 108, 24, 110, 83, 36, 78, 42, 19, 15, 41, 88,
    119, 59, 3};
// Indexed by the nine-bit half in Fi. Entries stay below 512, so one XORed with seven-bit data or
// nine subkey bits is still a valid index.
constexpr std::uint16_t kS9[512] = {
    167, 239, 161, 379, 391, 334, 9, 338, 38, 226, 48, 358, 452, 385, 90, 397, 183, 253, 147, 331, 415,
    340, 51, 362, 306, 500, 262, 82, 216, 159, 356, 177, 175, 241, 489, 37, 206, 17, 0, 333, 44, 254, 378,
    58, 143, 220, 81, 400, 95, 3, 315, 245, 54, 235, 218, 405, 472, 264, 172, 494, 371, 290, 399, 76, 165,
    197, 395, 121, 257, 480, 423, 212, 240, 28, 462, 176, 406, 507, 288, 223, 501, 407, 249, 265, 89, 186,
    221, 428, 164, 74, 440, 196, 458, 421, 350, 163, 232, 158, 134, 354, 13, 250, 491, 142, 191, 69, 193,
    425, 152, 227, 366, 135, 344, 300, 276, 242, 437, 320, 113, 278, 11, 243, 87, 317, 36, 93, 496, 27,
    487, 446, 482, 41, 68, 156, 457, 131, 326, 403, 339, 20, 39, 115, 442, 124, 475, 384, 508, 53, 112,
    170, 479, 151, 126, 169, 73, 268, 279, 321, 168, 364, 363, 292, 46, 499, 393, 327, 324, 24, 456, 267,
    157, 460, 488, 426, 309, 229, 439, 506, 208, 271, 349, 401, 434, 236, 16, 209, 359, 52, 56, 120, 199,
    277, 465, 416, 252, 287, 246, 6, 83, 305, 420, 345, 153, 502, 65, 61, 244, 282, 173, 222, 418, 67, 386,
    368, 261, 101, 476, 291, 195, 430, 49, 79, 166, 330, 280, 383, 373, 128, 382, 408, 155, 495, 367, 388,
    274, 107, 459, 417, 62, 454, 132, 225, 203, 316, 234, 14, 301, 91, 503, 286, 424, 211, 347, 307, 140,
    374, 35, 103, 125, 427, 19, 214, 453, 146, 498, 314, 444, 230, 256, 329, 198, 285, 50, 116, 78, 410,
    10, 205, 510, 171, 231, 45, 139, 467, 29, 86, 505, 32, 72, 26, 342, 150, 313, 490, 431, 238, 411, 325,
    149, 473, 40, 119, 174, 355, 185, 233, 389, 71, 448, 273, 372, 55, 110, 178, 322, 12, 469, 392, 369,
    190, 1, 109, 375, 137, 181, 88, 75, 308, 260, 484, 98, 272, 370, 275, 412, 111, 336, 318, 4, 504, 492,
    259, 304, 77, 337, 435, 21, 357, 303, 332, 483, 18, 47, 85, 25, 497, 474, 289, 100, 269, 296, 478, 270,
    106, 31, 104, 433, 84, 414, 486, 394, 96, 99, 154, 511, 148, 413, 361, 409, 255, 162, 215, 302, 201,
    266, 351, 343, 144, 441, 365, 108, 298, 251, 34, 182, 509, 138, 210, 335, 133, 311, 352, 328, 141, 396,
    346, 123, 319, 450, 281, 429, 228, 443, 481, 92, 404, 485, 422, 248, 297, 23, 213, 130, 466, 22, 217,
    283, 70, 294, 360, 419, 127, 312, 377, 7, 468, 194, 2, 117, 295, 463, 258, 224, 447, 247, 187, 80, 398,
    284, 353, 105, 390, 299, 471, 470, 184, 57, 200, 348, 63, 204, 188, 33, 451, 97, 30, 310, 219, 94, 160,
    129, 493, 64, 179, 263, 102, 189, 207, 114, 402, 438, 477, 387, 122, 192, 42, 381, 5, 145, 118, 180,
    449, 293, 323, 136, 380, 43, 66, 60, 455, 341, 445, 202, 432, 8, 237, 15, 376, 436, 464, 59, 461};

// The subkeys of all eight rounds, indexed by round from 0. The KL pair goes to Fl; the KO and KI
// triples go to the three steps of Fo.
struct KasumiKeys {
    std::uint16_t kl1[8], kl2[8], ko1[8], ko2[8], ko3[8], ki1[8], ki2[8], ki3[8];
};

// The shift is done in int, and the cast cuts off what passed bit 15: 0x8001 turned by 1 gives
// 0x0003.
inline std::uint16_t Rol16(std::uint16_t x, unsigned n) { return static_cast<std::uint16_t>((x << n) | (x >> (16 - n))); }

// Reads the key as eight 16-bit words, high byte first, and makes a second set by XORing each with
// its constant. Every subkey is one of these words, some of them rotated, with the index wrapping
// round: in round 7, ko1 comes from k[0].
KasumiKeys Schedule(const std::uint8_t key[16])
{
    constexpr std::uint16_t kC[8] = {0x0123, 0x4567, 0x89AB, 0xCDEF, 0xFEDC, 0xBA98, 0x7654, 0x3210};
    std::uint16_t k[8], kp[8];
    for (unsigned i = 0; i < 8; ++i) {
        k[i] = static_cast<std::uint16_t>((key[2 * i] << 8) | key[2 * i + 1]);
        kp[i] = static_cast<std::uint16_t>(k[i] ^ kC[i]);
    }
    KasumiKeys s{};
    for (unsigned i = 0; i < 8; ++i) {
        s.kl1[i] = Rol16(k[i], 1);
        s.kl2[i] = kp[(i + 2) & 7];
        s.ko1[i] = Rol16(k[(i + 1) & 7], 5);
        s.ko2[i] = Rol16(k[(i + 5) & 7], 8);
        s.ko3[i] = Rol16(k[(i + 6) & 7], 13);
        s.ki1[i] = kp[(i + 4) & 7];
        s.ki2[i] = kp[(i + 3) & 7];
        s.ki3[i] = kp[(i + 7) & 7];
    }
    return s;
}

// Splits the input into its upper nine and lower seven bits and passes each half through its table
// twice, with the subkey mixed in between. The order matters: `seven` takes in the value `nine`
// has just been given. For input 0 the first pass makes `nine` 167 and `seven` 54 ^ 39 = 17.
std::uint16_t Fi(std::uint16_t in, std::uint16_t subkey)
{
    std::uint16_t nine = static_cast<std::uint16_t>(in >> 7);
    std::uint16_t seven = static_cast<std::uint16_t>(in & 0x7F);
    nine = static_cast<std::uint16_t>(kS9[nine] ^ seven);
    seven = static_cast<std::uint16_t>(kS7[seven] ^ (nine & 0x7F));
    // The subkey is split the other way round: its top seven bits go to `seven`, its low nine to
    // `nine`.
    seven ^= static_cast<std::uint16_t>(subkey >> 9);
    nine ^= static_cast<std::uint16_t>(subkey & 0x1FF);
    nine = static_cast<std::uint16_t>(kS9[nine] ^ seven);
    seven = static_cast<std::uint16_t>(kS7[seven] ^ (nine & 0x7F));
    // The halves leave swapped, with the seven-bit one on top.
    return static_cast<std::uint16_t>((seven << 9) | nine);
}

// Three Feistel steps on 16-bit halves. The variables take turns instead of being swapped, so each
// line needs the result of the line before, and after the odd number of steps `r` is the upper
// half.
std::uint32_t Fo(std::uint32_t in, const KasumiKeys& s, unsigned i)
{
    std::uint16_t l = static_cast<std::uint16_t>(in >> 16), r = static_cast<std::uint16_t>(in);
    l = static_cast<std::uint16_t>(Fi(l ^ s.ko1[i], s.ki1[i]) ^ r);
    r = static_cast<std::uint16_t>(Fi(r ^ s.ko2[i], s.ki2[i]) ^ l);
    l = static_cast<std::uint16_t>(Fi(l ^ s.ko3[i], s.ki3[i]) ^ r);
    return (std::uint32_t{r} << 16) | l;
}

// The second line uses the `r` that the first has just changed, so the two cannot be exchanged.
std::uint32_t Fl(std::uint32_t in, const KasumiKeys& s, unsigned i)
{
    std::uint16_t l = static_cast<std::uint16_t>(in >> 16), r = static_cast<std::uint16_t>(in);
    r ^= Rol16(static_cast<std::uint16_t>(l & s.kl1[i]), 1);
    l ^= Rol16(static_cast<std::uint16_t>(r | s.kl2[i]), 1);
    return (std::uint32_t{l} << 16) | r;
}

// Encrypts one 64-bit block. Two rounds per pass update `right` and then `left`, which saves
// exchanging the halves after each round. As `i` counts from 0, the odd-numbered rounds use the
// even indices.
std::uint64_t Kasumi(std::uint64_t block, const KasumiKeys& s)
{
    std::uint32_t left = static_cast<std::uint32_t>(block >> 32), right = static_cast<std::uint32_t>(block);
    for (unsigned i = 0; i < 8; i += 2) {
        right ^= Fo(Fl(left, s, i), s, i);          // odd rounds: FL then FO
        left ^= Fl(Fo(right, s, i + 1), s, i + 1);  // even rounds: FO then FL
    }
    return (std::uint64_t{left} << 32) | right;
}

}  // namespace

// Writes exactly `bytes` bytes of stream, and none for zero. The parameters are first encrypted
// once under a modified key; that result then enters every block together with the block number
// and the previous output.
void Kgcore(std::uint8_t ca, std::uint8_t cb, std::uint32_t cc, std::uint8_t cd, const std::uint8_t ck[16],
            std::uint8_t* out, std::size_t bytes)
{
    std::uint8_t ckm[16];
    // The modified key serves only the encryption of the modifier; the stream blocks use the key
    // as given.
    for (unsigned i = 0; i < 16; ++i) { ckm[i] = static_cast<std::uint8_t>(ck[i] ^ 0x55); }
    const KasumiKeys keys = Schedule(ck);
    // CC || CB (5 bits) || CD (1 bit) || 00 || CA || CE (16 bits, 0).
    const std::uint64_t modifier = (std::uint64_t{cc} << 32) | (std::uint64_t{cb & 0x1Fu} << 27) |
                                   (std::uint64_t{cd & 1u} << 26) | (std::uint64_t{ca} << 16);
    const std::uint64_t a = Kasumi(modifier, Schedule(ckm));
    std::uint64_t ksb = 0;
    // In the first block the counter and `ksb` are both zero, so it encrypts `a` alone. For 29
    // bytes the loop makes four blocks, and the inner limit takes just 5 bytes from the last.
    for (std::size_t block = 0; 8 * block < bytes; ++block) {
        ksb = Kasumi(a ^ block ^ ksb, keys);
        for (std::size_t b = 0; b < 8 && 8 * block + b < bytes; ++b) {
            out[8 * block + b] = static_cast<std::uint8_t>(ksb >> (56 - 8 * b));
        }
    }
}

void A53(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4])
{
    // KGCORE with CA = 0x0F, CB = 0, CC = COUNT, CD = 0, CE = 0, CK = Kc || Kc, CL = 228.
    std::uint8_t ck[16];
    // The 8-byte key is repeated to fill the 16 bytes that Kgcore expects.
    for (unsigned i = 0; i < 16; ++i) { ck[i] = key[i & 7]; }
    // 228 bits need 28.5 bytes; the low four bits of the last byte go unused.
    std::uint8_t stream[29];
    Kgcore(0x0F, 0, count, 0, ck, stream, sizeof stream);
    std::memset(dl, 0, 16);
    std::memset(ul, 0, 16);
    for (unsigned i = 0; i < 228; ++i) {
        // Stream bits are taken from the top of each byte, whereas Emit stores from the bottom of
        // each word. Bit 114, the first of `ul`, is bit 5 of stream[14].
        const std::uint32_t bit = (stream[i >> 3] >> (7 - (i & 7))) & 1u;
        if (i < 114) { Emit(dl, i, bit); } else { Emit(ul, i - 114, bit); }
    }
}

// Unlike A53 it makes a single stream for one direction, so the two directions take separate
// calls. Only the lowest bit of `direction` counts, as Kgcore masks the rest.
void Gea3(const std::uint8_t kc[8], std::uint32_t input, unsigned direction, std::uint8_t* out, std::size_t bytes)
{
    // KGCORE with CA = 0xFF, CB = 0, CC = INPUT, CD = DIRECTION, CE = 0, CK = Kc || Kc.
    std::uint8_t ck[16];
    for (unsigned i = 0; i < 16; ++i) { ck[i] = kc[i & 7]; }
    Kgcore(0xFF, 0, input, static_cast<std::uint8_t>(direction), ck, out, bytes);
}

}  // namespace sim::a5
