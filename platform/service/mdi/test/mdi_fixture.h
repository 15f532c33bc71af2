// The media layer on the kernel and the simulated chip: the real audio driver on the chip's
// models (its calibration, clock votes and power supplies from the driver's test doubles), the
// real "MMC Task" and "ASYNFS Task", and a small file system of the test's own mounted at "/m"
// that holds the test's files in memory and counts every write. A test task plays like an
// application: it opens a file, calls the MCI_ functions and waits for the finished callback.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mci.h"
#include "mmc.h"

namespace sim {
class SdCard;
}

namespace mdi_test {

using Bytes = std::vector<std::uint8_t>;

// What one run saw.
struct MediaRun {
    std::vector<MCI_ERR_T> finished;          // the play callback's results, in order
    std::vector<std::uint32_t> votes;         // the audio player's clock votes, in order
    std::vector<std::int16_t> sink;           // the speaker sink, interleaved by channel
    unsigned sinkChannels = 0;
    std::uint32_t sinkRate = 0;
    int writes = 0;                           // writes to the test's file system
    bool quiet = false;                       // the run ended with every task waiting
    std::string message;
};

// What the speaker sink heard.
struct Sink {
    std::vector<std::int16_t> samples;        // interleaved by channel
    unsigned channels = 0;
    std::uint32_t rate = 0;
};

// The files of the test's file system, by name under "/m/". A file erased while open is gone:
// reads of its handle fail.
extern std::map<std::string, Bytes> g_files;

// The card in the memory-card slot of the next RunMedia's board (none by default).
extern sim::SdCard* g_slotCard;

// A fault of the test's file system in the reads of one file: from byte `failAt` on they fail
// (an I/O error); one that starts before `shortAt` stops there.
struct ReadFault {
    std::string name;
    std::size_t failAt = SIZE_MAX;
    std::size_t shortAt = SIZE_MAX;
};
extern ReadFault g_readFault;

// Runs `body` in an application task (priority 200) on a fresh kernel with the media task
// started, the device manager's interface `itf` at speaker level 5 and unity gains, for at most
// `seconds` of simulated time. The media and audio mutexes are created once per start of the
// firmware, as on the chip: one run per test process.
MediaRun RunMedia(const std::function<void()>& body, int itf = 2, double seconds = 20);

// In the application task: opens "/m/NAME" for reading.
int Open(const char* name);
// In the application task: what was heard, voted and finished since the last take (or the start).
Sink TakeSink();
std::vector<std::uint32_t> TakeVotes();
std::vector<MCI_ERR_T> TakeFinished();
// In the application task: the microphone source from now on (then silence).
void SetMicrophone(std::vector<std::int16_t> samples);
// In the application task: waits until the play callback has been called (or `ms` pass).
bool WaitFinished(int ms = 15000);
// The callback the application tasks hand to MCI_AudioPlay.
void OnFinished(MCI_ERR_T result);

// Host tools.
bool Have(const char* tool);
std::string TempDir();
Bytes ReadHostFile(const std::string& path);
// A shell command's 16-bit little-endian samples on stdout ("... -t raw -" or "ffmpeg ... -f s16le -").
std::vector<std::int16_t> DecodedBy(const std::string& command);

}  // namespace mdi_test
