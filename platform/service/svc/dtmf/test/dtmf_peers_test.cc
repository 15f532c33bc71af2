// Keys keyed as TS 23.014 keys them (70 ms tones, 65 ms pauses), at the levels, twists and
// frequency offsets a network delivers and through the AMR codec, heard by the detector and by
// two independent ones on the same PCM: spandsp's dtmf_rx and multimon-ng.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <spandsp.h>

#include "dtmf_amr.h"
#include "dtmf_fixture.h"
#include "sim/shell_output.h"

namespace {

using dtmf_test::Signal;
using dtmf_test::ThroughAmr;

constexpr char kPad[] = "123A456B789C*0#D";

enum class Codec { None, Amr122, Amr475 };

std::string Spandsp(const std::vector<INT16>& pcm)
{
    dtmf_rx_state_t* s = dtmf_rx_init(nullptr, nullptr, nullptr);
    dtmf_rx_parms(s, 0, 8, 8, -99);   // twist accepted up to 8 dB either way
    (void)dtmf_rx(s, pcm.data(), static_cast<int>(pcm.size()));
    char digits[128] = {};
    const size_t n = dtmf_rx_get(s, digits, sizeof digits - 1);
    dtmf_rx_free(s);
    return std::string(digits, n);
}

std::string Multimon(const std::vector<INT16>& pcm)
{
    char path[] = "/tmp/dtmf_peer_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) { return "?"; }
    const auto bytes = static_cast<ssize_t>(pcm.size() * sizeof(INT16));
    const bool written = write(fd, pcm.data(), static_cast<size_t>(bytes)) == bytes;
    close(fd);
    // multimon-ng reads 22050 Hz.
    const std::string heard = written ? sim::ShellOutput(std::string("sox -t raw -r 8000 -e signed -b 16 -c 1 ") + path +
                                                         " -t raw -r 22050 -e signed -b 16 -c 1 - 2>/dev/null"
                                                         " | multimon-ng -q -a DTMF -t raw - 2>/dev/null")
                                      : "";
    std::remove(path);
    std::string digits;
    for (size_t at = heard.find("DTMF: "); at != std::string::npos; at = heard.find("DTMF: ", at + 1)) { digits += heard[at + 6]; }
    return digits;
}

struct PeerCase {
    const char* what;
    double dbm0;
    double twistDb;   // the column group louder (negative: the row group)
    double offset;
    Codec codec;
    const char* ours;         // what the detector hears of kPad
    bool peersHearAll;        // both peers hear the whole pad (else their figures are measured only)
    int onMs = 70;
};

std::vector<INT16> Keyed(const PeerCase& c)
{
    Signal s;
    s.Silence(800).Keys(kPad, c.onMs, 65, c.dbm0, c.twistDb, c.offset).Silence(1600);
    std::vector<INT16>& pcm = s.Pcm();
    switch (c.codec) {
    case Codec::None: return pcm;
    case Codec::Amr122: return ThroughAmr(pcm, MR122);
    case Codec::Amr475: return ThroughAmr(pcm, MR475);
    }
    return pcm;
}

bool PeersAtHand() { return std::system("multimon-ng -h >/dev/null 2>&1; sox --version >/dev/null 2>&1") == 0; }

// Where the detector misses a key a peer hears, its pitch check is the reason: a 205-sample block
// without a window leaks a loud 697-Hz row (or a column pulled 1.5 % off its bin, which loses
// about 6 dB) into the 350-Hz pitch bin at more than 1 % of the column's energy, in some of the
// phases a key starts with; a 70-ms key spans only two or three blocks, and one such block costs
// it. multimon-ng is the strictest of the three about twist and offset.
TEST(DtmfPeers, KeyedSequencesAreHeardOnceEachAsTheIndependentDetectorsHearThem)
{
    if (!PeersAtHand()) { GTEST_SKIP() << "sox or multimon-ng missing"; }
    const PeerCase cases[] = {
        {"-3 dBm0", -3, 0, 0, Codec::None, kPad, true},
        {"-10 dBm0", -10, 0, 0, Codec::None, kPad, true},
        {"-25 dBm0", -25, 0, 0, Codec::None, kPad, true},
        {"-40 dBm0", -40, 0, 0, Codec::None, kPad, true},
        {"1 % low", -10, 0, -0.01, Codec::None, kPad, false},
        {"1.5 % high", -10, 0, 0.015, Codec::None, kPad, false},
        {"1.5 % low: 'A' fails the pitch check", -10, 0, -0.015, Codec::None, "123456B789C*0#D", false},
        {"columns 4 dB up", -12, 4, 0, Codec::None, kPad, true},
        {"rows 4 dB up", -10, -4, 0, Codec::None, kPad, true},
        {"columns 8 dB up", -16, 8, 0, Codec::None, kPad, false},
        {"rows 8 dB up: '2' fails the pitch check", -10, -8, 0, Codec::None, "13A456B789C*0#D", false},
        {"rows 8 dB up, 1.5 % low, -20 dBm0: the pitch check", -20, -8, -0.015, Codec::None, "479C*0#D", false},
        {"AMR 12.2", -10, 0, 0, Codec::Amr122, kPad, true},
        {"AMR 12.2, -25 dBm0", -25, 0, 0, Codec::Amr122, kPad, true},
        {"AMR 12.2, 1.5 % high, columns 4 dB up", -12, 4, 0.015, Codec::Amr122, kPad, false},
        {"AMR 12.2, rows 8 dB up: '2' and 'A', the pitch check", -10, -8, 0, Codec::Amr122, "13456B789C*0#D", false},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<INT16> pcm = Keyed(c);
        EXPECT_EQ(dtmf_test::Digits(dtmf_test::Detect(pcm)), c.ours);
        if (c.peersHearAll) {
            EXPECT_EQ(Spandsp(pcm), kPad);
            EXPECT_EQ(Multimon(pcm), kPad);
        }
    }
}

// What the detector must not hear: keys 3.5 % off (nor do the peers), and keys of 20 ms (spandsp
// neither; multimon-ng takes them: it asks for less than one of our blocks).
TEST(DtmfPeers, KeysFarOffTheirFrequenciesOrTooShortAreHeardByNone)
{
    if (!PeersAtHand()) { GTEST_SKIP() << "sox or multimon-ng missing"; }
    const PeerCase cases[] = {
        {"3.5 % high", -10, 0, 0.035, Codec::None, "", false},
        {"3.5 % low", -10, 0, -0.035, Codec::None, "", false},
        {"20 ms", -10, 0, 0, Codec::None, "", false, 20},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<INT16> pcm = Keyed(c);
        EXPECT_EQ(dtmf_test::Digits(dtmf_test::Detect(pcm)), "");
        EXPECT_EQ(Spandsp(pcm), "");
        EXPECT_EQ(Multimon(pcm), c.onMs == 20 ? kPad : "");
    }
}

}  // namespace
