// The audio driver's core: the interface rules between a call's streams, tones and set-up, the
// clock vote of a tone, and the board's interfaces without a driver.
#include "aud_fixture.h"
#include "csw_clock.h"

namespace aud_core_test {

constexpr AUD_LEVEL_T kCallLevel = {5, 1, 3, 0};

class AudCoreTest : public AudDriverTest {
protected:
    // A call on the receiver: both streams at 8000 Hz with voice quality.
    void StartCall()
    {
        Run([] {
            const HAL_AIF_STREAM_T play = Stream(kPlayBuffer);
            const HAL_AIF_STREAM_T record = Stream(kRecordBuffer);
            ASSERT_EQ(aud_StreamStart(AUD_ITF_RECEIVER, &play, &kCallLevel), AUD_ERR_NO);
            ASSERT_EQ(aud_StreamRecord(AUD_ITF_RECEIVER, &record, &kCallLevel), AUD_ERR_NO);
        });
    }
};

TEST_F(AudCoreTest, ToneDuringACallOnlyOnTheCallsInterface)
{
    StartCall();
    Run([] {
        EXPECT_EQ(aud_ToneStart(AUD_ITF_LOUD_SPEAKER, HAL_AIF_DTMF_1, &kCallLevel), AUD_ERR_RESOURCE_BUSY);
        EXPECT_EQ(aud_ToneStart(AUD_ITF_RECEIVER, HAL_AIF_DTMF_1, &kCallLevel), AUD_ERR_NO);
        EXPECT_EQ(aud_ToneStart(AUD_ITF_RECEIVER, HAL_AIF_DTMF_2, &kCallLevel), AUD_ERR_RESOURCE_BUSY);   // one tone
        EXPECT_EQ(aud_ToneStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_RESOURCE_BUSY);
        EXPECT_EQ(aud_ToneStop(AUD_ITF_RECEIVER), AUD_ERR_NO);
    });
    // The refused start withdrew its vote; the one behind a running tone kept it until the stop.
    const std::vector<std::uint32_t> expected = {CSW_SYS_FREQ_104M, CSW_SYS_FREQ_32K, CSW_SYS_FREQ_104M,
                                                 CSW_SYS_FREQ_104M, CSW_SYS_FREQ_32K};
    EXPECT_EQ(aud_doubles::g.audioPlayerVotes, expected);
    EXPECT_EQ(aud_doubles::g.mutexDepth, 0);
}

TEST_F(AudCoreTest, RefusedOrFailedToneStartWithdrawsTheClockVote)
{
    Run([] {
        EXPECT_EQ(aud_ToneStart(AUD_ITF_BLUETOOTH, HAL_AIF_DTMF_5, &kCallLevel), AUD_ERR_NO_ITF);
        EXPECT_EQ(aud_ToneStart(AUD_ITF_TV, HAL_AIF_DTMF_5, &kCallLevel), AUD_ERR_NO_ITF);
    });
    ASSERT_FALSE(aud_doubles::g.audioPlayerVotes.empty());
    EXPECT_EQ(aud_doubles::g.audioPlayerVotes.back(), CSW_SYS_FREQ_32K);
}

TEST_F(AudCoreTest, SetupMovesACallBetweenTheCodecsInterfacesOnly)
{
    StartCall();
    Run([] {
        ASSERT_EQ(aud_ToneStart(AUD_ITF_RECEIVER, HAL_AIF_COMFORT_425, &kCallLevel), AUD_ERR_NO);
        EXPECT_EQ(aud_Setup(AUD_ITF_LOUD_SPEAKER, &kCallLevel), AUD_ERR_NO);
        // Every running interface moved: the receiver's requests are now another interface's.
        EXPECT_EQ(aud_ToneStop(AUD_ITF_RECEIVER), AUD_ERR_RESOURCE_BUSY);
        EXPECT_EQ(aud_StreamPause(AUD_ITF_RECEIVER, TRUE), AUD_ERR_RESOURCE_BUSY);
        EXPECT_EQ(aud_Setup(AUD_ITF_FM, &kCallLevel), AUD_ERR_RESOURCE_BUSY);
        EXPECT_EQ(aud_ToneStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_NO);
        EXPECT_EQ(aud_StreamStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_NO);
    });
    EXPECT_FALSE(g_audCodec.codecOpened);
    EXPECT_EQ(g_halAud.user, HAL_AUD_USER_NULL);
}

TEST_F(AudCoreTest, StopOfNothingAndOfAToneAlone)
{
    Run([] {
        EXPECT_EQ(aud_StreamStop(AUD_ITF_NONE), AUD_ERR_NO);
        EXPECT_EQ(aud_StreamStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_NO);   // nothing running
        ASSERT_EQ(aud_ToneStart(AUD_ITF_LOUD_SPEAKER, HAL_AIF_DTMF_9, &kCallLevel), AUD_ERR_NO);
        EXPECT_TRUE(g_audCodec.codecOpened);
        EXPECT_EQ(aud_StreamStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_NO);   // the tone, then the driver's stop
        EXPECT_EQ(aud_ToneStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_NO);     // already gone
    });
    EXPECT_FALSE(g_audCodec.codecOpened);
    EXPECT_FALSE(g_audCodec.tonePlaying);
}

TEST_F(AudCoreTest, InterfacesWithoutADriver)
{
    Run([] {
        const HAL_AIF_STREAM_T play = Stream(kPlayBuffer);
        EXPECT_EQ(aud_StreamStart(AUD_ITF_BLUETOOTH, &play, &kCallLevel), AUD_ERR_NO_ITF);
        EXPECT_EQ(aud_StreamRecord(AUD_ITF_TV, &play, &kCallLevel), AUD_ERR_NO_ITF);
    });
    EXPECT_FALSE(g_audCodec.codecOpened);
}

TEST_F(AudCoreTest, InterfaceAboveTheTableIsFatal)
{
    EXPECT_ASSERTED(Run([] { (void)aud_Setup(6, &kCallLevel); }), "View GDB");
}

TEST_F(AudCoreTest, StreamWithASecondUserHoldingTheFrontEndIsBusyAndLeavesNothingOpen)
{
    Run([] { ASSERT_TRUE(hal_AudOpen(HAL_AUD_USER_LINEIN, nullptr)); });
    Run([] {
        const HAL_AIF_STREAM_T play = Stream(kPlayBuffer, HAL_AIF_FREQ_44100HZ, false);
        EXPECT_EQ(aud_StreamStart(AUD_ITF_LOUD_SPEAKER, &play, &kCallLevel), AUD_ERR_RESOURCE_BUSY);
        EXPECT_EQ(aud_ToneStart(AUD_ITF_LOUD_SPEAKER, HAL_AIF_DTMF_0, &kCallLevel), AUD_ERR_RESOURCE_BUSY);
    });
    EXPECT_FALSE(g_audCodec.codecOpened);
    EXPECT_EQ(g_halAud.user, HAL_AUD_USER_LINEIN);   // the holder keeps the block
    EXPECT_EQ(aud_doubles::g.audioPlayerVotes.back(), CSW_SYS_FREQ_32K);
    Run([] { (void)hal_AudClose(HAL_AUD_USER_LINEIN); });
}

}  // namespace aud_core_test
