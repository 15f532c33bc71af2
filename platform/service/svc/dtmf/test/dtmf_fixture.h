// What the detector's tests share: signals built sample by sample, the detector run over them as
// the voice service and the device-monitor task run it, and the doubles of its neighbours.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "cs_types.h"
#include "dtmf.h"

namespace dtmf_test {

// Level of a sine in dBm0 in 16-bit PCM: full scale is +3.14 dBm0, as in G.711.
double Amplitude(double dbm0);

// A signal assembled piece by piece; phases run on across pieces.
class Signal {
public:
    // A key pressed: its row and column, each at `dbm0`, the column `twistDb` louder (negative:
    // quieter), both frequencies off by `offset` (0.015 = 1.5 % high).
    Signal& Key(char key, int samples, double dbm0 = -10, double twistDb = 0, double offset = 0);
    // A sine (or two) at the given level each.
    Signal& Sines(std::initializer_list<double> hz, int samples, double dbm0 = -10);
    Signal& Silence(int samples);
    // TS 23.014's keying: each key `onMs` long, then `offMs` of silence.
    Signal& Keys(const std::string& keys, int onMs, int offMs, double dbm0 = -10, double twistDb = 0, double offset = 0);
    std::vector<INT16>& Pcm() { return pcm_; }

private:
    void Add(const std::vector<std::pair<double, double>>& hzAndAmplitude, int samples);
    std::vector<INT16> pcm_;
    double t_ = 0;
};

struct Report {
    char c;
    UINT32 persistence;
    bool operator==(const Report&) const = default;
};

// The detector over the whole signal, for a call in `mode`: frames of 160 samples pushed, each
// followed by one processing step. What the callback got.
std::vector<Report> Detect(std::span<const INT16> pcm, UINT8 mode = DTMF_MODE_ALL);
// The characters alone.
std::string Digits(const std::vector<Report>& reports);

// The callback the tests arm: it collects into Reports().
void Collect(char c, UINT32 persistence);
std::vector<Report>& Reports();

// The neighbours' doubles: the system clock's votes under "VOIS", the events posted and the
// device-monitor task's handle.
struct Neighbours {
    HANDLE deviceMonitor = 0x4242;
    int votes = 0;          // requests for 249.6 MHz
    int releases = 0;
    UINT32 lastRate = 0;
    std::vector<std::pair<HANDLE, UINT32>> posted;   // task, event
};
Neighbours& Seen();
void ResetNeighbours();

}  // namespace dtmf_test
