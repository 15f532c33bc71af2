// The simulator's free-running speed at the network's load: the module with the sample
// application, booted from a fresh flash, with the transceiver link carrying what osmo-bts-trx
// sends (eight downlink bursts a frame, two frames ahead) and answering every uplink slot, but
// never waiting for the wall clock. Simulated seconds per wall second: a paced run needs well
// above 1, with room for the boot and for a loaded host. An average is not enough: a paced frame
// that takes the host longer than 4.615 ms delays the frames after it, so the run also tells the
// largest lag a paced run would have built from the same frames.
//   trx_bench [SECONDS]     simulated seconds to run (default 60)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "flash_image.h"
#include "runner.h"
#include "sim/memory.h"
#include "sim/trx_link.h"

namespace {

// What the BTS sends: its provisioning once, then the bursts of each frame the link reaches.
class SyntheticBts final : public sim::TrxSockets {
public:
    const sim::TrxLink* link = nullptr;
    bool Receive(sim::TrxChannel channel, std::span<std::uint8_t> buffer, std::size_t& length) override
    {
        if (channel == sim::TrxChannel::Control && command_ < std::size(kCommands)) {
            length = std::strlen(kCommands[command_]) + 1;
            std::memcpy(buffer.data(), kCommands[command_++], length);
            return true;
        }
        if (channel != sim::TrxChannel::Data || link == nullptr || !link->PoweredOn()) { return false; }
        const std::uint32_t fn = (link->FrameNumber() + 2) % sim::kHyperframe;
        if (fn == sentFn_ && tn_ == 8) { return false; }
        if (fn != sentFn_) { sentFn_ = fn, tn_ = 0; }
        buffer[0] = static_cast<std::uint8_t>(0x10 | tn_++);
        for (unsigned i = 0; i < 4; ++i) { buffer[1 + i] = static_cast<std::uint8_t>(fn >> (24 - 8 * i)); }
        buffer[5] = 0;
        for (unsigned i = 0; i < sim::AirBurst::kBits; ++i) { buffer[6 + i] = (i * 7 + fn) % 3 == 0; }
        length = 6 + sim::AirBurst::kBits;
        return true;
    }
    void Send(sim::TrxChannel, std::span<const std::uint8_t> datagram) override { sentBytes += datagram.size(); }
    std::uint64_t sentBytes = 0;

private:
    static constexpr const char* kCommands[] = {"CMD RXTUNE 1782000", "CMD TXTUNE 1877000", "CMD SETFORMAT 1", "CMD POWERON"};
    std::size_t command_ = 0;
    std::uint32_t sentFn_ = ~0u;
    unsigned tn_ = 0;
};

// A wall clock always far ahead: the link never waits. It notes the host time each air frame
// began, so the run also tells the lag a paced run would have built on this host.
class Unpaced final : public sim::WallClock {
public:
    const sim::TrxLink* link = nullptr;
    std::vector<std::int64_t> frameStartsNs;
    std::int64_t NowNs() override
    {
        if (link != nullptr && link->Stats().frames != frames_) {
            frames_ = link->Stats().frames;
            frameStartsNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch()).count());
        }
        return std::int64_t{1} << 62;
    }
    void SleepUntilNs(std::int64_t) override {}

private:
    std::uint64_t frames_ = 0;
};

// A paced frame may begin no earlier than its due time; one that the host could not finish in its
// 4.615 ms pushes the next ones late until idle frames make it up (waiting time in a queue).
struct PacedLag {
    double maxFrames = 0;
    double maxSettledFrames = 0;   // past the first 2 s, as the live check counts it
    double maxSettledAtSeconds = 0;   // where it was reached, in the clock's time
    // The frames past the first 2 s that took the host longest, slowest first (their start in
    // the clock's time, and how long they took): where a run's lag comes from.
    std::vector<std::pair<double, double>> slowest;
};

PacedLag LagOfAPacedRun(const std::vector<std::int64_t>& startsNs)
{
    constexpr double kFrameNs = 120e6 / 26;
    constexpr std::size_t kSettling = 434;   // 2 s of frames
    PacedLag out;
    double lag = 0;
    for (std::size_t k = 1; k < startsNs.size(); ++k) {
        const double took = static_cast<double>(startsNs[k] - startsNs[k - 1]);
        lag = std::max(0.0, lag + took - kFrameNs);
        out.maxFrames = std::max(out.maxFrames, lag / kFrameNs);
        if (k <= kSettling) { continue; }
        if (lag / kFrameNs > out.maxSettledFrames) {
            out.maxSettledFrames = lag / kFrameNs;
            out.maxSettledAtSeconds = static_cast<double>(k - 1) * kFrameNs / 1e9;
        }
        out.slowest.emplace_back(static_cast<double>(k - 1) * kFrameNs / 1e9, took / 1e6);
    }
    constexpr std::size_t kShown = 5;
    const auto shown = out.slowest.begin() + static_cast<std::ptrdiff_t>(std::min(kShown, out.slowest.size()));
    std::partial_sort(out.slowest.begin(), shown, out.slowest.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
    out.slowest.erase(shown, out.slowest.end());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::ifstream in(HX41_DEMO_SO, std::ios::binary);
    const std::vector<std::uint8_t> demo {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    sim::Memory& memory = sim::Memory::Instance();
    memory.EraseFlash();
    const std::span<std::uint8_t> flash {memory.FlashForModel(), sim::kFlash.size};
    if (demo.empty() || !flash_image::WriteBoot(flash) || !flash_image::WriteUserImage(flash, demo) || !(seconds > 0)) {
        std::fprintf(stderr, "trx_bench: cannot write the flash with %s (or a bad duration)\n", HX41_DEMO_SO);
        return 1;
    }
    auto owned = std::make_unique<SyntheticBts>();
    SyntheticBts* bts = owned.get();
    Unpaced wall;
    sim::TrxLink link(std::move(owned), sim::TrxLinkConfig{}, wall);
    bts->link = &link;
    wall.link = &link;
    sim::Board board;
    const auto start = std::chrono::steady_clock::now();
    const sim::runner::Report report =
        sim::runner::RunModule(board, static_cast<sim::Time>(seconds * sim::kUnitsPerSecond), {}, nullptr, &link);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double simulated = static_cast<double>(report.elapsed) / sim::kUnitsPerSecond;
    std::printf("%.1f simulated s in %.2f wall s: %.1f simulated s per wall s\n", simulated, wallSeconds, simulated / wallSeconds);
    std::printf("link: %llu frames, %llu downlink bursts, %llu uplink PDUs, %llu bytes sent\n",
                static_cast<unsigned long long>(link.Stats().frames), static_cast<unsigned long long>(link.Stats().downlinkBursts),
                static_cast<unsigned long long>(link.Stats().uplinkNope + link.Stats().uplinkBursts),
                static_cast<unsigned long long>(bts->sentBytes));
    const PacedLag lag = LagOfAPacedRun(wall.frameStartsNs);
    std::printf("paced on this host: lag max %.2f frames (%.2f after the first 2 s, at %.3f s; a live run needs below 2)\n",
                lag.maxFrames, lag.maxSettledFrames, lag.maxSettledAtSeconds);
    std::printf("slowest frames after the first 2 s (ms):");
    for (const auto& [at, ms] : lag.slowest) { std::printf(" %.1f at %.3f s", ms, at); }
    std::printf("\n");
    return 0;
}
