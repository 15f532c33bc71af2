// Opening the speech program: the VoC load, the pointer tables of a fresh load, the work buffers
// and the default parameters, then the start; and the program's frame events and buffers.
#include <array>
#include <cstring>

#include "hal_map_engine.h"
#include "vpp_speech.h"
#include "vpp_speech_images.h"
#include "vpp_speech_voc.h"

namespace {

using namespace vpp;

// Brings up the speech program on the VoC and passes frames to and from it. vpp_SpeechOpen has the
// driver load the program, fills VoC memory with image addresses, buffer addresses and starting
// parameters, and starts the program as its last step. From then on coded frames pass through VoC
// memory and PCM through the buffers of SpeechWork, while vpp_SpeechScheduleOneFrame wakes the
// program for a single decode or encode. The mode kept here records what the open was given, until
// vpp_SpeechClose sets it back.
VPP_SPEECH_WAKEUP_MODE_T g_wakeupMode = VPP_SPEECH_WAKEUP_NO;

// The mode word of a frame slot that holds no frame, either way.
constexpr UINT16 kNoFrame = 0xFFFF;

// Starting values that hold until a calibration set replaces them. Both enable flags are 0, and
// StrongEchoFlag 0 makes vpp_SpeechSetAecAllPara also write 1 and 8192 at kStrongEcho.
constexpr CALIB_AUDIO_VOC_AEC_INIT_T kAecInitDefault {
    .AecEnbleFlag = 0, .AgcEnbleFlag = 0, .ProcessMode = 6, .InitRegularFactor = 8, .AFUpdateFactor = 4,
    .AFCtrlSpeedUpFactor = 10, .AFFilterAmp = 32, .EchoEstMethod = 0, .NoiseUpdateFactor = 64, .SNRUpdateFactor = 4,
    .SNRLimit = 13, .NoiseOverEstFactor = 1, .NoiseGainLimit = 40, .EchoUpdateFactor = 32, .SERUpdateFactor = 16,
    .SERLimit = 3, .EchoOverEstFactor = 2, .EchoGainLimit = 51, .CNGFactor = 2, .AmpGain = 16, .NoiseMin = 0,
    .PFPrevEchoEstLimit = 1023, .pPFEchoGainLimitAmp = {3, 8, 5, 3, 1, 1, 1, 1, 1}, .NoiseGainLimitStep = 0,
    .AmpThr = 127, .PFCLDataSmoothFactor = 128, .PFCLNoiseUpdateFactor = 64, .PFCLThrSigDet = 160, .PFCLThrDT = 4,
    .DataSmoothFactor = 256, .PFCLChanlGain = 128, .PFCLThrNT = 64, .PFCLThrDTDiff = 6, .PFCLDTHoldTime = 160,
    .PFCLDTStartTime = 16, .PFCLDTDUpdateFactor = 16, .PFCLDTDThreshold = 115, .PFCLDTD2ndThreshold = 64,
    .StrongEchoFlag = 0, .PFCLDTDThrRatio = 71, .reserved = 0,
};
constexpr CALIB_AUDIO_VOC_AEC_EXTRA_T kAecExtraDefault {
    .DelaySampleNum = 35, .FrameCntLimitNum = {500, 2000, 5000}, .NoiseCntLimitNum = {200, 300, 400, 600},
    .NoiseWeightSNRLimitMax = 256, .NoiseWeightSNRLimitMin = 128, .NoiseWeightSNRTh1 = 128, .NoiseWeightSNRTh2 = 256,
    .NoiseWeightSNRLimitStep = 16, .NoiseWeightSub1DecayFactor = 9, .ResidualEchoEnable = 0, .AGCRrrSpkRelation = 250,
    .AddAttDB = 0, .MinAttDB = 0, .MaxAttDB = 491, .NPowRiseFactor = 8, .WorkFactFactor = 4, .AttExtFactor = 5,
    .AttRiseFactor = 0, .AttDecayFactor = 5, .Log2LinFactor = 8,
};

constexpr std::array<INT16, 16> kWindowWords {31919, 30529, 28258, 25169, 21354, 16922, 12002, 6734,
                                              1272, -4227, -9603, -14703, -19377, -23492, -26928, 0};

constexpr VPP_SPEECH_AUDIO_CFG_T kAudioCfgDefault {
    .echoEsOn = 0, .echoEsVad = 0, .echoEsDtd = 0, .echoExpRel = 0, .echoExpMu = 0, .echoExpMin = 0,
    .encMute = 1024, .decMute = 1024, .sdf = nullptr, .mdf = nullptr, .if1 = 0, .reserved = 0,
};
constexpr CALIB_AUDIO_VOC_DigGain_T kScaleDefault {.in_enable = 1, .out_enable = 1, .scal_in = 0x4000, .scal_out = 0x4000};

// The DMA event can wake the program in every mode, and the mode adds one more. SW_ENC, SW_DECENC
// and NO share the default; both combined modes get the same event as the encoder of their kind.
HAL_VOC_WAKEUP_EVENT_T WakeupEvents(VPP_SPEECH_WAKEUP_MODE_T mode)
{
    HAL_VOC_WAKEUP_EVENT_T events {};
    events.wakeupDmai = 1;
    switch (mode) {
    case VPP_SPEECH_WAKEUP_SW_DEC: events.wakeupSof1 = 1; break;
    case VPP_SPEECH_WAKEUP_HW_ENC:
    case VPP_SPEECH_WAKEUP_HW_DECENC: events.wakeupIfc0 = 1; break;
    case VPP_SPEECH_WAKEUP_HW_DEC: events.wakeupIfc1 = 1; break;
    default: events.wakeupSof0 = 1; break;
    }
    return events;
}

// Gives 2 when the mode decodes, 1 when it only encodes and 0 otherwise. A combined mode counts as
// decoding here, although WakeupEvents groups it with encoding.
INT16 IrqGen(VPP_SPEECH_WAKEUP_MODE_T mode)
{
    switch (mode) {
    case VPP_SPEECH_WAKEUP_SW_DEC:
    case VPP_SPEECH_WAKEUP_SW_DECENC:
    case VPP_SPEECH_WAKEUP_HW_DEC:
    case VPP_SPEECH_WAKEUP_HW_DECENC: return 2;
    case VPP_SPEECH_WAKEUP_SW_ENC:
    case VPP_SPEECH_WAKEUP_HW_ENC: return 1;
    default: return 0;
    }
}

// After a fresh load: no codec loaded yet, and where every code and constant image lies.
void WritePointerTables()
{
    for (UINT32 i = 0; i < 4; ++i) { SetWord(kInit + i, -1); }
    // A DMA address takes two words, so code image i sits at 0x4004 + 2i and the last of the 21 at
    // 0x402C.
    for (std::size_t i = 0; i < VPP_SPEECH_CODE_IMAGE_QTY; ++i) {
        SetDma(kInit + 4 + 2 * static_cast<UINT32>(i), SpeechImageAddress(CodeImage(i)), HAL_VOC_DMA_READ);
    }
    // The constants follow without a gap, from 0x402E to 0x4034 for the fourth. That entry ends
    // just below kInitReset at 0x4036, so one more image in either table would overwrite it.
    for (std::size_t i = 0; i < VPP_SPEECH_CONST_IMAGE_QTY; ++i) {
        SetDma(kInit + 4 + 2 * VPP_SPEECH_CODE_IMAGE_QTY + 2 * static_cast<UINT32>(i), SpeechImageAddress(ConstImage(i)),
               HAL_VOC_DMA_READ);
    }
}

// Runs on an open with or without a fresh load. Asking for a module image's address also puts the
// image back in main memory if it is not there.
void WriteWorkBuffers()
{
    SpeechWorkBuffers& work = SpeechWork();
    SetDma(kSpeechRam, work.speechRam, HAL_VOC_DMA_READ);
    SetDma(kCodeOverlay, work.codeOverlay, HAL_VOC_DMA_READ);
    SetDma(kAecRam, work.aecRam, HAL_VOC_DMA_READ);
    SetDma(kAecCode, SpeechImageAddress(SpeechImage::AecCode), HAL_VOC_DMA_READ);
    SetDma(kAecConst, SpeechImageAddress(SpeechImage::AecConst), HAL_VOC_DMA_READ);
    // The one buffer handed over with the write direction, since decoded speech leaves the VoC
    // through it.
    SetDma(kRxPcm, &work.rxPcm, HAL_VOC_DMA_WRITE);
    SetDma(kTxPcm, &work.txPcm, HAL_VOC_DMA_READ);
    SetDma(kNsCode, SpeechImageAddress(SpeechImage::NsCode), HAL_VOC_DMA_READ);
    SetDma(kNsConst, SpeechImageAddress(SpeechImage::NsConst), HAL_VOC_DMA_READ);
    SetDma(kNsRamMic, work.micNsRam, HAL_VOC_DMA_READ);
    SetDma(kNsRamRcv, work.rcvNsRam, HAL_VOC_DMA_READ);
    SetDma(kAgcCode, SpeechImageAddress(SpeechImage::AgcCode), HAL_VOC_DMA_READ);
    SetDma(kAgcConst, SpeechImageAddress(SpeechImage::AgcConst), HAL_VOC_DMA_READ);
    SetDma(kAgcRamMic, work.micAgcRam, HAL_VOC_DMA_READ);
    SetDma(kAgcRamRcv, work.rcvAgcRam, HAL_VOC_DMA_READ);
}

void WriteDefaults()
{
    CALIB_AUDIO_VOC_AEC_T aec {kAecInitDefault, kAecExtraDefault};
    vpp_SpeechSetAecAllPara(&aec);
    for (std::size_t i = 0; i < kWindowWords.size(); ++i) { SetWord(kWindowTable + static_cast<UINT32>(i), kWindowWords[i]); }
    SetWord(kFixed4276, 0);
    SetWord(kFixed4277, 0x4000);
    // Covers four neighbouring words, 0x62EE to 0x62F1: high-pass, notch and the two noise
    // suppressors. The loop depends on those enumerators staying consecutive.
    for (UINT32 w = kHpfEnable; w <= kNsRcvEnable; ++w) { SetWord(w, 1); }
    vpp_SpeechSetReocrdSpeech(0);
    SetWord(kStatus, 0);
    // The same pair SetStrongEcho writes for a flag of 0, so the two places must change together.
    SetWord(kStrongEcho, 1);
    SetWord(kStrongEcho + 1, 8192);
}

}  // namespace

extern "C" {

// Returns HAL_ERR_RESOURCE_BUSY when the VoC is refused, otherwise the status of hal_VocOpen.
// HAL_ERR_RESOURCE_RESET is thus an ordinary result that tells of a fresh load, and a caller must
// not take it for a refusal.
HAL_ERR_T vpp_SpeechOpen(HAL_VOC_IRQ_HANDLER_T vocIrqHandler, VPP_SPEECH_WAKEUP_MODE_T wakeupMode)
{
    HAL_VOC_CFG_T cfg {};
    cfg.vocCode = SpeechImageAddress(SpeechImage::Main);
    cfg.vocCodeSize = SpeechImageBytes(SpeechImage::Main);
    cfg.pcVal = 0;
    cfg.pcValCriticalSecMin = 528;
    cfg.pcValCriticalSecMax = 722;
    cfg.needOpenDoneIrq = FALSE;
    cfg.irqMask.voc = vocIrqHandler != nullptr ? 1 : 0;
    cfg.irqMask.dmaVoc = 0;
    cfg.vocIrqHandler = vocIrqHandler;
    cfg.eventMask = WakeupEvents(wakeupMode);
    cfg.enableFlashAccess = FALSE;
    g_wakeupMode = wakeupMode;

    const HAL_ERR_T status = hal_VocOpen(&cfg);
    // Leaves before the first write, because the VoC's memory then belongs to another owner, such
    // as a running media decoder, whose words would be overwritten.
    if (status == HAL_ERR_RESOURCE_BUSY) { return status; }
    // Without a fresh load the tables are still in place, and writing them again would also mark
    // the codec already loaded as absent.
    if (status == HAL_ERR_RESOURCE_RESET) { WritePointerTables(); }
    WriteWorkBuffers();
    WriteDefaults();
    SetWord(kInitIrqgen, IrqGen(wakeupMode));
    vpp_SpeechReset();

    vpp_SpeechAudioCfg(&kAudioCfgDefault);
    vpp_SpeechSetOutAlgGain(VPP_SPEECH_GAIN_MUTE_DB);
    vpp_SpeechSetInAlgGain(VPP_SPEECH_GAIN_MUTE_DB);
    vpp_SpeechSetScaleDigitalGainPara(&kScaleDefault, 0);
    vpp_SpeechSetWebRtcAgcReloadFlag(1, 1);
    vpp_SpeechGetTxCodBuffer()->encMode = kNoFrame;
    // The first frame decodes before the first exchange with the speech FIFO: until one arrives
    // the downlink frame says "no frame". Whatever the VoC's memory held instead (zeros after a
    // reset read as an AMR 4.75 frame) would be decoded and leave the decoder off the sender's
    // state for the whole call.
    vpp_SpeechGetRxCodBuffer()->codecMode = kNoFrame;

    // Must stay last: from here on the program may run and read the words written above.
    if (hal_VocWakeup(HAL_VOC_START) == HAL_ERR_RESOURCE_BUSY) { return HAL_ERR_RESOURCE_BUSY; }
    return status;
}

void vpp_SpeechClose(void)
{
    hal_VocClose();
    g_wakeupMode = VPP_SPEECH_WAKEUP_NO;
}

// The argument decides, not the mode given to the open. Modes other than SW_DEC and SW_ENC return
// HAL_ERR_NO without waking anything, so that result does not prove a frame was scheduled.
HAL_ERR_T vpp_SpeechScheduleOneFrame(VPP_SPEECH_WAKEUP_MODE_T wakeupMode)
{
    switch (wakeupMode) {
    case VPP_SPEECH_WAKEUP_SW_DEC: return hal_VocWakeup(HAL_VOC_WAKEUP_EVENT_1);
    case VPP_SPEECH_WAKEUP_SW_ENC: return hal_VocWakeup(HAL_VOC_WAKEUP_EVENT_0);
    default: return HAL_ERR_NO;
    }
}

// The two filter pointers need converting to DMA words, so the record goes over in pieces: the
// members before sdf as plain words, then the pointers, then the last two members at 0x4044 and
// 0x4045, right behind the mdf address.
void vpp_SpeechAudioCfg(const VPP_SPEECH_AUDIO_CFG_T* cfg)
{
    CopyWords(kAudioCfg, cfg, offsetof(VPP_SPEECH_AUDIO_CFG_T, sdf));
    // The coefficients (a calibration set's filters) may lie where the VoC's DMA does not reach:
    // the program reads copies in its work memory.
    SpeechWorkBuffers& work = SpeechWork();
    // Takes the full CALIB_VOC_FIR_TAP_QTY coefficients, so a non-null pointer must reach that
    // many.
    if (cfg->sdf != nullptr) { std::memcpy(work.sdf, cfg->sdf, sizeof work.sdf); }
    if (cfg->mdf != nullptr) { std::memcpy(work.mdf, cfg->mdf, sizeof work.mdf); }
    SetDma(kAudioCfgSdf, cfg->sdf != nullptr ? work.sdf : nullptr, HAL_VOC_DMA_READ);
    SetDma(kAudioCfgMdf, cfg->mdf != nullptr ? work.mdf : nullptr, HAL_VOC_DMA_READ);
    SetWord(kAudioCfg + 12, cfg->if1);
    SetWord(kAudioCfg + 13, cfg->reserved);
}

void vpp_SpeechReset(void) { SetWord(kInitReset, 1); }

// Points straight into VoC memory, so what the caller writes is what the program reads.
HAL_SPEECH_DEC_IN_T* vpp_SpeechGetRxCodBuffer(void) { return static_cast<HAL_SPEECH_DEC_IN_T*>(hal_VocGetPointer(kDecIn)); }
HAL_SPEECH_ENC_OUT_T* vpp_SpeechGetTxCodBuffer(void) { return static_cast<HAL_SPEECH_ENC_OUT_T*>(hal_VocGetPointer(kEncOut)); }
HAL_SPEECH_PCM_BUF_T* vpp_SpeechGetRxPcmBuffer(void) { return &SpeechWork().rxPcm; }
HAL_SPEECH_PCM_BUF_T* vpp_SpeechGetTxPcmBuffer(void) { return &SpeechWork().txPcm; }
INT16 vpp_SpeechGetType(void) { return GetWord(kStatus); }
VPP_SPEECH_WAKEUP_MODE_T vpp_SpeechGetWakeupMode(void) { return g_wakeupMode; }

}  // extern "C"

namespace {
const HAL_MAP_VERSION_T g_vppMapVersion = {0xFFFFFFFFu, 0x00000101u, 20181218u, "VPP speech v(1).(1) Branch: none"};
}

extern "C" void vpp_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_VPP, &g_vppMapVersion, nullptr);
}
