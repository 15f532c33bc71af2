// Block encoding: parity, convolutional coding with puncturing (the AMR types through the
// source step), in-band bits, and interleaving into the transmit buffer.
#include "spal_cap.h"
#include "spal_itlv.h"
#include "spp_bits.h"
#include "spp_encode.h"
#include "spp_speech.h"
#include "spp_tables.h"

namespace {

// Appends len parity bits (p(0) first), inverted when the code sends them so.
void PutParity(UINT32* bits, UINT32 at, UINT64 parity, UINT8 len, bool inverted)
{
    for (UINT32 i = 0; i < len; ++i) {
        // Shifting from len - 1 down puts the highest parity bit first: 3 parity bits 110 go out
        // as 1, 1, 0, or as 0, 0, 1 when inverted.
        spp_PutBit(bits, at + i, (static_cast<UINT32>(parity >> (len - 1 - i)) & 1u) ^ (inverted ? 1u : 0u));
    }
}

UINT64 Parity(UINT8 type, const UINT32* bits, UINT32 n)
{
    return spal_CapEncodeCrc(&g_sppCsCrcParam[type], bits, static_cast<UINT16>(n));
}

// CS-2 to CS-4: the USF (block bits 0-2) precoded, the rest of the block and its inverted CRC.
void EncodePacket(UINT8 type, const UINT32* in, UINT32* c)
{
    const UINT32 usf = in[0] & 7u;
    // These lengths include the 3 plain USF bits. With the longer precoded USF and 16 parity bits,
    // CS-2 fills 6 + 268 + 16 = 290 coder bits, CS-3 334 and CS-4 456.
    const UINT32 blockBits = type == SPP_CS_CS2 ? 271 : type == SPP_CS_CS3 ? 315 : 431;
    const UINT32 precoded = type == SPP_CS_CS4 ? 12 : 6;
    UINT32 u[16] = {};
    u[0] = type == SPP_CS_CS4 ? g_sppUsfCs4[usf] : g_sppUsfCs23[usf];
    spp_CopyBits(u, precoded, in, 3, blockBits - 3);
    // The parity covers the block with its plain USF, not the precoded bits, so DecodePacket has
    // to put the 3-bit USF back before it checks.
    PutParity(u, precoded + blockBits - 3, Parity(type, in, blockBits), 16, true);
    // CS-4 has no convolutional code: its 456 bits are already the whole block.
    if (type == SPP_CS_CS4) {
        spp_CopyBits(c, 0, u, 0, 456);
        return;
    }
    spp_Convolve(type, u, c, 0);
}

void EncodeFullRateSpeech(UINT8 type, const UINT32* in, UINT32* c)
{
    UINT32 d[9] = {}, parity[1] = {}, u[6] = {};
    spp_SpeechToClass(in, type == SPP_CS_TCH_EFS, d);
    PutParity(parity, 0, Parity(type, d, 50), 3, true);
    // The 182 class-1 bits and 3 parity bits make the coder's 185 input bits. The 78 bits left are
    // sent uncoded after the 378 coded ones, filling 456.
    spp_FrClassToCoder(d, parity, u);
    spp_Convolve(type, u, c, 0);
    spp_CopyBits(c, 378, d, 182, 78);
}

void EncodeHalfRateSpeech(const UINT32* in, UINT32* c)
{
    constexpr UINT32 kClass1 = 95, kClassA = 22;
    // The mode bits sit at 34 and 35 in codec order and at 93 and 94 in class order, where
    // DecodeHr reads them to pick the same table.
    const UINT16* order = g_sppMatrixHr[(spp_Bit(in, 34) | spp_Bit(in, 35)) ? 1 : 0];
    UINT32 d[4] = {}, u[4] = {};
    for (UINT32 i = 0; i < 112; ++i) { spp_PutBit(d, i, spp_Bit(in, order[i])); }
    UINT32 a[1] = {};
    // Class 1a is bits 73 to 94 of d, moved to bit 0 because the parity is taken from the start of
    // a buffer.
    spp_CopyBits(a, 0, d, kClass1 - kClassA, kClassA);
    spp_CopyBits(u, 0, d, 0, kClass1);
    PutParity(u, kClass1, Parity(SPP_CS_TCH_HS, a, kClassA), 3, true);
    spp_Convolve(SPP_CS_TCH_HS, u, c, 0);
    spp_CopyBits(c, 211, d, kClass1, 17);
}

// Circuit data: the user's bits and the tail through the type's code, no check.
void EncodeData(UINT8 type, const UINT32* in, UINT32* c)
{
    UINT32 u[10] = {};
    if (type == SPP_CS_TCH_H24) {
        spp_Convolve(type, in, c, 0);
        // The second 72 bits are moved to the start of u for the coder, and their 228 coded bits
        // follow those of the first half.
        spp_CopyBits(u, 0, in, 72, 72);
        spp_Convolve(type, u, c, 228);
        return;
    }
    if (type == SPP_CS_TCH_F48) {
        // u starts zeroed, so the positions between the groups enter the coder as zeros;
        // DecodeData skips them.
        for (UINT32 g = 0; g < 8; ++g) { spp_CopyBits(u, g * SPP_F48_STRIDE, in, g * SPP_F48_GROUP, SPP_F48_GROUP); }
    } else {
        spp_CopyBits(u, 0, in, 0, SPP_DATA_BITS[type - SPP_CS_TCH_H24]);
    }
    spp_Convolve(type, u, c, 0);
}

void EncodeAmr(UINT8 type, const UINT32* in, UINT8 inband, UINT32* c)
{
    const SPP_AMR_LAYOUT_T layout = spp_AmrLayout(type);
    const SPP_CS_SRC_PARAM_T& src = *layout.src;
    const UINT32 total = layout.total;
    const UINT16* order = layout.order;
    UINT32 d[8] = {}, parity[1] = {}, u[9] = {};
    for (UINT32 i = 0; i < total; ++i) { spp_PutBit(d, i, spp_Bit(in, order[i])); }
    PutParity(parity, 0, Parity(type, d, src.classA), src.parity, true);
    spal_CapConvSrc(src.classA, src.parity, src.protectedBits, d, parity, u);
    const UINT32 inbandBits = layout.inbandBits;
    // This assignment overwrites the whole first word, so it must come before the coded bits are
    // copied in behind the in-band bits.
    c[0] = layout.half ? g_sppIcAhsSpeech[inband & 3u] : g_sppIcAfsSpeech[inband & 3u];
    spp_Convolve(type, u, c, inbandBits);
    // Half rate 7.95 gives 4 + 188 + 36 = 228 bits; at full rate protectedBits equals total, so
    // nothing is copied here.
    spp_CopyBits(c, inbandBits + g_sppCsConvParam[type].codedBits, d, src.protectedBits, total - src.protectedBits);
}

}  // namespace

// Codes into a scratch buffer first, since at need not be a multiple of 32 (4, 8 and 228 occur),
// then copies just codedBits into c. The code comes from the table DecodeConv uses, which keeps
// both directions matched.
void spp_Convolve(UINT8 type, const UINT32* u, UINT32* c, UINT32 at)
{
    UINT32 coded[16] = {};
    spal_CapConvoluate(&g_sppVitacDecParam[type], u, g_sppCsConvParam[type].inBits, coded);
    spp_CopyBits(c, at, coded, 0, g_sppCsConvParam[type].codedBits);
}

void spp_CodeSidMessage(UINT8 type, const UINT32* in, UINT32* coded)
{
    constexpr UINT32 kMessage = 35;
    UINT32 u[2] = {};
    spp_CopyBits(u, 0, in, 0, kMessage);
    PutParity(u, kMessage, Parity(type, in, kMessage), 14, true);
    spp_Convolve(type, u, coded, 0);
}

extern "C" BOOL spp_EncodeBlock(const UINT32* in, UINT16 mode, UINT8 kind, UINT8 codecMode, UINT8 inband,
                                UINT8 itlvKind, UINT8 blockOffset, UINT32* itlvBuffer)
{
    const UINT8 type = spp_GetChannelType(mode, kind, codecMode);
    // Silence types leave here because spp_EncodeAmrSilence is handed the transmit buffer itself;
    // the shared interleaving below is not run for them.
    if (spp_IsAmrSilence(type)) {
        spp_EncodeAmrSilence(type, in, inband, blockOffset, itlvBuffer);
        return TRUE;
    }
    UINT32 c[15] = {};
    UINT16 bits = 456;
    switch (type) {
    case SPP_CS_CS1: {
        UINT32 u[8] = {};
        spp_CopyBits(u, 0, in, 0, 184);
        PutParity(u, 184, Parity(type, in, 184), 40, true);
        spp_Convolve(type, u, c, 0);
        break;
    }
    case SPP_CS_CS2:
    case SPP_CS_CS3:
    case SPP_CS_CS4:
        EncodePacket(type, in, c);
        break;
    case SPP_CS_TCH_FS:
    case SPP_CS_TCH_EFS:
        EncodeFullRateSpeech(type, in, c);
        break;
    case SPP_CS_TCH_HS:
        EncodeHalfRateSpeech(in, c);
        bits = 228;
        break;
    default:
        if (spp_IsCircuitData(type)) {
            EncodeData(type, in, c);
            break;
        }
        if (spp_IsAmrSpeech(type)) {
            EncodeAmr(type, in, inband, c);
            bits = spp_AmrLayout(type).half ? 228 : 456;
            break;
        }
        // The transmit buffer has not been touched at this point, so a caller that gets FALSE must
        // not send it as a new block.
        return FALSE;   // no encoding path for this type
    }
    spal_ItlvItlv(itlvKind, blockOffset, bits, c, itlvBuffer);
    return TRUE;
}

extern "C" void spp_DeinterleaveBlock(const UINT8* buffer, UINT8 kind, UINT8 offset, UINT8* out)
{
    spal_ItlvDitlv(kind, offset, kind == SPP_ITLV_TCH_H ? 228 : 456, buffer, out);
    spal_ItlvIntClear();
}
