// The channel-quality report of a TBF (L1_CHN_QUALITY_REQ): RXQUAL, the signal variance, RXLEV
// and the interference level of each timeslot, from the sums the packet jobs keep.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1.h"
#include "l1_packet.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

using namespace l1sync;

namespace {

constexpr u8 kUnknown = 255;
constexpr u8 kMaxSignVar = 63;

}  // namespace

extern "C" void l1a_ChnQualityReq(Msg_t* Msg)
{
    const u32 sim = reinterpret_cast<MsgHead_t*>(Msg)->SimId;
    void* block = Msg;
    _sxr_HFree(&block);
    l1_ChnQualityInd_t ind {};
    {
        CriticalSection cs;   // the frame jobs add to the sums
        l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[sim];
        ind.SignVar = m.NbBlVar == 0 ? 0 : static_cast<u8>(std::min<u32>(m.BlVarCumul / m.NbBlVar, kMaxSignVar));
        m.BlVarCumul = 0;
        m.NbBlVar = 0;
        ind.RxQual = l1s_RxQual(m.WrongBitCumul, m.TotalBit);
        m.WrongBitCumul = 0;
        m.TotalBit = 0;
        const s32 level = static_cast<s32>(m.C >> 15);
        ind.C = level > 109 ? 0 : level < 48 ? 63 : static_cast<u8>(110 - level);
        for (u8 i = 0; i < 8; ++i) {
            if (m.Intn[i] == 0 || m.Intn[i] < m.IntvF) {
                ind.GammaCh[i] = kUnknown;
                continue;
            }
            ind.GChBitMap = static_cast<u8>(ind.GChBitMap | (1u << i));
            const s32 g = (static_cast<s32>(m.Int[i] / 256) - level + 1) >> 1;   // rounding down
            ind.GammaCh[i] = static_cast<u8>(std::clamp<s32>(g, 0, 15));
        }
    }
    void* msg = NewMsg(L1_CHN_QUALITY_IND, sim, sizeof(ind));
    *MsgBody<l1_ChnQualityInd_t>(msg) = ind;
    // RR waits for it on its mailbox: it goes first.
    sxr_Send(msg, kRrMbx, SXR_QUEUE_FIRST);
}
