// The non-signalling test's radio side, one step per frame from the frame interrupt: the
// tester's BCCH carrier found, its timing applied, then the full-rate speech traffic channel
// received on the tester's timeslot. Each speech frame the BCPU decodes goes through the speech
// FIFO, where the test takes it as the VoC would and hands the uplink frame back; the uplink
// bursts go out three timeslots after the receive, as a mobile's do, so that the tester hears
// its frames looped back (the test loop's frame, or the FIFO's uplink frame in open loop).
#include <iterator>

#include "calib_myl1.h"
#include "calib_stub.h"
#include "calib_stub_nst.h"
#include "calib_stub_nst_internal.h"
#include "hal_speech.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(0) | SXS_TRC_LEVEL(0);
constexpr UINT32 kHyperframe = 2715648;
constexpr UINT32 kSyncFrames = 102;              // two 51-multiframes hold ten SCH bursts
constexpr UINT8 kTchBuffer = 0;
constexpr UINT8 kSacchBuffer = 1;
constexpr UINT8 kTchWin = 1;
constexpr UINT8 kTxWin = 0;
constexpr UINT8 kDefaultGain = 255;
constexpr UINT8 kFullRateSpeech = 1u << MBOX_TCH_KIND_SHIFT;   // TCH/FS, codec FR
constexpr UINT32 kResultDelay = 2;               // frames from a block's last window to its result
constexpr INT16 kSlotQb = 625;
constexpr INT16 kFrameQb = 5000;
constexpr INT16 kUplinkLagQb = 3 * kSlotQb;      // the uplink frame starts three timeslots later
constexpr UINT8 kPowerLevelMask = 0x1F;
constexpr UINT32 kTchNone = 0xFFFFFFFFu;
constexpr UINT32 kSacchCycle = 104;             // frames of a SACCH block

struct Radio {
    UINT32 syncFrames = 0;
    INT32 timing = 0;                            // quarter bits the frame has been moved in all
    UINT32 resultIn = 0;                         // frames until the last asked block's result, 0: none
    bool traffic = false;
};
Radio g_radio;

CALIB_STUB_NST_CTX_T& Nst() { return g_calibStubNstCtx; }
CALIB_STUB_CTX_T& Ctx() { return g_calibStubGlobalCtx; }

// The tester's training sequence: the one the tool set, else the cell's colour code.
UINT8 TrafficTsc()
{
    const UINT8 tsc = Nst().tsc;
    return tsc < 8 ? tsc : static_cast<UINT8>(Ctx().bsic & 7u);
}

// The burst of a TCH/F block the frame carries on the 26-multiframe, or kTchNone for the SACCH
// and idle frames (12 and 25, which is which depending on the timeslot).
UINT32 TrafficBurst(UINT32 fn)
{
    const UINT32 k = fn % 26;
    if (k == 12 || k == 25) { return kTchNone; }
    return (k - (k > 12 ? 1 : 0)) % 4;
}

// The SACCH's measurement report as the test sends it: the L1 header (power level and timing
// advance 0) and an empty UI frame.
void EncodeSacch()
{
    UINT8 report[23];
    for (UINT8& b : report) { b = 0x2B; }
    report[0] = static_cast<UINT8>(Nst().txPcl & kPowerLevelMask);
    report[1] = 0;
    report[2] = 0x01;   // SAPI 0, C/R 0, EA 1
    report[3] = 0x03;   // UI
    report[4] = 0x01;   // no information
    pal_NBlockDesc_t desc {kSacchBuffer, TrafficTsc(), 0, PAL_CCH_CHN, report};
    pal_NblockEncoding(&desc);
    sxs_fprintf(kTrace, "Encode Sacch.\n");
}

// The layer learns a transmit buffer's channel from the block last encoded into it: a traffic
// block makes the buffer send, at each block step, the loop's frame or the FIFO's uplink frame.
void DeclareTrafficUplink()
{
    UINT8 unused[23] = {};
    pal_NBlockDesc_t desc {kTchBuffer, TrafficTsc(), 0, PAL_TCHF_CHN, unused};
    pal_NblockEncoding(&desc);
}

// The SACCH burst (0-3) an uplink frame carries on timeslot tn, or kTchNone: the four frames of
// a block lie 26 apart on the 104-multiframe, the first at 12 + 13 x tn (frame 12 of the
// 26-multiframe on even timeslots, 25 on odd ones).
UINT32 SacchBurst(UINT32 fn, UINT32 tn)
{
    const UINT32 k = (fn + kSacchCycle - (12 + 13 * tn) % kSacchCycle) % kSacchCycle;
    return k % 26 == 0 ? k / 26 : kTchNone;
}

// The uplink burst of the next frame on the tester's timeslot, three timeslots after its
// receive: a traffic burst, or one of the SACCH report's. From timeslot 5 on that date falls
// into the following frame, so the window asked for the next frame sends the burst of the
// uplink frame before it.
void SendUplinkBurst(UINT32 next)
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    const UINT32 tn = n.tn & 7u;
    const INT32 date = kSlotQb * static_cast<INT32>(tn) + kUplinkLagQb;
    const UINT32 uplinkFn = date >= kFrameQb ? (next + kHyperframe - 1) % kHyperframe : next;
    UINT32 burst = TrafficBurst(uplinkFn);
    UINT8 buffer = kTchBuffer;
    if (burst == kTchNone) {
        burst = SacchBurst(uplinkFn, tn);
        buffer = kSacchBuffer;
    }
    if (burst == kTchNone) { return; }   // the idle frame
    pal_TxWin_t win {};
    win.Arfcn = n.tchArfcn;
    win.Start = static_cast<INT16>(date % kFrameQb);
    win.RouteMap[0] = buffer;
    const UINT8 pcl = static_cast<UINT8>(n.txPcl & kPowerLevelMask);
    for (UINT8& power : win.TxPower) { power = pcl; }
    win.WinIdx = kTxWin;
    win.BstIdx = static_cast<UINT8>(burst);
    win.Tsc = TrafficTsc();
    win.TA = 0;
    win.TxBitMap = 1;
    pal_SetTxWin(&win);
}

// The frame the VoC would decode: into the test, when it holds one; the uplink frame looped back.
void TakeSpeechFrame()
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    HAL_SPEECH_ENC_OUT_T loop {};
    loop.encMode = n.speech_dec.codecMode;
    for (UINT32 i = 0; i < std::size(loop.encOutBuf); ++i) { loop.encOutBuf[i] = n.speech_dec.decInBuf[i]; }
    n.speech_enc = loop;
    hal_SpeechPopRxPushTx(&n.speech_dec, &n.speech_enc);
    calib_NstTakeSpeechFrame(&n.speech_dec);
}

}  // namespace

void calib_NstRadioReset()
{
    if (g_radio.traffic) { calib_NstStopTraffic(); }
    g_radio = Radio {};
}

bool calib_NstSyncStep()
{
    CALIB_STUB_NST_CTX_T& n = Nst();
    if (g_radio.syncFrames == 0) {
        myl1_Reset();
        myl1_BandInit(n.band);
    }
    if (myl1_SynchOn(n.bcchArfcn, kDefaultGain)) {
        g_radio.syncFrames = 0;
        return true;
    }
    if (++g_radio.syncFrames >= kSyncFrames) {
        sxs_fprintf(kTrace, "calib_Nst: sch can not found!");
        g_radio.syncFrames = 0;
    }
    return false;
}

void calib_NstApplyOffset()
{
    CALIB_STUB_CTX_T& ctx = Ctx();
    const INT32 change = ctx.qbOf;
    sxs_fprintf(kTrace, "Tof(%d)=%d+%d", static_cast<int>(ctx.fn), static_cast<int>(g_radio.timing), static_cast<int>(change));
    if (change != 0) {
        pal_SynchronizationChange(myl1_FrameDelay(change));
        g_radio.timing += change;
        ctx.qbOf = 0;
    }
}

void calib_NstStartTraffic()
{
    if (g_radio.traffic) { return; }
    CALIB_STUB_NST_CTX_T& n = Nst();
    hal_SpeechFifoReset();
    n.speech_dec = HAL_SPEECH_DEC_IN_T {};
    n.speech_enc = HAL_SPEECH_ENC_OUT_T {};
    pal_RxBufferCfg_t cfg {kTchBuffer, PAL_TCHF_CHN, 0};
    pal_RxBufferCfg(&cfg);
    pal_StopCiphering();
    pal_SetDtx(FALSE);
    pal_SetTchLoop(n.loopback ? PAL_CLOSE_A_LOOP : PAL_OPEN_LOOP);
    pal_StartTch(kFullRateSpeech, static_cast<UINT8>(n.tn & 7u), NULL);
    DeclareTrafficUplink();
    EncodeSacch();
    g_radio.traffic = true;
    g_radio.resultIn = 0;
}

void calib_NstStopTraffic()
{
    if (!g_radio.traffic) { return; }
    pal_StopTch();
    g_radio.traffic = false;
    g_radio.resultIn = 0;
}

void calib_NstTrafficFrame()
{
    if (!g_radio.traffic) { return; }
    CALIB_STUB_NST_CTX_T& n = Nst();
    if (g_radio.resultIn != 0 && --g_radio.resultIn == 0) {
        pal_NBlockResult_t block {};
        pal_GetNBlockResult(kTchBuffer, 0, &block);
        for (UINT8*& data : block.Data) {
            if (data != NULL) { _sxr_HFree(reinterpret_cast<void**>(&data)); }
        }
        TakeSpeechFrame();
    }
    // The windows asked now are the next frame's.
    const UINT32 next = (Ctx().fn + 1) % kHyperframe;
    SendUplinkBurst(next);
    const UINT32 burst = TrafficBurst(next);
    if (burst == kTchNone) { return; }
    pal_NBurstRxWin_t win {};
    win.Arfcn = n.tchArfcn;
    win.Start = static_cast<INT16>(kSlotQb * (n.tn & 7u));
    win.Gain = kDefaultGain;
    win.WinIdx = kTchWin;
    win.BufIdx = kTchBuffer;
    win.BstIdx = static_cast<UINT8>(burst);
    win.Tsc = TrafficTsc();
    win.RxBitMap = 1;
    pal_SetNBurstRxWin(&win);
    if (burst == 3) { g_radio.resultIn = kResultDelay; }
}
