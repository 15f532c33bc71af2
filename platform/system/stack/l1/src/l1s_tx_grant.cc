// The uplink grant of a block period (TS 44.060 clause 8.1.1): the USF of a received timeslot
// that matches the TBF's (dynamic and extended dynamic allocation, with USF granularity), a
// fixed number of blocks, or the fixed allocation's bitmap. Computed relative to the base
// timeslot; the caller turns it into absolute timeslots.
#include <bit>

#include "l1_packet.h"

namespace {

// A USF match keeps its timeslot granted for three more block periods.
constexpr u8 kGranularityBlocks = 3;

u8 usfGrant(l1_TBFCtx_t& tbf, u8 tn, u8 s, u8 rxBitMap, const u8* usf)
{
    u8 grant = 0;
    u8 k = 0;   // USFs come one per received timeslot, in timeslot order
    for (u8 i = 0; i < 4 && tn + i < 8; ++i) {
        if ((rxBitMap & (1u << i)) == 0) { continue; }
        const u8 value = usf[k++];
        const bool match = (s & (1u << i)) != 0 && value == tbf.MacDyn.USF[tn + i] &&
                           (tbf.TxPdchCnt[i] == 0 || tbf.MacDyn.USFGranularity == 0);
        if (!match) { continue; }
        if (tbf.MacMode == L1_MAC_EXT_DYNAMIC) {
            grant = static_cast<u8>(s & ~((1u << i) - 1u));
            break;
        }
        grant = static_cast<u8>(grant | (1u << i));
    }
    return grant;
}

u8 fixedAllocation(l1_TBFCtx_t& tbf, u8 tn, u8* endOfPeriod)
{
    if (tbf.FixedAllocSuspended || tbf.MacFixed.AllocationBitmap == nullptr || tbf.MacFixed.AllocationLen == 0) {
        return 0;
    }
    u8& index = tbf.TxPdchCnt[0];
    const u8 byte = static_cast<u8>(tbf.MacFixed.AllocationBitmap[index] | tbf.FixedUpdt.TsOverRide);
    const u8 grant = static_cast<u8>(l1s_MsbToLsb(byte) >> tn);
    if (++index >= tbf.MacFixed.AllocationLen) {
        *endOfPeriod = static_cast<u8>(1 + tbf.FixedUpdt.Repeat);
        index = 0;
        tbf.FixedAllocSuspended = tbf.FixedUpdt.Repeat == 0;
        tbf.FixedUpdt.Repeat = 0;
        tbf.FixedUpdt.BlkIndex = 0;
    }
    return grant;
}

}  // namespace

// EndOfPeriod: 0, or 1 + Repeat when a fixed allocation's period ended with this block.
extern "C" u8 l1s_TxGrantOf(l1_TBFCtx_t* Tbf, u8 Tn, u8 RxBitMap, u8 RxHistory, const u8* Usf, u8* EndOfPeriod)
{
    l1_TBFCtx_t& tbf = *Tbf;
    *EndOfPeriod = 0;
    const u8 s = static_cast<u8>(tbf.TsAlloc[0] >> Tn);
    u8 grant = 0;
    if (s == 0) { return 0; }
    switch (tbf.MacMode) {
    case L1_MAC_DYNAMIC:
    case L1_MAC_EXT_DYNAMIC:
        if (RxHistory == 0x0F && RxBitMap != 0 && Usf != nullptr) { grant = usfGrant(tbf, Tn, s, RxBitMap, Usf); }
        if (grant != 0) { tbf.SendUsfInd = 1; }
        if (tbf.MacDyn.USFGranularity != 0) {
            const u8 last = tbf.TBFAlloc.LastTx >= Tn ? static_cast<u8>(tbf.TBFAlloc.LastTx - Tn) : 0;
            for (u8 i = 0; i <= last && i < 4; ++i) {
                if (grant & (1u << i)) {
                    tbf.TxPdchCnt[i] = kGranularityBlocks;
                } else if (tbf.TxPdchCnt[i] > 0) {
                    --tbf.TxPdchCnt[i];
                    grant = static_cast<u8>(grant | (1u << i));
                }
            }
        }
        break;
    case L1_MAC_FIXED_BLOCKS:
        if (tbf.TBFAlloc.NbTx != 0 && tbf.TBFAlloc.NbBlocks >= tbf.TBFAlloc.NbTx) {
            tbf.TBFAlloc.NbBlocks = static_cast<u16>(tbf.TBFAlloc.NbBlocks - tbf.TBFAlloc.NbTx);
            grant = s;
        }
        break;
    case L1_MAC_FIXED_ALLOC:
        grant = fixedAllocation(tbf, Tn, EndOfPeriod);
        break;
    default:
        break;
    }
    return static_cast<u8>((grant << Tn) & tbf.TsAlloc[0]);
}
