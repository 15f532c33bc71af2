// The detector through its interface: the keys and tones it reports and when, the ring under a
// task that falls behind, and its life over a call.
#include <gtest/gtest.h>

#include "dtmf_analysis.h"
#include "dtmf_fixture.h"
#include "hal_sys.h"

namespace {

using dtmf::kBlockLen;
using dtmf_test::Detect;
using dtmf_test::Digits;
using dtmf_test::Report;
using dtmf_test::Signal;

// 20 ms at 8 kHz. A 205-sample block is no whole number of frames, so the ring carries a remainder
// between processing steps.
constexpr int kFrame = 160;

struct DetectorTest : ::testing::Test {
    void SetUp() override
    {
        DTMF_DetectStop();      // whatever a previous test left: idle, nothing pending
        DTMF_DetectFinish();
        // Stopping a live detector leaves preStart set, and only a start consumes it; without this
        // pair a test's first start could run at once and cast no clock vote.
        DTMF_DetectStart(nullptr, 0, 0);   // and clear a voice path left started
        DTMF_DetectFinish();
        // Comes after the calls above, which can themselves vote for the clock and release it.
        dtmf_test::ResetNeighbours();
        dtmf_test::Reports().clear();
    }
    static void Push(std::vector<INT16>& pcm)
    {
        for (size_t at = 0; at < pcm.size(); at += kFrame) {
            DTMF_DetectPushVoiceData(pcm.data() + at, static_cast<UINT16>(std::min<size_t>(kFrame, pcm.size() - at)));
        }
    }
};

struct BlockCase {
    const char* what;
    int blocks;
    std::vector<Report> expected;
};

TEST_F(DetectorTest, AKeyCountsFromTwoBlocksAndIsReportedOnceAtTheFollowingSilence)
{
    const BlockCase cases[] = {
        {"one block is a click", 1, {}},
        {"two blocks make a key", 2, {{'5', DTMF_PERSIST_KEY}}},
        {"three blocks", 3, {{'5', DTMF_PERSIST_KEY}}},
        {"a long press is still one key", 40, {{'5', DTMF_PERSIST_KEY}}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        Signal s;
        // One whole block of silence first puts the key on a block boundary, so c.blocks is
        // exactly the count the debounce reaches.
        s.Silence(kBlockLen).Key('5', c.blocks * kBlockLen).Silence(3 * kBlockLen);
        EXPECT_EQ(Detect(s.Pcm()), c.expected);
    }
}

TEST_F(DetectorTest, EveryKeyOfThePadIsReportedAsItsCharacter)
{
    Signal s;
    // The 560-sample keys and 520-sample gaps are no multiples of 205, so the keys shift against
    // the blocks; a gap still holds at least one whole quiet block, which lets the next key be
    // reported.
    s.Keys("123A456B789C*0#D", 70, 65).Silence(2 * kBlockLen);
    EXPECT_EQ(Digits(Detect(s.Pcm())), "123A456B789C*0#D");
}

TEST_F(DetectorTest, AKeyRidingOnVoicedSpeechIsRejectedByThePitchCheck)
{
    Signal key, voiced;
    key.Silence(kBlockLen).Key('5', 4 * kBlockLen).Silence(3 * kBlockLen);
    EXPECT_EQ(Digits(Detect(key.Pcm())), "5");
    // The same pair with a strong 200-Hz voice under it (a speaker's pitch).
    voiced.Silence(kBlockLen);
    Signal pitch;
    pitch.Sines({200}, 4 * kBlockLen, -10);
    std::vector<INT16>& pcm = voiced.Key('5', 4 * kBlockLen).Silence(3 * kBlockLen).Pcm();
    // The 90% test sums only the eight key energies, with no 200 Hz term among them; the pitch
    // check rejects once that energy reaches 1% of the column's.
    for (size_t i = 0; i < pitch.Pcm().size(); ++i) { pcm[kBlockLen + i] = static_cast<INT16>(pcm[kBlockLen + i] + pitch.Pcm()[i]); }
    EXPECT_EQ(Detect(pcm), std::vector<Report>{});
}

TEST_F(DetectorTest, TwoKeysWithoutAQuietBlockBetweenThemReportOnlyTheFirst)
{
    Signal s;
    // The first '9' block closes '1' and leaves '9' held with count 0, which later '9' blocks do
    // not raise; the silence allows reporting again, but a key needs a count of two.
    s.Silence(kBlockLen).Key('1', 3 * kBlockLen).Key('9', 3 * kBlockLen).Silence(3 * kBlockLen);
    EXPECT_EQ(Digits(Detect(s.Pcm())), "1");
    Signal apart;
    // The single quiet block reports '1', which clears dtFlag; the silence after '9' sets it again
    // before closing '9'.
    apart.Silence(kBlockLen).Key('1', 3 * kBlockLen).Silence(kBlockLen).Key('9', 3 * kBlockLen).Silence(3 * kBlockLen);
    EXPECT_EQ(Digits(Detect(apart.Pcm())), "19");
}

struct ToneCase {
    const char* what;
    double hz;
    int blocks;
    UINT8 mode;
    std::vector<Report> expected;
};

TEST_F(DetectorTest, SignallingTonesAreReportedWithTheirPersistenceInTheModesThatListen)
{
    // The lengths sit on the debounce's limits: 14 blocks is the first long count, 13 the last
    // short one, 3 the shortest reported.
    const ToneCase cases[] = {
        {"1400 Hz, 14 blocks", 1400, 14, DTMF_MODE_ALL, {{'E', DTMF_PERSIST_TONE_LONG}}},
        {"1400 Hz, 13 blocks", 1400, 13, DTMF_MODE_ALL, {{'E', DTMF_PERSIST_TONE_SHORT}}},
        {"1400 Hz, 3 blocks", 1400, 3, DTMF_MODE_ALL, {{'E', DTMF_PERSIST_TONE_SHORT}}},
        {"1400 Hz, 2 blocks", 1400, 2, DTMF_MODE_ALL, {}},
        {"2300 Hz", 2300, 5, DTMF_MODE_ALL, {{'F', DTMF_PERSIST_TONE_SHORT}}},
        {"1900 Hz, tones only", 1900, 5, DTMF_MODE_TONES_ONLY, {{'G', DTMF_PERSIST_TONE_SHORT}}},
        {"1400 Hz, DTMF only", 1400, 14, DTMF_MODE_DTMF_ONLY, {}},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.what);
        Signal s;
        s.Silence(kBlockLen).Sines({c.hz}, c.blocks * kBlockLen, -3).Silence(3 * kBlockLen);
        EXPECT_EQ(Detect(s.Pcm(), c.mode), c.expected);
    }
    Signal key;
    key.Silence(kBlockLen).Key('7', 4 * kBlockLen).Silence(3 * kBlockLen);
    EXPECT_EQ(Detect(key.Pcm(), DTMF_MODE_TONES_ONLY), std::vector<Report>{}) << "tones only hears no key";
}

TEST_F(DetectorTest, AFullRingIsNotTakenForAnEmptyOneAndDropsOnlyWhatFindsNoRoom)
{
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    DTMF_DetectRun(0);
    // The task falls behind by a whole ring: 12 frames of a key arrive before it runs.
    Signal key;
    // Eleven frames take 1760 slots and leave room for 159 samples of the twelfth; storing its
    // last sample would make the indexes equal, which reads as empty.
    key.Key('5', 12 * kFrame);
    Push(key.Pcm());
    EXPECT_EQ(DTMF_Detect_Process(), 1);
    EXPECT_EQ(dtmf::g_debounce.blocks, 9u) << "1919 samples kept, one slot free: nine blocks";
    Signal more;
    // Joins the 74 samples left over, 1919 - 9 x 205. The second block then holds 29 key samples
    // and 176 silent ones, so it counts as quiet and '5' is closed by then.
    more.Key('5', kFrame).Silence(6 * kFrame);
    Push(more.Pcm());   // the ring is nearly empty again: all of it fits
    EXPECT_EQ(DTMF_Detect_Process(), 1);
    EXPECT_EQ(Digits(dtmf_test::Reports()), "5");
    // Full again: the frame that finds no room is dropped whole, the stream goes on after it.
    const UINT32 before = dtmf::g_debounce.blocks;
    Signal quiet;
    quiet.Silence(13 * kFrame);
    // 169 samples are left over, so 1750 fit: ten frames and 150 samples of the eleventh. That
    // makes 1919 again, nine blocks.
    Push(quiet.Pcm());
    (void)DTMF_Detect_Process();
    EXPECT_LE(dtmf::g_debounce.blocks - before, 10u);
    EXPECT_GE(dtmf::g_debounce.blocks - before, 9u);
}

TEST_F(DetectorTest, AStarvedTaskIsWokenOncePerProcessingStepNotOncePerFrame)
{
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    DTMF_DetectRun(0);
    std::vector<INT16> frame(kFrame, 1000);
    // The ring is full after 12 frames; later ones store nothing but still reach the wake-up
    // check, so wakeupPending alone holds the count at one.
    for (int i = 0; i < 600; ++i) { DTMF_DetectPushVoiceData(frame.data(), kFrame); }   // 12 s
    ASSERT_EQ(dtmf_test::Seen().posted.size(), 1u);
    EXPECT_EQ(dtmf_test::Seen().posted[0], (std::pair<HANDLE, UINT32>{0x4242, DTMF_EV_PROCESS}));
    (void)DTMF_Detect_Process();
    // The step clears wakeupPending on entry, before it reads the ring, so a frame arriving during
    // a step posts an event too.
    DTMF_DetectPushVoiceData(frame.data(), kFrame);
    EXPECT_EQ(dtmf_test::Seen().posted.size(), 2u) << "the next frame after a step wakes the task again";
}

TEST_F(DetectorTest, DetectionRunsOnlyBetweenTheVoicePathsStartAndStopOfAnArmedCall)
{
    Signal s;
    s.Silence(kBlockLen).Key('3', 3 * kBlockLen).Silence(3 * kBlockLen);
    // Armed, voice path not up: frames are not kept.
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    EXPECT_EQ(dtmf_test::Seen().votes, 1);
    EXPECT_EQ(dtmf_test::Seen().lastRate, static_cast<UINT32>(HAL_SYS_FREQ_250M));
    Push(s.Pcm());
    EXPECT_EQ(DTMF_Detect_Process(), -1);
    DTMF_DetectRun(0);
    EXPECT_EQ(DTMF_Detect_Process(), 1);
    EXPECT_TRUE(dtmf_test::Reports().empty()) << "the ring starts empty at the voice path's start";
    Push(s.Pcm());
    EXPECT_EQ(DTMF_Detect_Process(), 1);
    EXPECT_EQ(Digits(dtmf_test::Reports()), "3");
    // Stopped: frames are ignored and the mode falls back to all.
    DTMF_DetectStop();
    Push(s.Pcm());
    EXPECT_EQ(DTMF_Detect_Process(), -1);
    DTMF_DetectFinish();
    EXPECT_EQ(dtmf_test::Seen().releases, 0) << "the voice service lowers its own vote";
    EXPECT_EQ(Digits(dtmf_test::Reports()), "3");
}

TEST_F(DetectorTest, AVoicePathStartedBeforeTheCallIsArmedRunsDetectionAtOnce)
{
    DTMF_DetectRun(0);
    EXPECT_EQ(DTMF_Detect_Process(), -1) << "idle: nothing runs yet";
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    // DTMF_DetectRun on an idle detector sets preStart without voting, and the start that finds it
    // set skips the vote.
    EXPECT_EQ(dtmf_test::Seen().votes, 0);
    Signal s;
    s.Silence(kBlockLen).Key('#', 3 * kBlockLen).Silence(3 * kBlockLen);
    Push(s.Pcm());
    EXPECT_EQ(DTMF_Detect_Process(), 1);
    EXPECT_EQ(Digits(dtmf_test::Reports()), "#");
    // Finished, the default callback takes the reports; a second start is refused while running.
    DTMF_DetectStart(nullptr, 0, DTMF_MODE_TONES_ONLY);
    DTMF_DetectFinish();
    DTMF_DetectStart(nullptr, 0, DTMF_MODE_ALL);
    DTMF_DetectRun(0);
    Push(s.Pcm());
    EXPECT_EQ(DTMF_Detect_Process(), 1);
    EXPECT_EQ(Digits(dtmf_test::Reports()), "#");
}

TEST_F(DetectorTest, ACallThatEndsBeforeItsSpeechLowersTheClockAgain)
{
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    DTMF_DetectFinish();
    EXPECT_EQ(dtmf_test::Seen().votes, 1);
    EXPECT_EQ(dtmf_test::Seen().releases, 1);
}

TEST_F(DetectorTest, AKeyCutOffByTheEndOfACallIsNotReportedInTheNext)
{
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    DTMF_DetectRun(0);
    Signal cut;
    // These 820 samples are exactly four blocks, so the step empties the ring; '8' lives on only
    // in the debounce, held with count 3 and unreported for want of a quiet block.
    cut.Silence(kBlockLen).Key('8', 3 * kBlockLen);
    Push(cut.Pcm());
    (void)DTMF_Detect_Process();
    DTMF_DetectStop();
    DTMF_DetectFinish();
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    DTMF_DetectRun(0);
    Signal quiet;
    // The first quiet block would report a character still held, so this fails unless starting the
    // call puts the debounce back at rest.
    quiet.Silence(3 * kBlockLen);
    Push(quiet.Pcm());
    (void)DTMF_Detect_Process();
    EXPECT_EQ(dtmf_test::Reports(), std::vector<Report>{});
}

TEST_F(DetectorTest, FramesOfAnySizeAndContentKeepTheRingWhole)
{
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    DTMF_DetectRun(0);
    DTMF_DetectPushVoiceData(nullptr, 160);
    std::vector<INT16> big(5000);
    UINT32 seed = 12345;
    for (int round = 0; round < 200; ++round) {
        for (INT16& v : big) { seed = seed * 1103515245u + 12345u; v = static_cast<INT16>(seed >> 16); }
        // Up to 4999 samples against the 1919 the ring can hold, with a step only every third
        // round: pushes get trimmed or split at the ring's end. The fixed seed repeats the same
        // sequence on each run.
        const UINT16 len = static_cast<UINT16>((seed >> 3) % big.size());
        DTMF_DetectPushVoiceData(big.data(), len);
        if (round % 3 == 0) { (void)DTMF_Detect_Process(); }
    }
    // What the random blocks decode to is left open; the step must end with the detector still
    // running.
    EXPECT_EQ(DTMF_Detect_Process(), 1);
}

}  // namespace
