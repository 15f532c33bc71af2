// GMM messages whose transmission RLU reports (RLU_SYNCH_IND): the last one is kept until its
// report, and sent again when RLU deleted it before it went, so that a lost ATTACH COMPLETE,
// ROUTING AREA UPDATE COMPLETE or power-off detach is not taken as delivered.
#include <cstring>

#include "cod_mm_ul_msgs.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmp_proc.h"

static_assert(MMP_SYNCH_MSG_MAX == COD_MM_UL_MAX_OCTETS, "room for any GMM uplink message");

namespace {

// A message RLU keeps deleting (the uplink never comes up) is left to its procedure's timer
// after this many repetitions.
constexpr u8 kMaxRepeats = 4;

bool Repeat()
{
    mmp_Ctxt_t& p = MmpCtx();
    const u8 kind = p.SynchRef & MMP_SYNCH_KIND_MASK;
    if (p.SynchLen == 0 || p.SynchRepeats >= kMaxRepeats) { return false; }
    // A switch-off with no time left ends its detach locally instead.
    if (kind == MMP_SYNCH_DETACH_POWER_OFF && mm_SwitchOffOver()) { return false; }
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return false; }
    const u8 repeats = static_cast<u8>(p.SynchRepeats + 1);
    std::memcpy(out, p.SynchMsg, p.SynchLen);
    if (!mmp_CheckEncode(p.SynchLen * 8, p.SynchAction, kind)) { return false; }
    p.SynchRepeats = repeats;
    return true;
}

}  // namespace

rlu_SynchInd_t mmp_SynchReport(void) { return mmp_In<rlu_SynchInd_t>({0, RLU_SYNCH_SENT}, 1); }

extern "C" void mmp_KeepSynchMsg(const u8* L3, u8 Len, u8 Action)
{
    mmp_Ctxt_t& p = MmpCtx();
    p.SynchLen = Len <= sizeof p.SynchMsg ? Len : 0;
    if (p.SynchLen != 0) { std::memcpy(p.SynchMsg, L3, Len); }
    p.SynchAction = Action;
    p.SynchRepeats = 0;
}

extern "C" void mmp_RluSynchInd(void)
{
    mmp_Ctxt_t& p = MmpCtx();
    const rlu_SynchInd_t ind = mmp_SynchReport();
    if (ind.Outcome != RLU_SYNCH_DELETED || ind.Ref != p.SynchRef || (p.SynchRef & MMP_SYNCH_KIND_MASK) == 0 ||
        (mmp_Fsm[pMMCtx->SimId].CurState & FSM_STATE_MASK) == MMP_NULL) {
        return;
    }
    const u8 type = p.SynchLen > 1 ? p.SynchMsg[1] : 0;
    if (!Repeat()) {
        sxs_fprintf(MM_TRC_MMP, "MM: GMM 0x%02x deleted before it went, not sent again", type);
        return;
    }
    sxs_fprintf(MM_TRC_MMP, "MM: GMM 0x%02x deleted before it went, sent again", type);
    pMMCtx->IEvtDsc = nullptr;   // the repetition's report settles it
}
