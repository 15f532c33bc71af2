// Detection on soft bits and captures: monitoring power, USF, dummy paging.
#include "spc_mailbox.h"
#include "spp_bits.h"
#include "spp_coding.h"
#include "spp_equalize.h"
#include "spp_tables.h"

namespace {

// CS-1: the USF's three bits through the rate-1/2 code (G0 = 1 + D^3 + D^4, G1 = 1 + D + D^3
// + D^4, TS 45.003 4.1.3) give the block's first six coded bits.
constexpr UINT16 UsfCs1(UINT32 usf)
{
    const UINT32 u0 = usf & 1u, u1 = (usf >> 1) & 1u, u2 = (usf >> 2) & 1u;
    return static_cast<UINT16>(u0 | (u0 << 1) | (u1 << 2) | ((u1 ^ u0) << 3) | (u2 << 4) | ((u2 ^ u1) << 5));
}

// The dummy paging block (an empty Paging Request Type 1, TS 44.018 9.1.22, filled with 0x2B)
// as CS-1 sends it, one 114-bit burst per position; coded on first use.
constexpr UINT8 kDummyPaging[23] = {0x15, 0x06, 0x21, 0x00, 0x01, 0xF0, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
                                    0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
constexpr UINT32 kBurstBits = 114;
// Second stage: the four quarters of the burst, each on its own.
constexpr UINT8 kSecondPos[4] = {0, 28, 57, 85};
constexpr UINT8 kSecondSize[4] = {28, 29, 28, 29};
UINT32 g_sppPchBursts[4][4];
bool g_sppPchReady = false;

const UINT32* DummyBurst(UINT8 burst)
{
    if (!g_sppPchReady) {
        UINT32 block[6] = {};
        for (UINT32 i = 0; i < sizeof kDummyPaging * 8; ++i) { spp_PutBit(block, i, (kDummyPaging[i / 8] >> (i % 8)) & 1u); }
        if (!spp_EncodeBlock(block, 0, 0, 0, 0, SPP_ITLV_BLOCK, 0, &g_sppPchBursts[0][0])) { return nullptr; }
        g_sppPchReady = true;
    }
    return g_sppPchBursts[burst & 3u];
}

// Sum of the confidences signed by agreement with the reference bits.
INT32 Correlate(const UINT8* soft, const UINT32* ref, UINT32 first, UINT32 n)
{
    INT32 c = 0;
    for (UINT32 k = first; k < first + n; ++k) {
        const INT32 conf = soft[k] & 0x7F;
        c += (spp_Hard(soft[k]) == spp_Bit(ref, k)) ? conf : -conf;
    }
    return c;
}

}  // namespace

extern "C" {
UINT16 g_sppUsfBest = 0, g_sppUsfTotal = 0;
}

extern "C" UINT8 spp_GetMonPower(SPP_COMPLEX_T* samples, UINT32* result)
{
    const UINT16 n = g_sppGlobalParams.MonSize;
    SPP_COMPLEX_T dc;
    const UINT64 energy = spal_XcorDcoc(samples, n, g_sppGlobalParams.DcEstimationOff ? FALSE : TRUE, &dc);
    const UINT32 power = n == 0 ? 0u : static_cast<UINT32>(energy / n);
    if (result != nullptr) { *result = power; }
    return spp_10log10(power);
}

extern "C" UINT8 patch_spp_GetUSF1(const UINT8* softBits, UINT8 cs)
{
    const UINT32 n = cs == 0 ? 6 : 12;
    INT32 best = 0;
    UINT8 usf = 0;
    UINT32 total = 0;
    for (UINT32 k = 0; k < n; ++k) { total += softBits[k] & 0x7Fu; }
    for (UINT8 u = 0; u < 8; ++u) {
        const UINT32 code = cs == 0 ? UsfCs1(u) : g_sppUsfCs4[u];
        const INT32 c = Correlate(softBits, &code, 0, n);
        if (u == 0 || c > best) { best = c; usf = u; }
    }
    g_sppUsfBest = static_cast<UINT16>(best < 0 ? 0 : best);
    g_sppUsfTotal = static_cast<UINT16>(total);
    // A clear winner (more than 4/5 of all confidence) among enough confidence.
    if (20 * best > 16 * static_cast<INT32>(total) && total >= 25) { return usf; }
    return SPP_USF_NONE;
}

extern "C" UINT8 spp_GetUSF(const UINT8* softBits, UINT8 cs) { return patch_spp_GetUSF1(softBits, cs); }

extern "C" void spp_DecodeStealingBits(const UINT8* flags, UINT8 kind, UINT8* out, INT8 threshold)
{
    // Coding schemes' stealing flags (TS 45.003 5.1), q(0) in bit 0: CS-1 to CS-4.
    constexpr UINT32 kPatterns[4] = {0xFF, 0x13, 0x84, 0x68};
    if (kind == MBOX_PDCH_CHN) {
        INT32 best = 0;
        UINT8 cs = GSM_CS1;
        for (UINT8 i = 0; i < 4; ++i) {
            const INT32 c = Correlate(flags, &kPatterns[i], 0, 8);
            if (i == 0 || c > best) { best = c; cs = static_cast<UINT8>(GSM_CS1 + i); }
        }
        *out = cs;
        return;
    }
    INT32 sum = 0;
    for (UINT32 k = 0; k < 8; ++k) { sum += spp_Hard(flags[k]) ? -(flags[k] & 0x7F) : (flags[k] & 0x7F); }
    *out = sum < threshold ? 1 : 0;
}

extern "C" UINT8 spp_DetectDummyPCH(const UINT8* softBits, UINT8 burst, UINT8 thresholdA, UINT8 thresholdB)
{
    const UINT32* ref = DummyBurst(burst);
    if (ref == nullptr) { return PAL_DUMMY_PCH_NOT_DETECTED; }
    UINT32 sum = 0;
    for (UINT32 k = 0; k < kBurstBits; ++k) { sum += softBits[k] & 0x7Fu; }
    const INT32 mean = static_cast<INT32>(sum / kBurstBits);
    if (Correlate(softBits, ref, 0, kBurstBits) < thresholdA * mean) { return PAL_DUMMY_PCH_NOT_DETECTED; }
    if (thresholdB == 0) { return PAL_DUMMY_PCH_AB_DETECTED; }
    INT32 best = INT32_MIN;
    for (UINT32 s = 0; s < 4; ++s) {
        const INT32 c = Correlate(softBits, ref, kSecondPos[s], kSecondSize[s]);
        if (c > best) { best = c; }
    }
    return best < thresholdB * mean ? PAL_DUMMY_PCH_A_DETECTED : PAL_DUMMY_PCH_AB_DETECTED;
}
