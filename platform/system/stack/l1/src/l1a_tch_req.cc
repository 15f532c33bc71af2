// The traffic channel's mode: what the physical layer is told for a channel type and mode (rate,
// sub-channel, speech codec or data rate, AMR set-up), L1_CHAN_MODE_MODIFY_REQ that changes it on
// a running TCH, and L1_SET_TEST_LOOP_REQ that closes or opens a test loop on it.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_dedicated.h"
#include "l1_trace.h"
#include "pal_mailbox.h"
#include "sxs_io.h"

namespace {

// Mode bits of the physical layer's traffic channel.
constexpr u8 kHalfRate = 0x01, kSubChannel1 = 0x02, kSpeech = 0x04, kData = 0x08, kEfr = 0x10, kAmr = 0x20;
constexpr u8 kModeData24 = 0x93, kModeData48 = 0x8B, kModeData96 = 0x83, kModeData144 = 0x8F;
constexpr u8 kAmrCodecs = 8;

struct DataRate {
    u8 mode;
    u8 flags;
    u8 blockSize;   // octets per block at full rate
};
constexpr DataRate kDataRates[] = {
    {kModeData144, 0xC0, 37}, {kModeData96, 0x80, 30}, {kModeData48, 0x40, 15}, {kModeData24, 0x00, 9}};

// L1_SET_TEST_LOOP_REQ's modes (loops A-F and I, speech decoder, speech encoder, acoustic test,
// open, TS 44.014) as the physical layer numbers its loops.
constexpr u8 kLoopOfMode[] = {1, 2, 3, 4, 5, 6, 11, 7, 8, 9, 10};

// The AMR set-up in force before a change, for a change that brings none.
pal_AMRCfg_t g_savedAmr;
bool g_savedAmrValid;

bool isSpeech(u8 mode) { return mode == L1_MODE_SPEECH_V1 || mode == L1_MODE_SPEECH_V2 || mode == L1_MODE_SPEECH_V3; }

pal_AMRCfg_t amrOf(const l1_AMRCfg_t& cfg)
{
    pal_AMRCfg_t out {};
    out.version = cfg.Version;
    out.noiseSuppression = cfg.NoiseSuppression;
    out.startModeIdx = cfg.StartModeIdx;
    for (u8 codec = 0; codec < kAmrCodecs && out.nbActiveCodecSet < 4; ++codec) {
        if (cfg.ACS & (1u << codec)) { out.activeCodecSet[out.nbActiveCodecSet++] = codec; }
    }
    for (u8 i = 0; i < 3; ++i) {
        out.threshold[i] = cfg.Threshold[i];
        out.hysteresis[i] = cfg.Hysteresis[i];
    }
    out.CMIPhase = 1;
    return out;
}

// The TCH of the SIM's running connection, or NULL (the request is traced and freed).
l1_ConnectReq_t* tchOf(Msg_t* msg, const char* what)
{
    const u32 sim = l1_SimOf(msg);
    l1_ConnectReq_t* req = l1_Ctx.ConnectReq;
    if (req != nullptr && l1_Ctx.State[sim] == L1_STATE_DEDICATED && (req->ChanType & L1_CHAN_TCH) != 0) { return req; }
    sxs_fprintf(L1_ERR_TRC, "L1: %s SIM %u without a traffic channel, freed", what, static_cast<unsigned>(sim));
    l1_FreeMsg(msg);
    return nullptr;
}

}  // namespace

extern "C" void l1s_SetTchChannel(l1_ConnectReq_t* Req, u8 StartTch)
{
    const bool half = Req->ChanType != L1_CHAN_TCHF;
    const u8 mode = Req->ChanMode;
    u8 flags = half ? kHalfRate : 0;
    if (half && (Req->TdmaOffset & 1u)) { flags |= kSubChannel1; }
    u8 blockSize = 0;
    bool amr = false;
    if ((mode & L1_MODE_DATA) != 0) {
        flags |= kData;
        for (const DataRate& r : kDataRates) {
            if (r.mode == mode) {
                flags |= r.flags;
                blockSize = r.blockSize;
            }
        }
    } else {
        // The signalling-only mode runs the speech path too: every block then carries a FACCH
        // frame, and the speech framing never shows.
        flags |= kSpeech;
        amr = (half && mode != L1_MODE_SPEECH_V1 && isSpeech(mode)) || (!half && mode == L1_MODE_SPEECH_V3);
        if (!half && mode == L1_MODE_SPEECH_V2) { flags |= kEfr; }
        if (amr) { flags |= kAmr; }
    }
    // A change keeps the set-up in force when it brings none (and a return to the old channel
    // takes the one of before the handover).
    if (l1_Ctx.AMR && !StartTch) {
        pal_RetrieveCurrentAMRCfg(&g_savedAmr);
        g_savedAmrValid = true;
    }
    pal_AMRCfg_t cfg {};
    if (amr) {
        if (Req->AMRCfg.AMRCfgValid && Req->HoType != 6) {
            cfg = amrOf(Req->AMRCfg);
        } else if (g_savedAmrValid) {
            cfg = g_savedAmr;
        } else {
            hal_DbgAssert("L1: AMR on the traffic channel without its configuration");
        }
        g_savedAmr = cfg;
        g_savedAmrValid = true;
    }
    l1_Ctx.AMR = amr;
    l1_Ctx.DataBlockSize = static_cast<u8>(half ? 2 * blockSize : blockSize);
    sxs_fprintf(L1S_TRC, "L1: TCH %s mode 0x%x flags 0x%x%s", half ? "H" : "F", mode, flags, amr ? " AMR" : "");
    if (StartTch) {
        pal_StartTch(flags, Req->TN, amr ? &cfg : nullptr);
    } else {
        pal_ChangeTchMode(flags, amr ? &cfg : nullptr);
    }
}

extern "C" void l1a_ChanModeModifyReq(Msg_t* Msg)
{
    l1_ConnectReq_t* req = tchOf(Msg, "CHAN_MODE_MODIFY_REQ");
    if (req == nullptr) { return; }
    const l1_ChanModeModifyReq_t& modify = l1_BodyOf<l1_ChanModeModifyReq_t>(Msg);
    sxs_fprintf(L1A_TRC, "L1: CHAN_MODE_MODIFY_REQ SIM %u mode 0x%x", static_cast<unsigned>(l1_SimOf(Msg)), modify.ChanMode);
    {
        CriticalSection cs;   // the TCH job reads the mode frame by frame
        req->ChanMode = modify.ChanMode;
        req->AMRCfg = modify.AMRCfg;
        l1s_SetTchChannel(req, 0);
    }
    l1_FreeMsg(Msg);
}

extern "C" void l1a_SetTestLoopReq(Msg_t* Msg)
{
    const u8 mode = l1_BodyOf<l1_SetTestLoopReq_t>(Msg).Mode;
    if (mode >= sizeof kLoopOfMode) {
        sxs_fprintf(L1_ERR_TRC, "L1: SET_TEST_LOOP_REQ SIM %u mode %u unknown, freed", static_cast<unsigned>(l1_SimOf(Msg)), mode);
        l1_FreeMsg(Msg);
        return;
    }
    if (tchOf(Msg, "SET_TEST_LOOP_REQ") == nullptr) { return; }
    const u8 loop = kLoopOfMode[mode];
    sxs_fprintf(L1A_TRC, "L1: SET_TEST_LOOP_REQ SIM %u mode %u loop %u", static_cast<unsigned>(l1_SimOf(Msg)), mode, loop);
    l1_FreeMsg(Msg);
    pal_SetTchLoop(loop);
    l1_Ctx.TCHTestMode = loop == PAL_OPEN_LOOP ? L1_NO_TCH_TEST : loop;
}
