// The AMR configuration the main processor gives in the mailbox, taken at a frame start: the
// receive and transmit configurations and the codec modes both directions start on.
#include <algorithm>

#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"

namespace {
constexpr UINT8 kMaxCodecs = 4;
}  // namespace

extern "C" void spc_UpdateAmrCfg(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    auto& dedicated = g_mailbox.pal2spc.statWin.dedicated;
    const SPC_MBOX_AMR_CFG_T& m = dedicated.AMRCfg;
    SPP_AMR_CFG_T& rx = c.AMR_Cfg_Rx;
    const UINT8 n = std::clamp<UINT8>(m.nbActiveCodecSet, 1, kMaxCodecs);
    rx.version = m.version;
    rx.noiseSuppression = m.noiseSuppression;
    rx.startModeIdx = m.startModeIdx;
    rx.nbActiveCodecSet = n;
    rx.phase = m.CMIPhase;
    for (UINT8 i = 0; i < n; ++i) { rx.activeCodecSet[i] = m.activeCodecSet[i]; }
    for (UINT8 i = 0; i + 1 < n; ++i) {
        rx.threshold[i] = m.threshold[i];
        rx.hysteresis[i] = m.hysteresis[i];
    }
    const UINT8 index = spc_AmrStartIndex(m.startModeIdx, n);
    c.CodecModeRequest = index;
    c.RxCodecMode = c.TxCodecMode = rx.activeCodecSet[index];
    dedicated.changedAMRCfg = 0;
    c.AMR_Cfg_Tx = rx;
    c.RATSCCH_REQ = 255;
    c.ratscch_to_encode = 0;
    c.ACK_Activation = 0;
    c.REQ_Activation = 0;
}
