// The voice service's frame cycle as a call runs it on the chip's models: `vois_Start`, then a
// double of the physical layer exchanging one frame with the speech FIFO per frame cycle while the
// audio interface's halves and the VoC's interrupts drive the cycle (the VoC woken twice, the FIFO
// exchange, the DTMF push, the calibrated parameters written again, the mute words at the third
// frame). Two kinds of call:
// - "none": the physical layer hands over "no frame", so the VoC's speech program decodes and
//   encodes nothing; what is counted is the XCPU's side of the cycle with the models' share;
// - "amr122": AMR 12.2 speech both ways, which adds the speech program's decoding and encoding
//   (host code of the VoC model, not XCPU work).
// Reported: host time per frame, guest instructions per frame where the counter is at hand (a
// call of N frames against a call of none), and a paced call of 60 s of wall clock, whose FIFO
// flags must stay clear. The DTMF detector is a counting double here (its cost per frame cycle
// is `dtmf_bench`'s); the audio driver's, the clock votes' and the calibration's are the tests'.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aud_doubles.h"
#include "calib_audio_voc.h"
#include "hal_aud.h"
#include "hal_cpu.h"
#include "hal_critical_section.h"
#include "hal_irq.h"
#include "hal_speech.h"
#include "hal_sys.h"
#include "hal_voc.h"
#include "insn_count.h"
#include "neighbour_doubles.h"
#include "sim/chip.h"
#include "sim/models/aif_model.h"
#include "sim/voc_speech_reference.h"
#include "sys_irq.h"
#include "vois_m.h"

namespace {
unsigned g_dtmfPushes = 0;
}

extern "C" {
void DTMF_DetectRun(UINT8) {}
void DTMF_DetectPushVoiceData(INT16*, UINT16) { ++g_dtmfPushes; }
void DTMF_DetectStop(void) {}
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace sim::voc_speech;

CALIB_AUD_VOC_T g_vocSets;
constexpr INT16 kUnmuted = 1024;
constexpr std::size_t kSpeechFrames = 50;   // encoded in every run, so that N frames and none differ by the call alone

struct CallResult {
    bool ran = false;
    bool fifoFlags = false;
    unsigned frames = 0;
    unsigned speechUp = 0;   // AMR 12.2 speech frames taken from the FIFO
};

// The downlink: a second of AMR 12.2 speech from opencore's encoder, or "no frame".
std::vector<HAL_SPEECH_DEC_IN_T> Downlink(bool speech)
{
    const CodecCase amr122 {"AMR 12.2", kModeAmr[7], 0};
    Reference coder(amr122);
    const std::vector<std::int16_t> signal = SpeechLike(kSpeechFrames);
    std::vector<HAL_SPEECH_DEC_IN_T> frames(kSpeechFrames);
    for (std::size_t f = 0; f < kSpeechFrames; ++f) {
        const Bits bits = coder.Encode(&signal[f * kPcmHalfSamples]);
        HAL_SPEECH_DEC_IN_T& rx = frames[f];
        rx.codecMode = speech ? kModeAmr[7] : kModeNone;
        rx.decFrameType = speech ? kRxSpeechGood : kRxNoData;
        std::copy(bits.begin(), bits.end(), rx.decInBuf);
    }
    return frames;
}

CallResult RunCall(bool speech, unsigned frames, bool paced)
{
    const std::vector<HAL_SPEECH_DEC_IN_T> downlink = Downlink(speech);
    sim::Board board;
    board.paced = paced;
    sim::Chip chip(board);
    doubles::Reset();
    doubles::g.systRate = HAL_SYS_FREQ_52M;
    doubles::g.voiceServiceActive = true;
    g_halSysBootFromShutdown = FALSE;
    hal_CpuSetIrqEntry(&hal_IrqDispatch);
    aud_doubles::Reset();
    g_vocSets = {};
    aud_doubles::g.calib.audio_voc = &g_vocSets;
    for (CALIB_AUDIO_ITF_T& itf : aud_doubles::g.bb.audio) { itf.audioGains.inGainsCall.alg = 12; }
    for (CALIB_AUD_VOC_ITF_T& itf : g_vocSets.itf) { const_cast<CALIB_AUDIO_VOC_SET_T*>(calib_VocSet(&itf))->agc.tx.gain = 12; }
    chip.Model<sim::AifModel>().SetMicrophone(SpeechLike(kSpeechFrames));

    CallResult result;
    const sim::RunResult r = chip.Run([&] {
        clkInitVOC();
        hal_VocInit();
        clkInitAIF();
        clkInitAUDIO();
        const VOIS_AUDIO_CFG_T cfg {1, 1, 0, 0, kUnmuted, kUnmuted};
        if (vois_Start(AUD_ITF_RECEIVER, &cfg) != VOIS_ERR_NO) { return; }
        // The physical layer's double: one frame into the FIFO and one out per frame cycle, at
        // the first wake-up after the cycle's VoC interrupt.
        for (UINT32 f = 0; f < frames; ++f) {
            while (g_voisCtx.voisTramePlayedNb <= f) { hwp_sysIrq->cpuSleep = 1; }
            HAL_SPEECH_ENC_OUT_T tx {};
            const UINT32 status = hal_SysEnterCriticalSection();
            hal_SpeechPushRxPopTx(&downlink[f % downlink.size()], &tx);
            hal_SysExitCriticalSection(status);
            result.speechUp += tx.encMode == kModeAmr[7] && tx.encFrameType == kTxSpeech ? 1 : 0;
        }
        result.fifoFlags = g_halSpeechFifo.rxOverflowTxUnderflow || g_halSpeechFifo.txOverflowRxUnderflow;
        result.frames = g_voisCtx.voisTramePlayedNb;
        (void)vois_Stop();
        result.ran = true;
    }, sim::Seconds(2) + sim::kMillisecond * 20 * frames);
    if (r.reason != sim::StopReason::Returned || !result.ran) {
        std::printf("the call stopped early: %s\n", r.message.c_str());
        result.ran = false;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    // A counted run: `vois_frame_bench call <none|amr122> <frames>`.
    if (argc == 4 && std::string(argv[1]) == "call") {
        return RunCall(std::string(argv[2]) == "amr122", static_cast<unsigned>(std::atoi(argv[3])), false).ran ? 0 : 1;
    }
    const unsigned frames = argc > 1 ? static_cast<unsigned>(std::max(1, std::atoi(argv[1]))) : 500;
    for (const char* kind : {"none", "amr122"}) {
        const bool speech = std::string(kind) == "amr122";
        const auto start = Clock::now();
        const CallResult r = RunCall(speech, frames, false);
        if (!r.ran) { return 1; }
        const double hostUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
        std::printf("%-60s %8.1f us host per 20-ms frame (%u frames, start-up included; %u speech frames up)\n",
                    speech ? "frame cycle, AMR 12.2 both ways (VoC program included)" : "frame cycle, no frame (XCPU side and models)",
                    hostUs, frames, r.speechUp);
        const unsigned counted = frames;
        bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {"call", kind, std::to_string(counted)},
                                                                           {"call", kind, "0"}, counted),
                                      "20-ms frame");
    }
    if (bench::IsCountedRun()) { return 0; }
    constexpr unsigned kPacedFrames = 60 * 50;
    const auto start = Clock::now();
    const CallResult paced = RunCall(true, kPacedFrames, true);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-60s %8.1f s wall, %u frame cycles, %u speech frames up, FIFO flags %s\n",
                "paced call of 60 s, AMR 12.2 both ways", wall, paced.frames, paced.speechUp, paced.fifoFlags ? "SET" : "clear");
    return paced.ran && !paced.fifoFlags && paced.speechUp + 20 > kPacedFrames ? 0 : 1;
}
