// Reading AMR in-band data (TS 45.003 3.9.4, 3.10.4): the soft bits of a codeword correlated
// with the four codewords of its kind. Soft bits carry the hard decision in bit 7 (1 = bit 1) and
// the confidence in bits 0-6.
#include "spp_coding.h"
#include "spp_tables.h"

namespace {

struct Codebook {
    UINT32 bits;    // codeword length
    UINT32 shift;   // metric scaling: the codeword's confidence sum brought to a common range
};

Codebook CodebookOf(UINT8 kind)
{
    switch (kind) {
    case SPP_AMR_IC_AFS_SPEECH: return {8, 3};
    case SPP_AMR_IC_AHS_SPEECH: return {4, 2};
    default: return {16, 4};   // SID and RATSCCH frames
    }
}

UINT32 Codeword(UINT8 kind, UINT8 id)
{
    switch (kind) {
    case SPP_AMR_IC_AFS_SPEECH: return g_sppIcAfsSpeech[id];
    case SPP_AMR_IC_AHS_SPEECH: return g_sppIcAhsSpeech[id];
    default: return g_sppIcSidRatscch[id];
    }
}

// Confidence of the bits that agree with the codeword minus that of those that do not; the
// hard bits that differ counted in `errors`.
INT32 Correlate(UINT8 kind, UINT8 id, const UINT8* softBits, UINT32* errors)
{
    const Codebook book = CodebookOf(kind);
    const UINT32 word = Codeword(kind, id);
    INT32 sum = 0;
    UINT32 differing = 0;
    for (UINT32 i = 0; i < book.bits; ++i) {
        const INT32 confidence = softBits[i] & 0x7F;
        const bool agrees = ((softBits[i] >> 7) & 1u) == ((word >> i) & 1u);
        sum += agrees ? confidence : -confidence;
        differing += agrees ? 0 : 1;
    }
    if (errors != nullptr) { *errors = differing; }
    return sum;
}

}  // namespace

extern "C" UINT8 spp_GetAmrIc(UINT8 kind, const UINT8* softBits)
{
    const Codebook book = CodebookOf(kind);
    INT32 total = 0;
    for (UINT32 i = 0; i < book.bits; ++i) { total += softBits[i] & 0x7F; }
    UINT8 best = 0;
    INT32 bestSum = Correlate(kind, 0, softBits, nullptr);
    for (UINT8 id = 1; id < SPP_AMR_IC_QTY; ++id) {
        const INT32 sum = Correlate(kind, id, softBits, nullptr);
        if (sum > bestSum) {
            bestSum = sum;
            best = id;
        }
    }
    // Only a codeword that gathers more than 7/8 of all the confidence is trusted.
    return 16 * bestSum > 14 * total ? best : SPP_AMR_IC_UNKNOWN;
}

extern "C" UINT8 spp_GetAmrMetric(UINT8 kind, UINT8 id, const UINT8* softBits, UINT8* errors)
{
    const Codebook book = CodebookOf(kind);
    if (id >= SPP_AMR_IC_QTY) {
        *errors = static_cast<UINT8>(book.bits);
        return 0;
    }
    UINT32 differing = 0;
    const INT32 sum = Correlate(kind, id, softBits, &differing);
    *errors = static_cast<UINT8>(differing);
    return static_cast<UINT8>(sum > 0 ? sum >> book.shift : 0);
}
