// The XCPU side of the audio path per 20-ms speech frame, on the simulated chip: the audio
// interface's half-buffer interrupt through the HAL's dispatcher, one exchange on each side of
// the speech FIFO and one request to the audio driver (a set-up at the stream's level, inside the
// driver's mutex). Reported in guest instructions per frame where the instruction counter is at
// hand (a run of N frames against a run of none; the count includes the simulated chip's share
// of each frame, the audio interface model among it). Then the host time the audio interface's
// model takes per simulated second alone on a chip, and the VoC's model with its test program
// woken every 20 ms (the firmware's few calls per frame included). The frame count may
// be given as the first argument. The HAL's neighbours and the driver's (clock votes, power
// driver, calibration record, mutex) are the tests' doubles.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aif.h"
#include "aud_doubles.h"
#include "aud_m.h"
#include "hal_aif.h"
#include "hal_aud.h"
#include "hal_cpu.h"
#include "hal_irq.h"
#include "hal_speech.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "hal_voc.h"
#include "hx41_map.h"
#include "insn_count.h"
#include "neighbour_doubles.h"
#include "sim/chip.h"
#include "sim/models/voc_model.h"
#include "sys_ctrl.h"
#include "sys_irq.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT32 kPlayBuffer = HX_PSRAM_BASE + 0x300000u;
constexpr AUD_LEVEL_T kLevel = {5, 1, 0, 0};

int g_frames = 500;
int g_frame = 0;
HAL_SPEECH_DEC_IN_T g_downlink {}, g_decoderIn {};
HAL_SPEECH_ENC_OUT_T g_uplink {}, g_encoderOut {};

// One speech frame's work, at each half of the 40-ms buffer.
void Frame()
{
    hal_SpeechPushRxPopTx(&g_downlink, &g_uplink);
    hal_SpeechPopRxPushTx(&g_decoderIn, &g_encoderOut);
    (void)aud_Setup(AUD_ITF_LOUD_SPEAKER, &kLevel);
    ++g_frame;
}

bool RunFrames(int frames)
{
    sim::Board board;
    sim::Chip chip(board);
    doubles::Reset();
    doubles::g.systRate = 52000000;
    aud_doubles::Reset();
    hal_CpuSetIrqEntry(&hal_IrqDispatch);
    g_frame = 0;
    g_frames = frames;
    const sim::RunResult r = chip.Run([] {
        clkInitAIF();
        clkInitAUDIO();
        hal_SpeechFifoReset();
        HAL_AIF_STREAM_T s {};
        s.startAddress = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(kPlayBuffer));
        s.length = 640;   // 320 samples: a half every 20 ms at 8000 Hz
        s.sampleRate = HAL_AIF_FREQ_8000HZ;
        s.channelNb = HAL_AIF_MONO;
        s.voiceQuality = TRUE;
        s.halfHandler = Frame;
        s.endHandler = Frame;
        (void)aud_StreamStart(AUD_ITF_LOUD_SPEAKER, &s, &kLevel);
        while (g_frame < g_frames) { hwp_sysIrq->cpuSleep = 1; }
        (void)aud_StreamStop(AUD_ITF_LOUD_SPEAKER);
    }, sim::Seconds(1) + sim::kMillisecond * 20 * (frames + 5));
    if (r.reason != sim::StopReason::Returned) {
        std::printf("the run stopped early: %s\n", r.message.c_str());
        return false;
    }
    return true;
}

// The audio interface's model alone: both channels circling over 40-ms buffers.
double AifModelHostSecondsPerSimulatedSecond(int seconds)
{
    sim::Board board;
    sim::Chip chip(board);
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->cfgClkAifStrobe = 1536u | SYS_CTRL_AIF_STROBE_RUN;   // 8000 Hz
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    hwp_aif->ctrl = 0x0500 | AIF_CTRL_ENABLE;
    for (UINT32 index : {AIF_IFC_RECORD, AIF_IFC_PLAY}) {
        HWP_BB_IFC_CH_T& ch = hwp_bbIfc->ch[index];
        ch.startAddr = kPlayBuffer + index * 0x1000u;
        ch.size = 640;
        ch.ctrl = AIF_IFC_ENABLE;
    }
    const auto start = Clock::now();
    chip.Events().AdvanceTo(chip.Now() + sim::Seconds(seconds));
    return std::chrono::duration<double>(Clock::now() - start).count() / seconds;
}

// The VoC's model with its test program (a scaled copy of 160 samples), woken every 20 ms as the
// speech path wakes it, for `seconds` of simulated time.
double VocModelHostSecondsPerSimulatedSecond(int seconds)
{
    constexpr UINT32 kImage = HX_PSRAM_BASE + 0x100000u, kIn = HX_PSRAM_BASE + 0x101000u, kOut = HX_PSRAM_BASE + 0x102000u;
    static int frames;
    static int done;
    frames = seconds * 50;
    done = 0;
    sim::Board board;
    sim::Chip chip(board);
    doubles::Reset();
    doubles::g.systRate = HAL_SYS_FREQ_52M;
    hal_CpuSetIrqEntry(&hal_IrqDispatch);
    const sim::VocImageHeader header {sim::kVocScaledCopyId, 1};
    std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(HX_Uncached(kImage))), 0, 64);
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(HX_Uncached(kImage))), &header, sizeof(header));
    const auto start = Clock::now();
    const sim::RunResult r = chip.Run([] {
        HAL_VOC_CFG_T cfg {};
        cfg.vocCode = reinterpret_cast<const INT32*>(static_cast<uintptr_t>(kImage));
        cfg.vocCodeSize = 64;
        cfg.pcVal = 0x40;
        cfg.eventMask.wakeupIfc0 = 1;
        cfg.irqMask.voc = 1;
        cfg.vocIrqHandler = [](HAL_VOC_IRQ_STATUS_T*) { ++done; };
        clkInitVOC();
        hal_VocInit();
        (void)hal_VocOpen(&cfg);
        auto* words = static_cast<UINT16*>(hal_VocGetPointer(0));
        const auto in = reinterpret_cast<uintptr_t>(
            hal_VocGetDmaiPointer(reinterpret_cast<INT32*>(kIn), HAL_VOC_DMA_READ, HAL_VOC_DMA_BURST, HAL_VOC_DMA_B2S_NO));
        const auto out = reinterpret_cast<uintptr_t>(
            hal_VocGetDmaiPointer(reinterpret_cast<INT32*>(kOut), HAL_VOC_DMA_WRITE, HAL_VOC_DMA_BURST, HAL_VOC_DMA_B2S_NO));
        const UINT16 params[] = {static_cast<UINT16>(in), static_cast<UINT16>(in >> 16), static_cast<UINT16>(out),
                                 static_cast<UINT16>(out >> 16), 160, 128, 0};
        std::memcpy(words, params, sizeof(params));
        (void)hal_VocWakeup(HAL_VOC_START);
        for (int frame = 0; frame < frames; ++frame) {
            const UINT32 at = hal_TimGetUpTime();
            (void)hal_VocWakeup(HAL_VOC_WAKEUP_EVENT_0);
            while (done <= frame) { hwp_sysIrq->cpuSleep = 1; }
            while (hal_TimGetUpTime() - at < 328) {}   // the rest of the 20 ms
        }
        hal_VocClose();
    }, sim::Seconds(seconds + 1));
    if (r.reason != sim::StopReason::Returned) { std::printf("the VoC run stopped early: %s\n", r.message.c_str()); }
    return std::chrono::duration<double>(Clock::now() - start).count() / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    const auto start = Clock::now();
    if (!RunFrames(frames)) { return 1; }
    if (bench::IsCountedRun()) { return 0; }
    const double hostUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
    std::printf("%-56s %8.1f us host per 20-ms frame (%d frames, start-up included)\n",
                "AIF interrupt, speech FIFO exchange, aud_Setup", hostUs, frames);
    const int counted = frames / 5;
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {std::to_string(counted)}, {"0"}, counted),
                                  "20-ms frame");
    std::printf("%-56s %8.2f ms host per simulated second\n", "audio interface model, both channels at 8000 Hz",
                1000 * AifModelHostSecondsPerSimulatedSecond(20));
    std::printf("%-56s %8.2f ms host per simulated second\n", "VoC model, test program at 50 frames a second",
                1000 * VocModelHostSecondsPerSimulatedSecond(5));
    return 0;
}
