// The audio loop test: the device manager's requests it makes, as the events they would send the
// device-monitor task, and the voice service's test mode, recorded.
#include <gtest/gtest.h>

#include <vector>

#include "cfw_emod.h"
#include "cfw_fixture.h"
#include "dm_audio.h"

namespace {

// The defaulted comparison lets whole request lists be compared in order with EXPECT_EQ.
struct DmRequest {
    UINT32 id, p1;
    bool operator==(const DmRequest&) const = default;
};
// The levels are held by value, because the code under test changes audio_cfg again when the loop
// ends.
struct LoopCall {
    UINT32 itf;
    AUD_LEVEL_T levels;
    AUD_TEST_T mode;
    UINT32 tick;
};
std::vector<DmRequest> g_requests;
std::vector<LoopCall> g_loops;

void StartMonitor()
{
    g_requests.clear();
    g_loops.clear();
}

// The tone command sits in the top octet of the parameter.
constexpr DmRequest kStopTone = {DM_EV_TONE, DM_TONE_STOP << 24};
constexpr DmRequest Mode(UINT32 mode) { return {DM_EV_SET_AUDIO_MODE, mode}; }

}  // namespace

// These definitions stand in for the device manager's: they record the request and leave audioItf
// alone, so the interface a test sets stays in force throughout.
extern "C" BOOL DM_StopTone(void)
{
    g_requests.push_back(kStopTone);
    return TRUE;
}
extern "C" BOOL DM_SetAudioMode(UINT8 mode)
{
    g_requests.push_back(Mode(mode));
    return TRUE;
}
extern "C" BOOL DM_StartRingTone(void) { return TRUE; }

// A length of 0 shows that the stream was cleared before its fields were set. The tick is taken at
// the call, so that the settling wait can be measured.
extern "C" AUD_ERR_T vois_TestModeSetup(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* level, AUD_TEST_T mode)
{
    EXPECT_EQ(stream->sampleRate, static_cast<HAL_AIF_FREQ_T>(8000));
    EXPECT_EQ(stream->channelNb, HAL_AIF_MONO);
    EXPECT_EQ(stream->length, 0u);
    g_loops.push_back({itf, *level, mode, COS_GetTickCount()});
    return AUD_ERR_NO;
}

class EmodAudioTest : public cfw_test::CfwTest {};

// The tone level is 2 beforehand and expected to be 2 in every case, which proves that the zero in
// the type's table is not copied. Type 7 lies outside the table, so only the tone stop is
// requested and the levels set beforehand reach the voice service.
TEST_F(EmodAudioTest, EachTypeSetsItsLevelsAndModeThenLoopsAfterTheSettlingWait)
{
    const struct {
        UINT8 type;
        AUD_LEVEL_T levels;
        std::vector<DmRequest> requests;
    } kCases[] = {
        {0, {15, 1, SND_SIDE_VOL_TEST, 2}, {kStopTone, Mode(1)}},
        {1, {15, 1, SND_SIDE_VOL_TEST, 2}, {kStopTone, Mode(0)}},
        {2, {12, 1, 14, 2}, {kStopTone, Mode(2)}},
        {7, {3, 0, 5, 2}, {kStopTone}},   // other types keep the levels and mode
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << +c.type);
        UINT32 start = 0;
        Run([&] {
            StartMonitor();
            audioItf = AUD_ITF_RECEIVER;
            audio_cfg = {3, 0, 5, 2};
            start = COS_GetTickCount();
            CFW_EmodAudioTestStart(c.type);
        });
        EXPECT_EQ(g_requests, c.requests);
        ASSERT_EQ(g_loops.size(), 1u);
        EXPECT_EQ(g_loops[0].mode, AUD_TEST_SIDE_TEST);
        EXPECT_EQ(g_loops[0].itf, static_cast<UINT32>(AUD_ITF_RECEIVER));
        const AUD_LEVEL_T& l = g_loops[0].levels;
        EXPECT_EQ((std::vector<UINT32>{l.spkLevel, l.micLevel, l.sideLevel, l.toneLevel}),
                  (std::vector<UINT32>{c.levels.spkLevel, c.levels.micLevel, c.levels.sideLevel, c.levels.toneLevel}));
        // The 200 ms wait in ticks of 1/16384 s: 200 * 16384 / 1000 = 3276, rounded down.
        EXPECT_GE(g_loops[0].tick - start, 200u * 16384 / 1000);
        // Ends the loop so that each case begins with no test running.
        Run([] { CFW_EmodAudioTestEnd(); });
    }
}

// The loud speaker is chosen because type 0 itself requests mode 1: only a mode derived from the
// interface at the start gives the expected 2.
TEST_F(EmodAudioTest, TheEndStopsTheLoopAndRestoresTheInterfacesModeAndWithoutATestDoesNothing)
{
    Run([] {
        StartMonitor();
        CFW_EmodAudioTestEnd();   // no test running
        EXPECT_TRUE(g_requests.empty());
        EXPECT_TRUE(g_loops.empty());
        audioItf = AUD_ITF_LOUD_SPEAKER;
        audio_cfg = {4, 1, 0, 0};
        CFW_EmodAudioTestStart(0);
        // Drops what the start recorded, so that the checks below see the end's calls alone.
        g_requests.clear();
        g_loops.clear();
        CFW_EmodAudioTestEnd();
        CFW_EmodAudioTestEnd();   // the second finds no test
    });
    // One call after two ends shows that the first cleared the running mark.
    ASSERT_EQ(g_loops.size(), 1u);
    EXPECT_EQ(g_loops[0].mode, AUD_TEST_NO);
    EXPECT_EQ(g_loops[0].levels.sideLevel, 0u);
    EXPECT_EQ(g_requests, (std::vector<DmRequest>{Mode(2)}));   // the loud speaker's mode
}
