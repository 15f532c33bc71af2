// The voice service's requests and frame cycle on the chip's models. Until the VoC model runs
// the speech program, the frame cycle is driven here the way the VoC's and the AIF's interrupts
// drive it, on the VoC's real words and the real speech FIFO.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "aud_doubles.h"
#include "calib_audio_voc.h"
#include "hal_aud.h"
#include "hal_fixture.h"
#include "hal_overlay.h"
#include "hal_speech.h"
#include "hal_timers.h"
#include "sim/models/voc_model.h"
#include "vois_m.h"
#include "vois_state.h"

namespace {
// These recorders are globals that outlive a test object, so the fixture's constructor empties
// them. A test that counts within a loop has to clear them itself, as the stop test does with
// g_reports.
std::vector<std::vector<INT16>> g_dtmfPushes;
int g_dtmfRuns = 0;
int g_dtmfStops = 0;
std::vector<VOIS_STATUS_T> g_reports;
void Report(VOIS_STATUS_T status) { g_reports.push_back(status); }
}  // namespace

extern "C" {
void DTMF_DetectRun(UINT8) { ++g_dtmfRuns; }
// The pointer pair copies the samples, so a recorded push keeps its values even if the service
// later reuses the PCM buffer it passed.
void DTMF_DetectPushVoiceData(INT16* data, UINT16 len) { g_dtmfPushes.emplace_back(data, data + len); }
void DTMF_DetectStop(void) { ++g_dtmfStops; }
}

namespace vois_test {

CALIB_AUD_VOC_T g_vocSets;

class VoisTest : public HalTest {
protected:
    // Puts the service's globals back to a stopped service with no interface and no frames played.
    // The frame buffers are not set up here: a test that touches them calls vois::TakeBuffers
    // first, inside its run.
    VoisTest()
    {
        doubles::g.systRate = HAL_SYS_FREQ_52M;
        aud_doubles::Reset();
        g_vocSets = {};
        aud_doubles::g.calib.audio_voc = &g_vocSets;
        g_dtmfPushes.clear();
        g_dtmfRuns = g_dtmfStops = 0;
        g_reports.clear();
        vois::g_state = {};
        g_voisCtx.voisStarted = FALSE;
        g_voisCtx.voisItf = AUD_ITF_NONE;
        g_voisCtx.voisTramePlayedNb = 0;
    }

    // Runs the body on the simulated chip and fails unless it came back by returning. An ASSERT
    // inside a body leaves just that lambda, so the run still counts as returned and the code
    // after Expect goes on.
    void Expect(std::function<void()> body)
    {
        const sim::RunResult r = Run(std::move(body));
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }
    // One VoC frame's end as the speech program reports it: status word 0.
    static void VocFrameEnds()
    {
        *static_cast<volatile INT16*>(hal_VocGetPointer(0x62EC)) = 0;
        // The status word has to be in place before this call, because the handler is entered
        // directly here and no interrupt brings it. Afterwards vocRun is false and the next half
        // may start a frame.
        vois_VppSpeechHandler(nullptr);
    }
    sim::VocModel& Voc() { return chip.Model<sim::VocModel>(); }
};

TEST_F(VoisTest, RecordStartTakesOnlyWholeFrameMultiples)
{
    static INT32 buffer[2048];
    struct Case {
        INT32* start;
        INT32 length;
        VOIS_ERR_T result;
    };
    // The unit is 640 bytes, two halves of 160 samples of 16 bits. So 639 and 1000 (640 + 360)
    // fail, 1280 passes as two units, and -640 fails although it divides evenly. The last two
    // cases start a recording while the previous one was not stopped, and that is accepted.
    const Case cases[] = {
        {buffer, 0, VOIS_ERR_BAD_PARAMETER},   {buffer, 639, VOIS_ERR_BAD_PARAMETER}, {buffer, 1000, VOIS_ERR_BAD_PARAMETER},
        {buffer, -640, VOIS_ERR_BAD_PARAMETER}, {nullptr, 640, VOIS_ERR_BAD_PARAMETER}, {buffer, 640, VOIS_ERR_NO},
        {buffer, 1280, VOIS_ERR_NO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(vois_RecordStart(c.start, c.length, Report), c.result);
    }
    EXPECT_EQ(vois_RecordStop(), VOIS_ERR_NO);
    // Neither replacing a recording nor ending it with vois_RecordStop calls the report function;
    // vois_Stop is what reports, as a later test shows.
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(VoisTest, SetupOnAStoppedServiceAndTestModesThatDoNothing)
{
    const VOIS_AUDIO_CFG_T cfg {5, 1, 0, 0, 0, 0};
    const AUD_LEVEL_T levels {5, 1, 0, 0};
    Expect([&] {
        // With no path started, a setup succeeds for a real interface and for AUD_ITF_NONE alike
        // and changes nothing: the checks after the run find the service still stopped and the VoC
        // not running.
        EXPECT_EQ(vois_Setup(AUD_ITF_LOUD_SPEAKER, &cfg), VOIS_ERR_NO);
        EXPECT_EQ(vois_Setup(AUD_ITF_NONE, &cfg), VOIS_ERR_NO);
        EXPECT_EQ(vois_TestModeSetup(AUD_ITF_LOUD_SPEAKER, nullptr, &levels, AUD_TEST_RECVMIC_IN_EARPIECE_OUT),
                  AUD_ERR_BAD_PARAMETER);
        for (const AUD_TEST_T mode : {AUD_TEST_NO, AUD_TEST_LOOP_ACOUSTIC, AUD_TEST_LOOP_RF_DAI, AUD_TEST_LOOP_RF_ANALOG,
                                      AUD_TEST_LOOP_VOC}) {
            EXPECT_EQ(vois_TestModeSetup(AUD_ITF_RECEIVER, nullptr, &levels, mode), AUD_ERR_NO) << mode;
        }
    });
    EXPECT_FALSE(g_voisCtx.voisStarted);
    EXPECT_EQ(g_voisCtx.voisItf, AUD_ITF_NONE);
    EXPECT_FALSE(chip.Model<sim::VocModel>().Running());
    EXPECT_TRUE(aud_doubles::g.audioPlayerVotes.empty());   // the audio driver was not asked
}

TEST_F(VoisTest, LoopBackSendsTheDownlinkFrameUpWithoutWakingTheVoc)
{
    Expect([] {
        hal_SpeechFifoReset();
        vois::TakeBuffers();
        HAL_SPEECH_DEC_IN_T downlink {};
        downlink.codecMode = 0x0077;
        downlink.decFrameType = 2;
        // Every word gets a different value, so a shifted or shortened copy would show: word 0 is
        // 0x1000 and word 17 is 0x1011.
        for (UINT16 i = 0; i < 18; ++i) { downlink.decInBuf[i] = static_cast<UINT16>(0x1000 + i); }
        *g_voisCtx.voisDecInput = downlink;
        // The flag must be set before the half handler runs, since that handler is what copies the
        // downlink frame to the encoder output and pushes it.
        vois_SetRxToTxLoopFlag(TRUE);
        txhandle_half();
        const HAL_SPEECH_ENC_OUT_T& up = *g_voisCtx.voisEncOutput;
        EXPECT_EQ(up.encMode, 0x0077);
        EXPECT_EQ(up.encFrameType, 2);
        EXPECT_TRUE(std::equal(std::begin(up.encOutBuf), std::end(up.encOutBuf), std::begin(downlink.decInBuf)));
        // The frame went into the FIFO for the modem side.
        EXPECT_TRUE(std::any_of(std::begin(g_halSpeechFifo.fifo), std::end(g_halSpeechFifo.fifo),
                                [](const HAL_SPEECH_FIFO_ELM_T& slot) {
                                    // The search covers all slots and so does not depend on the
                                    // FIFO's write position. Mode 0x0077 together with the last
                                    // word, 0x1000 + 17, identifies the frame.
                                    return slot.tx.encMode == 0x0077 && slot.tx.encOutBuf[17] == 0x1011;
                                }));
        vois_SetRxToTxLoopFlag(FALSE);
    });
    EXPECT_EQ(Voc().FramesRun(), 0u);
}

TEST_F(VoisTest, FrameEndsFeedTheDetectorAndTheRecordingReportsItsHalves)
{
    // 1280 bytes hold 640 samples, which is four halves of 160. The middle is therefore reached
    // after the second frame and the end after the fourth.
    static INT32 record[1280 / 4];
    Expect([] {
        hal_SpeechFifoReset();
        vois::TakeBuffers();
        for (UINT32 half = 0; half < 2; ++half) {
            for (UINT32 i = 0; i < 160; ++i) {
                // The values tell direction and half apart: the speaker's halves start at 100 and
                // 200, the microphone's at 1000 and 2000.
                vois::g_state.rxPcm->pcmBuf[half][i] = static_cast<UINT16>(100 * (half + 1) + i);
                vois::g_state.txPcm->pcmBuf[half][i] = static_cast<UINT16>(1000 * (half + 1) + i);
            }
        }
        ASSERT_EQ(vois_RecordStart(record, sizeof record, Report), VOIS_ERR_NO);
        for (int frame = 0; frame < 4; ++frame) {
            // The two handlers alternate as the buffer's half and end interrupts would, so frames
            // 0 and 2 come from the half and frames 1 and 3 from the end. Each one sets vocRun,
            // and the frame's end must clear it before the next.
            if (frame % 2 == 0) { txhandle_half(); } else { txhandle_end(); }
            EXPECT_TRUE(vois::g_state.vocRun);
            VocFrameEnds();
            EXPECT_FALSE(vois::g_state.vocRun);
            // The whole vector is compared, so this also proves that nothing else was reported
            // during the first two frames.
            if (frame == 1) { EXPECT_EQ(g_reports, std::vector<VOIS_STATUS_T> {VOIS_STATUS_MID_BUFFER_REACHED}); }
        }
    });
    EXPECT_EQ(g_reports, (std::vector<VOIS_STATUS_T> {VOIS_STATUS_MID_BUFFER_REACHED, VOIS_STATUS_END_BUFFER_REACHED}));
    // The speaker's second half on even frame numbers, the first on odd ones.
    ASSERT_EQ(g_dtmfPushes.size(), 4u);
    EXPECT_EQ(g_dtmfPushes[0].size(), 160u);
    EXPECT_EQ(g_dtmfPushes[0][0], 200);
    EXPECT_EQ(g_dtmfPushes[1][0], 100);
    // The microphone's halves in order, as they completed.
    const auto* samples = reinterpret_cast<const INT16*>(record);
    EXPECT_EQ(samples[0], 1000);
    EXPECT_EQ(samples[160], 2000);
    // Sample 479 is 2 x 160 + 159, the last one of the third frame, which carries the first half
    // again: 1000 + 159 = 1159.
    EXPECT_EQ(samples[479], 1159);   // the first half again on the third frame
    EXPECT_EQ(g_voisCtx.voisTramePlayedNb, 4u);
    EXPECT_EQ(*static_cast<volatile INT16*>(hal_VocGetPointer(0x4273)), 1);   // the record-speech flag
}

TEST_F(VoisTest, StopReportsTheEndOfARecordingUnlessTheInterfaceWasSwapped)
{
    static INT32 record[640 / 4];
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        g_reports.clear();
        Expect([&] {
            ASSERT_EQ(vois_RecordStart(record, sizeof record, Report), VOIS_ERR_NO);
            // Set by hand after the recording has started, to stand for a stop that belongs to an
            // interface change. The recording then goes on, so its owner must not be told that the
            // data ended.
            vois::g_state.record.itfSwapped = swapped;
            EXPECT_EQ(vois_Stop(), VOIS_ERR_NO);
        });
        EXPECT_EQ(g_reports.empty(), swapped);
        if (!swapped) { EXPECT_EQ(g_reports, std::vector<VOIS_STATUS_T> {VOIS_STATUS_NO_MORE_DATA}); }
        EXPECT_EQ(vois_RecordStop(), VOIS_ERR_NO);
    }
    // One detector stop for each of the two vois_Stop calls, whether or not the interface was
    // swapped.
    EXPECT_EQ(g_dtmfStops, 2);
}

TEST_F(VoisTest, SetupGivesUpOnAVocThatStopsAnswering)
{
    // A started path whose VoC frames stopped: the frame boundary never comes.
    g_voisCtx.voisStarted = TRUE;
    g_voisCtx.voisItf = AUD_ITF_RECEIVER;
    const VOIS_AUDIO_CFG_T cfg {5, 1, 0, 0, 0, 0};
    UINT32 ticks = 0;
    Expect([&] {
        // With vocRun held true and nobody calling the speech handler, the setup can leave its
        // wait only by its own time limit.
        vois::g_state.vocRun = true;   // a half started a frame that never ends
        const UINT32 start = hal_TimGetUpTime();
        (void)vois_Setup(AUD_ITF_RECEIVER, &cfg);
        ticks = hal_TimGetUpTime() - start;
    });
    // The up-time counter runs at 16384 ticks a second, so the setup must wait at least one second
    // and give up within a quarter of a second more. It also clears vocRun, or the next frame
    // would look as if it were still in progress.
    EXPECT_GT(ticks, 16384u);
    EXPECT_LT(ticks, 16384u + 4096u);
    EXPECT_FALSE(vois::g_state.vocRun);
    g_voisCtx.voisStarted = FALSE;
    g_voisCtx.voisItf = AUD_ITF_NONE;
}

// A whole call on the models once the VoC model runs the speech program.
bool SpeechProgramModelled()
{
    const auto programs = sim::VocPrograms();
    return std::any_of(programs.begin(), programs.end(),
                       [](const sim::VocProgramEntry& e) { return e.programId == 0x53504D4Eu; });   // "SPMN"
}

void WaitTicks(UINT32 ticks)
{
    const UINT32 start = hal_TimGetUpTime();
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 0x20.
    while (hal_TimGetUpTime() - start < ticks) {}
}

TEST_F(VoisTest, ACallKeepsItsFrameCycleAcrossAnInterfaceChange)
{
    if (!SpeechProgramModelled()) { GTEST_SKIP() << "the VoC model has no speech program"; }
    const HAL_OVERLAY_DESC_T& speechOverlay =
        g_halOverlayDescs[hal_OverlayGetMemoryLocationId(HAL_OVERLAY_INT_SRAM_ID_5)][hal_OverlayGetDescriptorId(HAL_OVERLAY_INT_SRAM_ID_5)];
    if (speechOverlay.flashStart >= speechOverlay.flashEnd) { GTEST_SKIP() << "the speech path's overlay is empty"; }
    const VOIS_AUDIO_CFG_T cfg {5, 1, 0, 0, 0, 0};
    UINT32 beforeSwap = 0, afterSwap = 0;
    Expect([&] {
        // The VoC's clock has to run before hal_VocInit touches the block, and the audio clocks
        // before vois_Start opens the path.
        clkInitVOC();
        hal_VocInit();
        clkInitAIF();
        clkInitAUDIO();
        ASSERT_EQ(vois_Start(AUD_ITF_RECEIVER, &cfg), VOIS_ERR_NO);
        EXPECT_EQ(vois_Start(AUD_ITF_RECEIVER, &cfg), VOIS_ERR_ALREADY_OPENED);
        WaitTicks(16384 / 5);   // 200 ms: about ten frames
        beforeSwap = g_voisCtx.voisTramePlayedNb;
        EXPECT_EQ(vois_Setup(AUD_ITF_LOUD_SPEAKER, &cfg), VOIS_ERR_NO);
        EXPECT_EQ(g_voisCtx.voisItf, AUD_ITF_LOUD_SPEAKER);
        // Read after the setup has returned, so frames played during the change itself do not
        // count towards the second interval.
        const UINT32 atSwap = g_voisCtx.voisTramePlayedNb;
        WaitTicks(16384 / 5);
        afterSwap = g_voisCtx.voisTramePlayedNb - atSwap;
        EXPECT_EQ(vois_Stop(), VOIS_ERR_NO);
        EXPECT_FALSE(g_voisCtx.voisStarted);
    });
    // 200 ms at 20 ms a frame is ten frames; the bounds leave room for the start's latency and for
    // where the interval's edges fall.
    EXPECT_GE(beforeSwap, 8u);
    EXPECT_LE(beforeSwap, 11u);
    EXPECT_GE(afterSwap, 8u);
    EXPECT_LE(afterSwap, 11u);
    // The interface change must not start the detector again. The 16 pushes expected next are the
    // minimum of 8 frames on either side of the change.
    EXPECT_EQ(g_dtmfRuns, 1);
    EXPECT_GE(g_dtmfPushes.size(), 16u);
    EXPECT_FALSE(g_halSpeechFifo.txOverflowRxUnderflow);
}

}  // namespace vois_test
