// Block decoding: Viterbi decoding on the accelerator, re-encoding for the bit-error count,
// the type's CRC or parity check, and the block in the caller's layout.
#include <cstring>

#include "spal_cap.h"
#include "spal_vitac.h"
#include "spal_xcor.h"
#include "spp_bits.h"
#include "spp_equalize.h"
#include "spp_tables.h"

namespace {

struct Work {
    UINT32 decoded[16];   // the decoder's output, 512 bits
    UINT32 recoded[16];
    UINT32 block[16];     // data and parity in checking order
};
static_assert(sizeof(Work) <= SPP_DECODE_WORK_WORDS * 4);

UINT64 AllOnes(UINT8 len) { return (UINT64{1} << len) - 1; }

// Decodes the type's code from soft and counts the coded bits that differ from the decision.
UINT16 DecodeConv(UINT8 type, const UINT8* soft, Work& w)
{
    const SPP_CS_CONV_PARAM_T& p = g_sppCsConvParam[type];
    const SPAL_VITAC_DEC_CFG_T cfg = {&g_sppVitacDecParam[type], p.inBits, soft};
    spal_VitacFullDecoding(&cfg, w.decoded);
    spal_CapConvoluate(&g_sppVitacDecParam[type], w.decoded, p.inBits, w.recoded);
    return spal_XcorBiterror(p.codedBits, soft, w.recoded);
}

bool CrcIs(UINT8 type, const UINT32* bits, UINT16 n, UINT64 expected)
{
    return spal_CapDecodeCrc(&g_sppCsCrcParam[type], bits, n) == expected;
}

void Output(UINT32* out, const UINT32* bits, UINT32 n)
{
    spp_ClearBits(out, n);
    spp_CopyBits(out, 0, bits, 0, n);
}

// Control blocks and CS-1: 184 bits and 40 fire-code parity bits sent inverted.
UINT8 DecodeCs1(Work& w, UINT32* out)
{
    constexpr UINT32 kData = 184;
    for (UINT32 i = kData; i < kData + 40; ++i) { spp_PutBit(w.decoded, i, spp_Bit(w.decoded, i) ^ 1u); }
    UINT8 bfi = SPP_BFI_GOOD;
    if (!CrcIs(SPP_CS_CS1, w.decoded, kData, 0)) {
        const bool corrected = g_sppGlobalParams.FireCorrection != 0 && spal_CapFireCorrection(&g_sppFireCrc, w.decoded, kData);
        bfi = corrected ? SPP_BFI_CORRECTED : SPP_BFI_BAD;
    }
    Output(out, w.decoded, kData);
    return bfi;
}

// CS-2 to CS-4: the caller's USF in place of the precoded one, the data from the coder's bit
// skip on; 16 parity bits sent inverted.
// The USF whose precoding is nearest to the block's precoded bits.
UINT8 NearestUsf(UINT8 type, UINT32 precoded)
{
    UINT8 best = 0;
    int bestDistance = 99;
    for (UINT8 usf = 0; usf < 8; ++usf) {
        const UINT32 code = type == SPP_CS_CS4 ? g_sppUsfCs4[usf] : g_sppUsfCs23[usf];
        const int distance = __builtin_popcount(code ^ precoded);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = usf;
        }
    }
    return best;
}

// CS-4's CRC generator is (D + 1) p(D) with p(D) = D^15 + D^14 + D^13 + D^12 + D^4 + D^3 + D^2 +
// D + 1 primitive, so one wrong bit among the 447 of data and parity is found by its syndrome
// modulo p(D): the register, fed with the block as a CRC is, holds D^(461 - i) for an error at
// bit i, and reaches D^461 = 0x49F7 after i more steps.
constexpr UINT32 kCs4SyndromeFeedback = 0x701F;
constexpr UINT32 kCs4ErrorAtStep = 0x49F7;

UINT32 Cs4SyndromeStep(UINT32 s, UINT32 in)
{
    const UINT32 top = ((s >> 14) ^ in) & 1u;
    s = (s << 1) & 0x7FFFu;
    return top ? s ^ kCs4SyndromeFeedback : s;
}

// block: the 431 bits and the 16 parity bits as received (inverted). Flips the one wrong bit;
// false, and the block untouched, when the syndrome points at no single bit or the block
// still fails the whole CRC (two or more errors that the search mistook for one).
bool CorrectCs4(UINT32* block)
{
    constexpr UINT32 kData = 431, kBits = kData + 16;
    UINT32 s = 0;
    for (UINT32 i = 0; i < kBits; ++i) { s = Cs4SyndromeStep(s, spp_Bit(block, i) ^ (i >= kData ? 1u : 0u)); }
    for (UINT32 i = 0; i < kBits && s != 0; ++i, s = Cs4SyndromeStep(s, 0)) {
        if (s != kCs4ErrorAtStep) { continue; }
        spp_PutBit(block, i, spp_Bit(block, i) ^ 1u);
        if (CrcIs(SPP_CS_CS4, block, kData, 0xFFFF)) { return true; }
        spp_PutBit(block, i, spp_Bit(block, i) ^ 1u);
        return false;
    }
    return false;
}

UINT8 DecodePacket(UINT8 type, const UINT32* coded, UINT8 usf, Work& w, UINT32* out)
{
    const UINT32 skip = type == SPP_CS_CS4 ? 12 : 6;
    const UINT32 codedData = (type == SPP_CS_CS4 ? 456 : g_sppCsConvParam[type].inBits) - skip - 16;
    const UINT32 blockBits = 3 + codedData;
    // A USF the caller could not decode (255) is read from the block's own precoded bits, so
    // that a failed USF decision does not also lose a block that decoded well.
    if (usf > 7) { usf = NearestUsf(type, coded[0] & ((1u << skip) - 1u)); }
    spp_ClearBits(w.block, blockBits + 16);
    w.block[0] = usf;
    spp_CopyBits(w.block, 3, coded, skip, codedData + 16);
    UINT8 bfi = CrcIs(type, w.block, static_cast<UINT16>(blockBits), 0xFFFF) ? SPP_BFI_GOOD : SPP_BFI_BAD;
    if (bfi == SPP_BFI_BAD && type == SPP_CS_CS4 && g_sppGlobalParams.Cs4Correction != 0 && CorrectCs4(w.block)) {
        bfi = SPP_BFI_CORRECTED;
    }
    Output(out, w.block, blockBits);
    return bfi;
}

// AMR speech: class 1a, its 6 parity bits (sent inverted), class 1b, then for half rate the
// unprotected class-2 bits; the frame goes out in codec order.
UINT8 DecodeAmr(UINT8 type, const UINT8* class2Soft, Work& w, UINT32* out)
{
    const SPP_AMR_LAYOUT_T layout = spp_AmrLayout(type);
    const SPP_CS_SRC_PARAM_T& src = *layout.src;
    const UINT32 total = layout.total;
    const UINT16* order = layout.order;
    UINT32 d[8] = {};
    spp_CopyBits(d, 0, w.decoded, 0, src.classA);
    spp_CopyBits(d, src.classA, w.decoded, src.classA + src.parity, src.protectedBits - src.classA);
    for (UINT32 i = src.protectedBits; i < total; ++i) { spp_PutBit(d, i, spp_Hard(class2Soft[i - src.protectedBits])); }
    // Checking order: class 1a then parity, as the coder produced them.
    const UINT8 bfi = CrcIs(type, w.decoded, src.classA, AllOnes(src.parity)) ? SPP_BFI_GOOD : SPP_BFI_BAD;
    spp_ClearBits(out, total);
    for (UINT32 i = 0; i < total; ++i) { spp_PutBit(out, order[i], spp_Bit(d, i)); }
    return bfi;
}

// Half-rate speech: 95 class-1 bits (the last 22 are class 1a) with 3 parity bits sent
// inverted, 17 class-2 bits; codec order by the frame's mode bits (voiced when non-zero).
UINT8 DecodeHr(const UINT8* class2Soft, Work& w, UINT32* out, UINT8* sid)
{
    constexpr UINT32 kClass1 = 95, kClassA = 22, kTotal = 112;
    UINT32 d[4] = {};
    spp_CopyBits(d, 0, w.decoded, 0, kClass1);
    for (UINT32 i = kClass1; i < kTotal; ++i) { spp_PutBit(d, i, spp_Hard(class2Soft[i - kClass1])); }
    spp_ClearBits(w.block, kClassA + 3);
    spp_CopyBits(w.block, 0, w.decoded, kClass1 - kClassA, kClassA + 3);
    const UINT8 bfi = CrcIs(SPP_CS_TCH_HS, w.block, kClassA, 7) ? SPP_BFI_GOOD : SPP_BFI_BAD;
    const UINT16* order = g_sppMatrixHr[(spp_Bit(d, 93) | spp_Bit(d, 94)) ? 1 : 0];
    spp_ClearBits(out, kTotal);
    for (UINT32 i = 0; i < kTotal; ++i) { spp_PutBit(out, order[i], spp_Bit(d, i)); }
    // The SID field is the last 79 bits of the codec order, all ones in a SID frame.
    UINT32 zeros = 0;
    for (UINT32 i = kTotal - 79; i < kTotal; ++i) { zeros += spp_Bit(out, i) ^ 1u; }
    *sid = zeros <= 2 ? SPP_SID_VALID : zeros <= 16 ? SPP_SID_INVALID : SPP_SID_SPEECH;
    return bfi;
}

// Circuit data: the user's bits, unchecked; TCH/H2.4's two halves each through the code.
UINT16 DecodeData(UINT8 type, const UINT8* soft, Work& w, UINT32* out)
{
    const UINT32 bits = SPP_DATA_BITS[type - SPP_CS_TCH_H24];
    UINT16 errors = DecodeConv(type, soft, w);
    spp_ClearBits(out, bits);
    if (type == SPP_CS_TCH_H24) {
        spp_CopyBits(out, 0, w.decoded, 0, 72);
        errors = static_cast<UINT16>(errors + DecodeConv(type, soft + 228, w));
        spp_CopyBits(out, 72, w.decoded, 0, 72);
    } else if (type == SPP_CS_TCH_F48) {
        for (UINT32 g = 0; g < 8; ++g) { spp_CopyBits(out, g * SPP_F48_GROUP, w.decoded, g * SPP_F48_STRIDE, SPP_F48_GROUP); }
    } else {
        spp_CopyBits(out, 0, w.decoded, 0, bits);
    }
    return errors;
}

// Types whose block is the coder's first dataBits bits, checked against the given remainder.
UINT8 DecodeChecked(UINT8 type, UINT32 dataBits, UINT64 remainder, Work& w, UINT32* out)
{
    Output(out, w.decoded, dataBits);
    return CrcIs(type, w.decoded, static_cast<UINT16>(dataBits), remainder) ? SPP_BFI_GOOD : SPP_BFI_BAD;
}

// Quality class of a mean bit-error probability 0-31 (TS 45.008 8.2.4).
UINT8 CvBepClass(UINT8 meanBep)
{
    if (meanBep == 0) { return 7; }
    if (meanBep == 1) { return 6; }
    if (meanBep == 2) { return 4; }
    if (meanBep <= 4) { return 3; }
    if (meanBep <= 9) { return 2; }
    if (meanBep <= 23) { return 1; }
    return 0;
}

}  // namespace


extern "C" void spp_DecodeBlock(const UINT8* softBits, UINT16 mode, UINT8 kind, UINT8 codecMode, UINT32* outBlock,
                                UINT8 usf, UINT32* work, SPP_N_BLOCK_RESULT_T* result)
{
    spp_DecodeCodingType(spp_GetChannelType(mode, kind, codecMode), softBits, outBlock, usf, work, result);
}

extern "C" void spp_DecodeCodingType(UINT8 type, const UINT8* softBits, UINT32* outBlock, UINT8 usf, UINT32* work,
                                     SPP_N_BLOCK_RESULT_T* result)
{
    Work& w = *reinterpret_cast<Work*>(work);
    SPP_N_BLOCK_RESULT_T r = {SPP_BFI_GOOD, 0, SPP_SID_SPEECH, 0, 0, 0, 0};
    switch (type) {
    case SPP_CS_SCH:
        r.BitError = DecodeConv(type, softBits, w);
        r.BitTotal = 78;
        r.Bfi = DecodeChecked(type, 25, 0x3FF, w, outBlock);
        break;
    case SPP_CS_CS1:
        r.BitError = DecodeConv(type, softBits, w);
        r.BitTotal = 456;
        r.Bfi = DecodeCs1(w, outBlock);
        break;
    case SPP_CS_CS2:
    case SPP_CS_CS3:
        r.BitError = DecodeConv(type, softBits, w);
        r.BitTotal = 456;
        r.Bfi = DecodePacket(type, w.decoded, usf, w, outBlock);
        break;
    case SPP_CS_CS4:
        spp_ClearBits(w.decoded, 456);
        for (UINT32 i = 0; i < 456; ++i) { spp_PutBit(w.decoded, i, spp_Hard(softBits[i])); }
        r.BitTotal = 456;
        r.Bfi = DecodePacket(type, w.decoded, usf, w, outBlock);
        break;
    case SPP_CS_TCH_HS:
        r.BitError = DecodeConv(type, softBits, w);
        r.BitTotal = 211;
        r.Bfi = DecodeHr(softBits + 211, w, outBlock, &r.Voc_Sid);
        break;
    case SPP_CS_TCH_FS:
    case SPP_CS_TCH_EFS:
        r.BitError = DecodeConv(type, softBits, w);
        r.BitTotal = 378;
        spp_ReorderFR_EFR(w.decoded, softBits + 378, type == SPP_CS_TCH_EFS, outBlock, &r);
        break;
    case SPP_CS_AFS_SID_UPDATE:
    case SPP_CS_AFS_RATSCCH:
    case SPP_CS_AHS_SID_UPDATE:
    case SPP_CS_AHS_RATSCCH_DATA:
        r.BitError = DecodeConv(type, softBits, w);
        r.BitTotal = 212;
        r.Bfi = DecodeChecked(type, 35, 0x3FFF, w, outBlock);
        break;
    default:
        if (spp_IsCircuitData(type)) {
            r.BitError = DecodeData(type, softBits, w, outBlock);
            r.BitTotal = 456;
            break;
        }
        if (spp_IsAmrSpeech(type)) {
            const UINT32 inband = spp_AmrLayout(type).inbandBits;
            r.BitError = DecodeConv(type, softBits + inband, w);
            r.BitTotal = g_sppCsConvParam[type].codedBits;
            r.Bfi = DecodeAmr(type, softBits + inband + r.BitTotal, w, outBlock);
            break;
        }
        r.Bfi = SPP_BFI_BAD;   // no decoding path for this type
        break;
    }
    if (r.Bfi != SPP_BFI_GOOD || r.BitTotal == 0) {
        r.MeanBEP = 255;
        r.CvBEP = 255;
    } else {
        r.MeanBEP = static_cast<UINT8>(UINT32{r.BitError} * 32 / r.BitTotal);
        if (r.MeanBEP > 31) { r.MeanBEP = 31; }
        r.CvBEP = CvBepClass(r.MeanBEP);
    }
    *result = r;
}
