/*
 * Builds test signals sample by sample, plays them through the detector as a call, and stands in
 * for the clock, task and event functions it uses. Signal appends samples and moves its time t_
 * along, silence included, so the parts of one signal share a single time line. Reports and
 * recorded calls gather in g_reports and g_seen, which outlive a test and must be cleared between
 * tests.
 */
#include "dtmf_fixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bal.h"
#include "cos.h"
#include "hal_clk.h"

namespace dtmf_test {

namespace {

constexpr double kRowHz[4] = {697, 770, 852, 941};
constexpr double kColumnHz[4] = {1209, 1336, 1477, 1633};
constexpr char kKeypad[] = "123A456B789C*0#D";
constexpr int kFrame = 160;

std::vector<Report> g_reports;
Neighbours g_seen;

}  // namespace

double Amplitude(double dbm0) { return 32767.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0); }

void Signal::Add(const std::vector<std::pair<double, double>>& hzAndAmplitude, int samples)
{
    for (int n = 0; n < samples; ++n, t_ += 1.0 / 8000) {
        double v = 0;
        for (const auto& [hz, a] : hzAndAmplitude) { v += a * std::sin(2 * std::numbers::pi * hz * t_); }
        pcm_.push_back(static_cast<INT16>(std::clamp(std::lround(v), -32768L, 32767L)));
    }
}

Signal& Signal::Key(char key, int samples, double dbm0, double twistDb, double offset)
{
    // The key must be one of kKeypad's characters, as the index is used unchecked. '9' is at 10:
    // row 10 / 4 = 2, 852 Hz, and column 10 % 4 = 2, 1477 Hz.
    const auto at = static_cast<int>(std::string_view(kKeypad).find(key));
    Add({{kRowHz[at / 4] * (1 + offset), Amplitude(dbm0)}, {kColumnHz[at % 4] * (1 + offset), Amplitude(dbm0 + twistDb)}}, samples);
    return *this;
}

Signal& Signal::Sines(std::initializer_list<double> hz, int samples, double dbm0)
{
    std::vector<std::pair<double, double>> parts;
    for (double f : hz) { parts.emplace_back(f, Amplitude(dbm0)); }
    Add(parts, samples);
    return *this;
}

Signal& Signal::Silence(int samples)
{
    pcm_.insert(pcm_.end(), static_cast<size_t>(samples), 0);
    t_ += samples / 8000.0;
    return *this;
}

Signal& Signal::Keys(const std::string& keys, int onMs, int offMs, double dbm0, double twistDb, double offset)
{
    for (char k : keys) { Key(k, onMs * 8, dbm0, twistDb, offset).Silence(offMs * 8); }
    return *this;
}

std::vector<Report> Detect(std::span<const INT16> pcm, UINT8 mode)
{
    g_reports.clear();
    // A start is refused unless the detector is idle, so any earlier call is ended first.
    DTMF_DetectFinish();
    DTMF_DetectStart(Collect, 0, mode);
    DTMF_DetectRun(0);
    for (size_t at = 0; at < pcm.size(); at += kFrame) {
        // Copied because the push takes a non-const pointer. Processing after each frame leaves
        // fewer than 205 samples behind, so the ring never fills here.
        std::vector<INT16> frame(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                                 pcm.begin() + static_cast<std::ptrdiff_t>(std::min(pcm.size(), at + kFrame)));
        DTMF_DetectPushVoiceData(frame.data(), static_cast<UINT16>(frame.size()));
        (void)DTMF_Detect_Process();
    }
    DTMF_DetectStop();
    DTMF_DetectFinish();
    return g_reports;
}

std::string Digits(const std::vector<Report>& reports)
{
    std::string s;
    for (const Report& r : reports) { s += r.c; }
    return s;
}

void Collect(char c, UINT32 persistence) { g_reports.push_back({c, persistence}); }
std::vector<Report>& Reports() { return g_reports; }
Neighbours& Seen() { return g_seen; }
void ResetNeighbours() { g_seen = {}; }

}  // namespace dtmf_test

// The detector's neighbours: the clock tree's votes, the system-service tasks' handles and the OS
// layer's event post.
extern "C" HANDLE BAL_TH(UINT8 prio)
{
    return prio == BAL_DEV_MONITOR_TASK_PRIORITY ? dtmf_test::g_seen.deviceMonitor : 0;
}

extern "C" bool hal_SwRequestClk(uint32_t fourCC, uint32_t rate)
{
    if (fourCC == HAL_FourCC("VOIS")) {
        ++dtmf_test::g_seen.votes;
        dtmf_test::g_seen.lastRate = rate;
    }
    return true;
}

extern "C" BOOL hal_SwReleaseClk(uint32_t fourCC)
{
    if (fourCC == HAL_FourCC("VOIS")) { ++dtmf_test::g_seen.releases; }
    return TRUE;
}

extern "C" BOOL COS_SendEvent(HANDLE hTask, COS_EVENT* pEvent, UINT32, UINT16)
{
    // Keeps the id rather than the pointer: the event is a local of the sender.
    dtmf_test::g_seen.posted.emplace_back(hTask, pEvent->nEventId);
    return TRUE;
}
