// The receive side of the traffic test loops (TS 44.014): the decoded frame goes into the loop
// buffer that the transmitter sends instead of the encoder's frame, or zeros where the loop
// signals an erased frame; loop I sends its fixed pattern. Loop C works burst by burst: the hard
// decisions of each received traffic burst go out in the next uplink burst that no FACCH steals.
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spp_coding.h"

namespace {

enum : UINT8 { kLoopA = 1, kLoopB = 2, kLoopD = 4, kLoopE = 5, kLoopF = 6, kLoopI = 11 };
constexpr UINT32 kLoopIPattern = 0x55555555u;

constexpr UINT32 kBurstDataBits = 114;
UINT32 g_spcLoopCBurst[SPC_ITLV_TX_POS_WORDS];

// Whether the loop sends the frame back, or zeros that signal its erasure.
bool Looped(UINT8 loop, const SPC_MBOX_SPEECH_DEC_IN_T& d)
{
    switch (loop) {
    case kLoopA: return d.bfi == 0;
    case kLoopB: return true;
    case kLoopD: return d.bfi == 0 && d.ufi == 0;
    case kLoopE: return d.bfi == 0 && d.sid == SPP_SID_VALID;   // good SID frames only
    case kLoopF: return d.sid == SPP_SID_VALID;                 // valid SID frames, good or not
    default: return false;
    }
}

}  // namespace

extern "C" void spc_CheckLoopMode(const UINT32* frame)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT8 loop = g_mailbox.pal2spc.statWin.loopMode;
    c.loopC_buffer = reinterpret_cast<UINT8*>(g_spcLoopBuffer);
    if (loop == kLoopI) {
        for (UINT32& w : g_spcLoopBuffer) { w = kLoopIPattern; }
        return;
    }
    if (loop != kLoopA && loop != kLoopB && loop != kLoopD && loop != kLoopE && loop != kLoopF) { return; }
    const bool looped = frame != nullptr && Looped(loop, c.speechDecIn);
    for (UINT32 w = 0; w < SPC_BLOCK_WORDS; ++w) { g_spcLoopBuffer[w] = looped ? frame[w] : 0; }
}

extern "C" void spc_LoopCKeep(const UINT8* softBits)
{
    if (g_mailbox.pal2spc.statWin.loopMode != SPC_LOOP_C) { return; }
    for (UINT32& w : g_spcLoopCBurst) { w = 0; }
    for (UINT32 i = 0; i < kBurstDataBits; ++i) { g_spcLoopCBurst[i / 32] |= static_cast<UINT32>(softBits[i] >> 7) << (i % 32); }
}

extern "C" const UINT32* spc_LoopCBurst(const UINT32* data, UINT8 flags)
{
    return g_mailbox.pal2spc.statWin.loopMode == SPC_LOOP_C && flags == 0 ? g_spcLoopCBurst : data;
}
