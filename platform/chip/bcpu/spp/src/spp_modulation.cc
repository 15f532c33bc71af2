// The transmit FIFO: per slot a descriptor word and the burst's bits, 30 per word (3 per
// symbol for 8-PSK), padded with ones over the guard period or the postamble.
#include "spal_ifc.h"
#include "spp_bits.h"
#include "spp_burst.h"

namespace {

constexpr UINT32 kFifoBits = 30;
constexpr UINT32 kMaxSlots = 4;

// The bitmap must be one run of at most 4 slots.
bool SlotRun(UINT8 bitmap, UINT32& first, UINT32& count)
{
    if (bitmap == 0) { return false; }
    first = static_cast<UINT32>(__builtin_ctz(bitmap));
    const UINT32 run = bitmap >> first;
    count = static_cast<UINT32>(__builtin_popcount(run));
    return count <= kMaxSlots && run == (1u << count) - 1u;
}

}  // namespace

extern "C" UINT16 spp_Modulation(const UINT32* const* bursts, UINT8 bitmap, BOOL accessBurst, BOOL psk8, UINT8 postamble,
                                 UINT8 guard, UINT32* fifo, UINT16 fifoWords)
{
    UINT32 first = 0, count = 0;
    if (!SlotRun(bitmap, first, count)) { return 0; }
    const UINT32 bitsPerSymbol = psk8 ? 3 : 1;
    const UINT32 burstBits = (accessBurst ? SPP_ABURST_BITS : SPP_NBURST_BITS) * bitsPerSymbol;
    UINT32 used = 0;
    for (UINT32 s = 0; s < count; ++s) {
        const bool last = s + 1 == count;
        const UINT32 length = burstBits + (last ? postamble : guard) * bitsPerSymbol;
        const UINT32 words = (length + kFifoBits - 1) / kFifoBits;
        if (used + 1 + words > fifoWords) { return 0; }
        fifo[used++] = (psk8 ? SPP_TX_DESC_PSK8 : 0u) | (last ? SPP_TX_DESC_LAST : 0u) | ((length - 1) & SPP_TX_DESC_LEN_MASK);
        for (UINT32 w = 0; w < words; ++w) {
            UINT32 word = 0;
            for (UINT32 b = 0; b < kFifoBits; ++b) {
                const UINT32 i = w * kFifoBits + b;
                const UINT32 bit = i < burstBits ? spp_Bit(bursts[s], i) : 1u;   // ones across the guard
                word |= bit << b;
            }
            fifo[used++] = word;
        }
    }
    spal_IfcTxFifoReset();
    spal_IfcTxModEnable();
    spal_IfcTxFifoSetup(fifo, static_cast<UINT16>(used));
    return static_cast<UINT16>(used);
}
