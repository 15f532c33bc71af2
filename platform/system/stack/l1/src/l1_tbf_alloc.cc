// The timeslot allocation of a TBF configuration, checked against the limits of multislot class
// 12 (TS 45.002 annex B), the block-boundary distances of the 52-multiframe and the merge of the
// uplink power parameters.
#include <bit>

#include "l1_packet.h"
#include "l1_packet_internal.h"
#include "l1_trace.h"
#include "sxr_tls.h"
#include "sxs_io.h"

using l1packet::SpanOf;

namespace {

constexpr u8 kMaxRx = 4;
constexpr u8 kMaxTx = 4;
constexpr u8 kMaxSum = 5;
constexpr u8 kMaxSpan = 4;
constexpr u8 kKeep = 255;

// Receiving on timeslot s takes half-slot positions s + 7 and s + 8 of the uplink's time base,
// sending on t positions t + 10 and t + 11: the uplink frame runs three timeslots behind.
u32 rxPositions(u8 rx)
{
    u32 p = 0;
    for (u8 s = 0; s < 8; ++s) {
        if (rx & (1u << s)) { p |= 3u << (s + 7); }
    }
    return p;
}

u32 txPositions(u8 tx)
{
    u32 p = 0;
    for (u8 t = 0; t < 8; ++t) {
        if (tx & (1u << t)) { p |= 3u << (t + 10); }
    }
    return p;
}

}  // namespace

extern "C" const u8 l1s_PdchDist[13] = {0, 3, 2, 1, 0, 3, 2, 1, 0, 4, 3, 2, 1};

extern "C" u8 l1s_MsbToLsb(u8 Bitmap) { return sxr_MsbToLsb[Bitmap]; }

extern "C" u8 l1s_Allocation(const l1_TBFCfgReq_t* Req, l1_TBFAlloc_t* Alloc)
{
    const l1_CmnAssgt_t& a = Req->CmnAssgt;
    const u8 ul = l1s_MsbToLsb(a.TsAlloc[0]);
    const u8 dl = l1s_MsbToLsb(a.TsAlloc[1]);
    if (a.MacMode == L1_MAC_FIXED_BLOCKS) { Alloc->NbBlocks = 1; }
    Alloc->RxAlloc = dl;
    Alloc->TxAlloc = ul;
    if (a.MacMode == L1_MAC_FIXED_ALLOC) {
        Alloc->UlRxAlloc = ul != 0 && Req->MacFixed.DlCtrlTs < 8 ? static_cast<u8>(1u << Req->MacFixed.DlCtrlTs) : 0;
    } else if (a.MacMode == L1_MAC_EXT_DYNAMIC) {
        Alloc->UlRxAlloc = static_cast<u8>(ul & -ul);   // the lowest uplink timeslot's USF only
    } else {
        Alloc->UlRxAlloc = ul;
    }
    const u8 rx = static_cast<u8>(Alloc->RxAlloc | Alloc->UlRxAlloc);
    const l1packet::TsSpan r = SpanOf(rx);
    const l1packet::TsSpan t = SpanOf(ul);
    const u8 nbRx = static_cast<u8>(std::popcount(rx));
    const u8 nbTx = static_cast<u8>(std::popcount(ul));
    const bool ok = nbRx <= kMaxRx && nbTx <= kMaxTx && nbRx + nbTx <= kMaxSum &&
                    (nbRx == 0 || r.last - r.first < kMaxSpan) && (nbTx == 0 || t.last - t.first < kMaxSpan) &&
                    (rxPositions(rx) & txPositions(ul)) == 0;
    if (!ok) {
        sxs_fprintf(L1_ERR_TRC, "L1: TBF allocation refused: downlink 0x%x uplink 0x%x read 0x%x", dl, ul,
                    Alloc->UlRxAlloc);
        return 0;
    }
    Alloc->NbRx = nbRx;
    Alloc->NbTx = nbTx;
    Alloc->NbRxTx = static_cast<u8>(nbRx + nbTx);
    Alloc->FirstRx = r.first;
    Alloc->LastRx = r.last;
    Alloc->FirstTx = t.first;
    Alloc->LastTx = t.last;
    return 1;
}

extern "C" void l1s_PacketPwrCtrlCfg(const l1_PwrCtrl_t* New, const l1_PwrCtrl_t* Old, l1_PwrCtrl_t* Out)
{
    l1_PwrCtrl_t merged = *New;
    if (merged.Alpha == kKeep && Old != nullptr) { merged.Alpha = Old->Alpha; }
    for (u8 i = 0; i < 8; ++i) {
        if (merged.Gamma[i] == kKeep && Old != nullptr) { merged.Gamma[i] = Old->Gamma[i]; }
    }
    *Out = merged;
}
