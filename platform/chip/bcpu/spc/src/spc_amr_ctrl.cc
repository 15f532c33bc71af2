// AMR link adaptation on the BCPU (TS 45.009): the codec mode request from the measured
// carrier-to-interference ratio, the transmit codec mode from the vocoder and the network's
// command, and the configuration changes a RATSCCH message orders, answered on the uplink and
// applied a fixed number of blocks later on both sides.
#include <algorithm>
#include <cstdint>

#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"
#include "spp_coding.h"

namespace {

constexpr UINT8 kNoRequest = 255;
constexpr UINT8 kMaxCodecs = 4;
// Blocks from a RATSCCH request (or its acknowledgement) to the change (TS 45.009 8.3).
constexpr UINT8 kActivationBlocks = 13;

// RATSCCH message types (bits 30-34) and the CMI_PHASE_REQ values of type 0.
enum : UINT8 { kTypePhaseOrNone = 0, kTypeThreshReq = 1, kTypeAmrConfigReq = 7 };
constexpr UINT32 kPhaseReq0 = 4, kPhaseReq1 = 5;
constexpr UINT8 kNoThreshold = 63, kNoHysteresis = 15;
constexpr UINT32 kNoThresholdBits = 0xFFFFF;   // bits 0-19 all ones

// A RATSCCH message is 35 bits: bits 0-31 in its first word, 32-34 in the second.
using Message = std::uint64_t;
UINT32 Field(Message message, UINT32 first, UINT32 bits)
{
    return static_cast<UINT32>(message >> first) & ((1u << bits) - 1u);
}


// THRESH_REQ: a 6-bit threshold and a 4-bit hysteresis per step between codecs.
void TakeThresholds(Message message, UINT8 n, SPC_MBOX_AMR_CFG_T& m)
{
    for (UINT8 i = 0; i + 1 < n; ++i) {
        m.threshold[i] = static_cast<UINT8>(Field(message, 10u * i, 6));
        m.hysteresis[i] = static_cast<UINT8>(Field(message, 10u * i + 6, 4));
    }
}

// AMR_CONFIG_REQ: the active set of the 8-bit bitmap, the start mode, and the thresholds of the
// new set; false, with the record untouched, when the bitmap names more than four codecs.
bool TakeConfig(Message message, SPC_MBOX_AMR_CFG_T& m)
{
    const UINT32 bitmap = Field(message, 20, 8);
    SPC_MBOX_AMR_CFG_T next = m;
    UINT8 n = 0;
    for (UINT8 mode = 0; mode < 8; ++mode) {
        if (((bitmap >> mode) & 1u) == 0) { continue; }
        if (n == kMaxCodecs) { return false; }
        next.activeCodecSet[n++] = mode;
    }
    if (n == 0) { return false; }
    next.nbActiveCodecSet = n;
    next.startModeIdx = static_cast<UINT8>(Field(message, 28, 2));
    if (Field(message, 0, 20) == kNoThresholdBits) {
        for (UINT8 i = 0; i < 3; ++i) {
            next.threshold[i] = kNoThreshold;
            next.hysteresis[i] = kNoHysteresis;
        }
    } else if (n == kMaxCodecs) {
        // One hysteresis, coded in 2 bits of 1 dB, for all three steps.
        const UINT8 hysteresis = static_cast<UINT8>(2 * Field(message, 18, 2));
        for (UINT8 i = 0; i < 3; ++i) {
            next.threshold[i] = static_cast<UINT8>(Field(message, 6u * i, 6));
            next.hysteresis[i] = hysteresis;
        }
    } else {
        TakeThresholds(message, 3, next);
    }
    m = next;
    return true;
}

// The mailbox record's codec set into a configuration; the number of codecs kept.
UINT8 TakeCodecSet(const SPC_MBOX_AMR_CFG_T& m, SPP_AMR_CFG_T& cfg)
{
    const UINT8 n = std::clamp<UINT8>(m.nbActiveCodecSet, 1, kMaxCodecs);
    cfg.version = m.version;
    cfg.startModeIdx = m.startModeIdx;
    cfg.nbActiveCodecSet = n;
    for (UINT8 i = 0; i < n; ++i) { cfg.activeCodecSet[i] = m.activeCodecSet[i]; }
    return n;
}

void TakeSteps(const SPC_MBOX_AMR_CFG_T& m, SPP_AMR_CFG_T& cfg)
{
    for (UINT8 i = 0; i < 3; ++i) {
        cfg.threshold[i] = m.threshold[i];
        cfg.hysteresis[i] = m.hysteresis[i];
    }
}

// An activation counter, started at 1, counts blocks; true (and stopped) at the 13th.
bool ActivationDue(UINT8& counter)
{
    if (counter == 0) { return false; }
    if (counter < kActivationBlocks) {
        ++counter;
        return false;
    }
    counter = 0;
    return true;
}

}  // namespace

extern "C" INT32 spc_AmrCodecIndex(const SPP_AMR_CFG_T* cfg, UINT8 mode)
{
    for (UINT8 i = 0; i < cfg->nbActiveCodecSet && i < kMaxCodecs; ++i) {
        if (cfg->activeCodecSet[i] == mode) { return i; }
    }
    return -1;
}

extern "C" UINT8 spc_AmrStartIndex(UINT8 startModeIdx, UINT8 nbCodecs)
{
    const UINT8 n = std::clamp<UINT8>(nbCodecs, 1, kMaxCodecs);
    if (startModeIdx != kNoRequest) { return std::min<UINT8>(startModeIdx, n - 1); }
    // Without a start mode: the second codec of a four-codec set, else the first (TS 45.009's
    // implicit rule).
    return n == kMaxCodecs ? 1 : 0;
}

extern "C" void spc_UpdateCMR(INT16 ciEstimate)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const SPP_AMR_CFG_T& cfg = c.AMR_Cfg_Rx;
    const UINT8 n = std::clamp<UINT8>(cfg.nbActiveCodecSet, 1, kMaxCodecs);
    const INT32 ci = 3 * INT32{ciEstimate} / 2;
    UINT8 h = std::min<UINT8>(c.CodecModeRequest, n - 1);
    if (h > 0 && ci < cfg.threshold[h - 1]) {
        --h;
    } else if (h + 1 < n && ci > cfg.threshold[h] + cfg.hysteresis[h]) {
        ++h;
    }
    c.CodecModeRequest = h;
}

extern "C" UINT8 spc_RetrieveCodecMode(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT8 mode = spc_MboxToSppSpeechMode(g_mailbox.pal2spc.speechEncOut.encMode);
    if (mode <= 7 && spc_AmrCodecIndex(&c.AMR_Cfg_Tx, mode) >= 0) { c.TxCodecMode = mode; }
    return c.TxCodecMode;
}

extern "C" void spc_AmrFollowCommand(UINT8 commanded)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const int from = spc_AmrCodecIndex(&c.AMR_Cfg_Tx, c.TxCodecMode);
    const int to = spc_AmrCodecIndex(&c.AMR_Cfg_Tx, commanded);
    if (from < 0 || to < 0 || from == to) { return; }
    // One position of the set per block, whatever the distance.
    c.TxCodecMode = c.AMR_Cfg_Tx.activeCodecSet[from + (to > from ? 1 : -1)];
}

extern "C" UINT8 spc_AmrRatscchReceived(BOOL good, const UINT32* block)
{
    const Message message = block[0] | Message{block[1] & 7u} << 32;
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (c.RATSCCH_REQ != kNoRequest) { return SPC_RATSCCH_NO_ANSWER; }   // one change at a time
    UINT8 answer = SPC_RATSCCH_ACK;
    SPC_MBOX_AMR_CFG_T& m = g_mailbox.pal2spc.statWin.dedicated.AMRCfg;
    const UINT8 type = static_cast<UINT8>(Field(message, 30, 5));
    const UINT32 value = Field(message, 0, 30);
    if (!good) {
        answer = SPC_RATSCCH_ERROR;
    } else if (type == kTypePhaseOrNone && (value == kPhaseReq0 || value == kPhaseReq1)) {
        m.CMIPhase = static_cast<UINT8>(value & 1u);
        c.RATSCCH_REQ = 0;
    } else if (type == kTypePhaseOrNone && value >= 1 && value <= 3) {
        answer = SPC_RATSCCH_NO_ANSWER;
    } else if (type == kTypeThreshReq) {
        TakeThresholds(message, std::clamp<UINT8>(c.AMR_Cfg_Rx.nbActiveCodecSet, 1, kMaxCodecs), m);
        c.RATSCCH_REQ = kTypeThreshReq;
    } else if (type == kTypeAmrConfigReq && TakeConfig(message, m)) {
        c.RATSCCH_REQ = kTypeAmrConfigReq;
    } else {
        answer = SPC_RATSCCH_UNKNOWN;
    }
    if (answer == SPC_RATSCCH_ACK) { c.REQ_Activation = 1; }
    if (answer != SPC_RATSCCH_NO_ANSWER) { c.ratscch_to_encode = answer; }
    return answer;
}

extern "C" void spc_AmrRatscch(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (!ActivationDue(c.REQ_Activation)) { return; }
    const SPC_MBOX_AMR_CFG_T& m = g_mailbox.pal2spc.statWin.dedicated.AMRCfg;
    SPP_AMR_CFG_T& rx = c.AMR_Cfg_Rx;
    switch (c.RATSCCH_REQ) {
    case 0:
        rx.phase = m.CMIPhase;
        break;
    case kTypeAmrConfigReq: {
        c.CodecModeRequest = spc_AmrStartIndex(m.startModeIdx, TakeCodecSet(m, rx));
        TakeSteps(m, rx);
        break;
    }
    case kTypeThreshReq:
        TakeSteps(m, rx);
        break;
    default:
        break;
    }
    c.RATSCCH_REQ = kNoRequest;
}

extern "C" void spc_AmrRatscchSent(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (c.ratscch_to_encode != kNoRequest) { return; }   // 255 here: the acknowledgement went out
    c.ratscch_to_encode = SPC_RATSCCH_NO_ANSWER;
    if (c.RATSCCH_REQ == kTypeAmrConfigReq) { c.ACK_Activation = 1; }
}

extern "C" void spc_AmrTxActivation(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (!ActivationDue(c.ACK_Activation)) { return; }
    const SPC_MBOX_AMR_CFG_T& m = g_mailbox.pal2spc.statWin.dedicated.AMRCfg;
    SPP_AMR_CFG_T& tx = c.AMR_Cfg_Tx;
    const UINT8 n = TakeCodecSet(m, tx);
    TakeSteps(m, tx);
    c.TxCodecMode = tx.activeCodecSet[spc_AmrStartIndex(m.startModeIdx, n)];
}

// Frames (by FN mod 26 of their last burst) whose in-band data is the one phase 0 gives the
// codec mode command; the others carry the indication (TS 45.009 3.2, 3.3).
namespace {
constexpr UINT8 kAfsCommandFrames[] = {3, 11, 20};
constexpr UINT8 kAhsCommandFrames[] = {2, 3, 10, 11, 19, 20};
constexpr UINT8 kLoopModeI = 11;

template <std::size_t N>
bool Among(const UINT8 (&frames)[N], UINT8 t2)
{
    for (UINT8 f : frames) {
        if (f == t2) { return true; }
    }
    return false;
}
}  // namespace

namespace {
// The codec of the receive set an in-band identifier designates.
UINT8 DesignatedMode(UINT8 id)
{
    const SPP_AMR_CFG_T& rx = g_spcCtxStruct.AMR_Cfg_Rx;
    const UINT8 n = std::clamp<UINT8>(rx.nbActiveCodecSet, 1, kMaxCodecs);
    return rx.activeCodecSet[std::min<UINT8>(id, n - 1)];
}
}  // namespace

extern "C" BOOL spc_AmrCarriesCmi(BOOL half, UINT8 t2)
{
    const bool command = half ? Among(kAhsCommandFrames, t2) : Among(kAfsCommandFrames, t2);
    return (command == (g_spcCtxStruct.AMR_Cfg_Rx.phase != 0)) ? TRUE : FALSE;
}

extern "C" void spc_AmrStoreInband(UINT8 id, BOOL cmi)
{
    if (id == SPP_AMR_IC_UNKNOWN) { return; }
    if (cmi) {
        g_spcCtxStruct.RxCodecMode = DesignatedMode(id);
    } else {
        spc_AmrFollowCommand(DesignatedMode(id));
    }
}

extern "C" SPC_AMR_INBAND_T spc_AmrReadInband(const UINT8* softBits, BOOL half, UINT8 t2)
{
    const SPC_CONTEXT_T& c = g_spcCtxStruct;
    SPC_AMR_INBAND_T ib {};
    ib.cmi = spc_AmrCarriesCmi(half, t2) ? 1 : 0;
    ib.id = spp_GetAmrIc(half ? SPP_AMR_IC_AHS_SPEECH : SPP_AMR_IC_AFS_SPEECH, softBits);
    ib.mode = ib.id == SPP_AMR_IC_UNKNOWN ? (ib.cmi ? c.RxCodecMode : c.TxCodecMode) : DesignatedMode(ib.id);
    return ib;
}

extern "C" void spc_AmrTakeInband(const SPC_AMR_INBAND_T* ib, const UINT8* softBits, BOOL half, BOOL badCrc)
{
    if (ib->id == SPP_AMR_IC_UNKNOWN) { return; }
    // A frame's in-band data is trusted when its codeword came through nearly clean, and, when
    // the speech failed its check, with a strong correlation; the test loop I asks less.
    const bool loopI = g_mailbox.pal2spc.statWin.loopMode == kLoopModeI;
    UINT8 errors = 0;
    const UINT8 metric = spp_GetAmrMetric(half ? SPP_AMR_IC_AHS_SPEECH : SPP_AMR_IC_AFS_SPEECH, ib->id, softBits, &errors);
    if (errors > (loopI ? 2 : 1)) { return; }
    if (badCrc && metric <= (loopI ? 32 : 48)) { return; }
    spc_AmrStoreInband(ib->id, ib->cmi);
}
