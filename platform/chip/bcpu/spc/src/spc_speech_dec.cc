// A decoded speech block on its way to the VoC: the bad-frame filters on bit errors and block SNR
// and, for AMR, on the in-band codeword's metric, the vocoder's bad-frame indication, TAF and
// UFI, the downlink DTX hold, and the mailbox's speech record.
#include <algorithm>
#include <iterator>

#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"
#include "spp_coding.h"

namespace {

// Bit errors above which an AMR block received below the SNR threshold is bad, by codec mode.
constexpr UINT8 kAfsBfiBer[8] = {61, 60, 60, 60, 59, 59, 59, 50};
constexpr UINT8 kAhsBfiBer[6] = {28, 27, 22, 16, 13, 9};

// The VoC's speech-mode words: AMR 4.75 to 12.2 kbit/s, then FR, HR and EFR.
constexpr UINT16 kVocModes[11] = {0x000F, 0x001F, 0x002F, 0x003F, 0x004F, 0x005F,
                                  0x006F, 0x0077, 0x1FFF, 0x2FFF, 0x0177};

// Frames of the 104-multiframe that carry the time alignment flag: the SACCH's last block ends
// there (TS 45.008 8.3), by rate and half-rate sub-channel.
constexpr UINT8 kTafFull = 59;
constexpr UINT8 kTafHalf[2][2] = {{6, 58}, {20, 72}};

// Consecutive bad frames counted, and the frames a SID or bad frame holds the DTX state for.
constexpr UINT8 kBfiCountMax = 2;
constexpr UINT8 kDtxHoldFrames = 2;

// Loops in which no frame is forced bad: the tester compares what comes back bit for bit.
bool LoopWithoutForcing(UINT8 loop) { return loop == 1 || loop == 2 || loop == 4 || loop == 5 || loop == 6 || loop == 11; }

bool HalfRate() { return (g_spcCtxStruct.ChMode & MBOX_TCH_HALF_RATE) != 0; }
UINT8 Codec() { return (g_spcCtxStruct.ChMode >> MBOX_TCH_CODEC_SHIFT) & MBOX_TCH_CODEC_MASK; }

bool TafFrame()
{
    const UINT8 fn = g_spcCtxStruct.AFNmod104;
    if (!HalfRate()) { return fn == kTafFull; }
    const auto& frames = kTafHalf[(g_spcCtxStruct.ChMode & MBOX_TCH_SUBCHANNEL) ? 1 : 0];
    return fn == frames[0] || fn == frames[1];
}

UINT16 FrameType(bool bfi)
{
    const SPC_CONTEXT_T& c = g_spcCtxStruct;
    const SPP_N_BLOCK_RESULT_T& r = c.NBlock_result;
    if (Codec() == PAL_TCH_FR_HR_AMR) {
        if (g_spcAmrRxFrameType != SPC_RX_BY_DECODER) { return g_spcAmrRxFrameType; }
        const UINT8 mode = c.RxCodecMode;
        const bool half = HalfRate();
        const UINT8 ber1 = half ? c.AHS_ber1_threshold[std::min<UINT8>(mode, 5)] : c.AFS_ber1_threshold[mode & 7u];
        const UINT8 ber2 = half ? c.AHS_ber2_threshold[std::min<UINT8>(mode, 5)] : c.AFS_ber2_threshold[mode & 7u];
        if (r.Bfi == SPP_BFI_BAD) { return r.BitError > ber2 ? SPC_RX_NO_DATA : SPC_RX_SPEECH_BAD; }
        if (r.BitError > ber1) { return c.BFI_count != 0 ? SPC_RX_SPEECH_BAD : SPC_RX_SPEECH_DEGRADED; }
        return bfi ? SPC_RX_SPEECH_BAD : SPC_RX_SPEECH_GOOD;
    }
    if (bfi) { return r.Voc_Sid != SPP_SID_SPEECH ? SPC_RX_SID_BAD : SPC_RX_SPEECH_BAD; }
    return r.Voc_Sid == SPP_SID_VALID ? SPC_RX_SID_UPDATE : SPC_RX_SPEECH_GOOD;
}

}  // namespace

extern "C" UINT16 spc_SppToMboxSpeechMode(UINT8 codecMode)
{
    return codecMode < std::size(kVocModes) ? kVocModes[codecMode] : SPC_VOC_MODE_UNKNOWN;
}

extern "C" UINT8 spc_MboxToSppSpeechMode(UINT16 vocMode)
{
    for (UINT8 mode = 0; mode < std::size(kVocModes); ++mode) {
        if (kVocModes[mode] == vocMode) { return mode; }
    }
    return SPC_CODEC_NONE;
}

extern "C" void patch_spc_BfiFilter(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    SPP_N_BLOCK_RESULT_T& r = c.NBlock_result;
    const bool half = HalfRate();
    const INT32 snr = c.BlockSnR + (half ? 0 : c.LastBlockSnR);
    const UINT16 errors = r.BitError;
    bool bad = false;
    switch (Codec()) {
    case PAL_TCH_FR_HR:
        bad = half ? (errors > c.HsBfiBerThresh || (snr < c.HsBfiSnrThresh && errors > c.HsBfiBer2Thresh))
                   : (errors > c.FsBfiBerThresh || (snr < c.FsBfiSnrThresh && errors > c.FsBfiBer2Thresh));
        break;
    case PAL_TCH_FR_HR_AMR: {
        const UINT8 limit = half ? kAhsBfiBer[std::min<UINT8>(c.RxCodecMode, 5)] : kAfsBfiBer[c.RxCodecMode & 7u];
        bad = snr < (half ? c.HsBfiSnrThresh : c.FsBfiSnrThresh) && errors > limit;
        break;
    }
    default:
        break;   // EFR: its own checks decide
    }
    if (bad && !LoopWithoutForcing(g_mailbox.pal2spc.statWin.loopMode)) { r.Bfi = SPP_BFI_BAD; }
    c.LastBlockSnR = c.BlockSnR;
}

extern "C" UINT8 spc_AmrFrameFilter(UINT8 metric, UINT8 limit)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (!c.amrFrmFltEnable || metric >= limit || LoopWithoutForcing(g_mailbox.pal2spc.statWin.loopMode)) {
        return SPC_AMR_FILTER_PASS;
    }
    c.NBlock_result.Bfi = SPP_BFI_BAD;
    return c.BFI_count != 0 ? SPC_AMR_FILTER_BAD_IN_RUN : SPC_AMR_FILTER_BAD;
}

extern "C" UINT16 spc_VocBfiFilter(BOOL erased)
{
    const SPC_CONTEXT_T& c = g_spcCtxStruct;
    const SPP_N_BLOCK_RESULT_T& r = c.NBlock_result;
    UINT8 limit = c.FR_BfiThreshold;
    if (Codec() != PAL_TCH_FR_HR) {
        limit = c.EFR_BfiThreshold;
    } else if (HalfRate()) {
        limit = c.HR_BfiThreshold;
    }
    return (r.Bfi == SPP_BFI_BAD || erased || r.BitError > limit) ? 1 : 0;
}

extern "C" void spc_UpdateSpeechDec(const UINT32* frame)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    SPP_N_BLOCK_RESULT_T& r = c.NBlock_result;
    SPC_MBOX_SPEECH_DEC_IN_T& d = c.speechDecIn;
    d.taf = TafFrame() ? 1 : 0;
    c.Taf_Flag = static_cast<UINT8>(d.taf);
    d.ufi = 0;
    if (HalfRate() && r.BitError > c.UfiThreshold) {
        d.ufi = 1;
        if (r.Voc_Sid != SPP_SID_SPEECH) { r.Bfi = SPP_BFI_BAD; }   // an unreliable SID is not trusted
    }
    UINT16 bfi = spc_VocBfiFilter(frame == nullptr ? TRUE : FALSE);
    // Downlink DTX: a SID or bad frame holds the DTX state for two frames, in which speech
    // frames are handed over as bad.
    const bool arm = bfi != 0 || r.Voc_Sid != SPP_SID_SPEECH;
    if (c.DTX_dwnlk_flag && r.Voc_Sid == SPP_SID_SPEECH) { bfi = 1; }
    if (arm) {
        c.DTX_dwnlk_flag = 1;
        c.DTX_dwnlk_count = kDtxHoldFrames;
    } else if (c.DTX_dwnlk_flag && --c.DTX_dwnlk_count == 0) {
        c.DTX_dwnlk_flag = 0;
    }
    c.BFI_count = bfi ? static_cast<UINT8>(std::min<UINT8>(c.BFI_count + 1, kBfiCountMax)) : 0;
    d.dtxOn = c.voc_dtx_en;
    d.codecMode = spc_SppToMboxSpeechMode(c.RxCodecMode);
    d.decFrameType = FrameType(bfi != 0);
    g_spcAmrRxFrameType = SPC_RX_BY_DECODER;
    d.bfi = bfi;
    d.sid = r.Voc_Sid;
    d.reserved = 0;
    for (UINT32 w = 0; w < 9; ++w) {
        const UINT32 word = frame != nullptr ? frame[w] : 0;
        d.decInBuf[2 * w] = static_cast<UINT16>(word & 0xFFFFu);
        d.decInBuf[2 * w + 1] = static_cast<UINT16>(word >> 16);
    }
    g_mailbox.spc2pal.speechDecIn = d;
    c.speechEncOut = g_mailbox.pal2spc.speechEncOut;
}
