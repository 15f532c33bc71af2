// One power scan pass of a whole band (GSM 900's 124 carriers by default, four samples each)
// through layer 1's power job, the physical layer, the BCPU program and five scripted carriers
// on the simulated chip: the simulated time the pass takes and the host's wall time for it.
// Both hold the simulated chip's work too: compare them between versions of layer 1. The
// number of carriers may be given as the argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "scripted_band.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr sim::test::CarrierLevel kBand[] = {{2, -48}, {30, -62}, {60, -77}, {90, -91}, {120, -104}};

}  // namespace

int main(int argc, char** argv)
{
    u16 carriers = 124;
    if (argc > 1) { carriers = static_cast<u16>(std::atoi(argv[1])); }
    if (carriers == 0 || carriers > L1_POWER_LIST_SIZE) { carriers = 124; }
    l1_air::AirBench bench;
    for (const auto& cell : sim::test::BandAtLevels(kBand)) { bench.AddCell(cell); }
    Clock::duration wall {};
    sim::Time simulated = 0;
    bool answered = false;
    bench.Run([&] {
        l1_air::InitReq(0);
        task_bench::Sleep(20);
        task_bench::Bytes list {static_cast<u8>(carriers), static_cast<u8>(carriers >> 8), 0, 0};
        for (u16 a = 1; a <= carriers; ++a) { list.insert(list.end(), {static_cast<u8>(a), static_cast<u8>(a >> 8), 0, 0}); }
        const sim::Time from = sim::Chip::Current().Now();
        const auto start = Clock::now();
        task_bench::Post(L1_MBX, L1_POWER_REQ, 0, list);
        const auto rsp = l1_air::WaitRr(L1_POWER_RSP, 0, 120000);
        wall = Clock::now() - start;
        answered = rsp.has_value();
        if (answered) { simulated = rsp->at - from; }
        l1_air::InitReq(0);
        task_bench::Sleep(20);
    }, sim::Seconds(600));
    if (!answered) {
        std::printf("the power scan was not answered\n");
        return 1;
    }
    std::printf("power scan of %u carriers: %8.2f s simulated, %8.2f s host\n", carriers,
                static_cast<double>(simulated) / static_cast<double>(sim::Seconds(1)),
                std::chrono::duration<double>(wall).count());
    return 0;
}
