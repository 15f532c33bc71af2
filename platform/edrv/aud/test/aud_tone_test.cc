// Tones through the whole driver: each keypad tone started with aud_ToneStart is heard by the
// speaker sink and read back by multimon-ng as its digit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "aud_fixture.h"
#include "hal_timers.h"
#include "sim/shell_output.h"

namespace aud_tone_test {

using AudToneTest = AudDriverTest;

TEST_F(AudToneTest, EveryKeypadToneStartedThroughTheDriverIsReadAsItsDigit)
{
    if (std::system("multimon-ng -h >/dev/null 2>&1; sox --version >/dev/null 2>&1") != 0) { GTEST_SKIP() << "sox or multimon-ng missing"; }
    Run([] {
        const AUD_LEVEL_T level = {5, 0, 0, 1};   // -3 dB
        for (int code = HAL_AIF_DTMF_0; code <= HAL_AIF_DTMF_P; ++code) {
            ASSERT_EQ(aud_ToneStart(AUD_ITF_LOUD_SPEAKER, static_cast<SND_TONE_TYPE_T>(code), &level), AUD_ERR_NO);
            hal_TimDelay(1638);   // 100 ms
            ASSERT_EQ(aud_ToneStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_NO);
            // A silence as long as the tone keeps neighbouring digits apart for the decoder.
            hal_TimDelay(1638);
        }
    });
    // The fixture clears the votes, so this is one cast during the test: the last, left standing
    // after the final tone has stopped.
    EXPECT_EQ(aud_doubles::g.audioPlayerVotes.back(), 32768u);
    char path[] = "/tmp/aud_dtmf_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp has created the file to reserve a unique name; the WAV goes beside it under that
    // name plus .wav, so two files are removed at the end.
    close(fd);
    const std::string wav = std::string(path) + ".wav";
    ASSERT_TRUE(chip.Model<sim::AifModel>().WriteSpeakerWav(wav));
    // multimon-ng takes raw input as signed 16-bit mono at 22050 Hz, so sox resamples the sink's
    // WAV first.
    const std::string heard = sim::ShellOutput("sox " + wav + " -t raw -r 22050 -e signed -b 16 -c 1 - 2>/dev/null | multimon-ng -q -a DTMF -t raw - 2>/dev/null");
    std::string digits;
    // The marker is six characters long, so the digit stands at offset 6 from where it was found.
    for (size_t at = heard.find("DTMF: "); at != std::string::npos; at = heard.find("DTMF: ", at + 1)) { digits += heard[at + 6]; }
    EXPECT_EQ(digits, "0123456789ABCD*#");
    std::remove(path);
    std::remove(wav.c_str());
}

}  // namespace aud_tone_test
