// Normal and access bursts (TS 45.002 5.2.3, 5.2.7) and the access burst's coding (TS 45.003 4.6).
#include "spal_cap.h"
#include "spp_bits.h"
#include "spp_burst.h"
#include "spp_tables.h"
#include "spp_training.h"

// Training sequences, first transmitted bit in bit 0 (TS 45.002 5.2.3, TSC 0-7).
extern "C" const UINT32 g_sppGsmTscNburst[8] = {kSppTscNburst[0], kSppTscNburst[1], kSppTscNburst[2], kSppTscNburst[3],
                                               kSppTscNburst[4], kSppTscNburst[5], kSppTscNburst[6], kSppTscNburst[7]};
// Synchronisation sequences of the access burst: TS0 (GSM), TS1 and TS2 (EGPRS).
extern "C" const UINT64 g_sppGsmTscAburst = 0x03C5599FED2ull;
extern "C" const UINT64 g_sppGsmTscAburst_1 = 0x164F4611F2Aull;
extern "C" const UINT64 g_sppGsmTscAburst_2 = 0x03BB06AE4F7ull;

namespace {

constexpr UINT32 kExtendedTail = 92;   // 0,0,1,1,1,0,1,0

void PutBits64(UINT32* out, UINT32 at, UINT64 bits, UINT32 n)
{
    for (UINT32 i = 0; i < n; ++i) { spp_PutBit(out, at + i, static_cast<UINT32>(bits >> i) & 1u); }
}

}  // namespace

extern "C" void spp_BuildNBurst(const UINT32* data, UINT8 tsc, UINT8 stealingFlags, UINT32* out)
{
    for (UINT32 i = 0; i < 5; ++i) { out[i] = 0; }   // tail bits and the unused end are 0
    spp_CopyBits(out, 3, data, 0, 57);
    spp_PutBit(out, 60, stealingFlags & 1u);
    PutBits64(out, 61, g_sppGsmTscNburst[tsc & 7u], 26);
    spp_PutBit(out, 87, (stealingFlags >> 1) & 1u);
    spp_CopyBits(out, 88, data, 57, 57);
}

extern "C" BOOL spp_EncodeABurst(UINT16 data, UINT8 bsic, UINT8 size, UINT8 index, UINT32* out)
{
    if ((size != 8 && size != 11) || index > 2) { return FALSE; }
    const UINT8 type = size == 8 ? SPP_CS_RACH8 : SPP_CS_RACH11;
    UINT32 u[1] = {UINT32{data} & ((1u << size) - 1u)};
    // The parity is sent inverted (the code's remainder is all ones) and carries the BSIC:
    // parity bit k XOR BSIC bit 5 - k.
    const UINT64 parity = spal_CapEncodeCrc(&g_sppCsCrcParam[type], u, size);
    for (UINT32 k = 0; k < 6; ++k) {
        const UINT32 p = (static_cast<UINT32>(parity >> (5 - k)) & 1u) ^ 1u;
        spp_PutBit(u, size + k, p ^ ((bsic >> (5 - k)) & 1u));
    }
    UINT32 coded[2] = {};
    spal_CapConvoluate(&g_sppVitacDecParam[type], u, g_sppCsConvParam[type].inBits, coded);
    const UINT64 sync[3] = {g_sppGsmTscAburst, g_sppGsmTscAburst_1, g_sppGsmTscAburst_2};
    out[0] = kExtendedTail;
    out[1] = 0;
    out[2] = 0xFFFFFFFFu;   // the 3 tail bits are cleared below; ones after the burst
    PutBits64(out, 8, sync[index], 41);
    spp_CopyBits(out, 49, coded, 0, 36);
    for (UINT32 i = 85; i < 88; ++i) { spp_PutBit(out, i, 0); }
    return TRUE;
}
