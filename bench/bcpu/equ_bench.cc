// Host time per equalised normal burst, per normal burst with interference cancellation (two
// samples per symbol), per SCH and per FCCH capture half of the BCPU's signal processing (on the
// accelerator models), from the air model's GMSK samples at 12 dB.
//   bcpu_equ_bench                       timed run, one second per operation
//   bcpu_equ_bench nb|cancel|sch|fcch N  exactly N operations, for guest-instruction counts
//                                   (qemu-insn/count: run with N and with 0, divide the difference)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "sim/chip.h"
#include "sim/models/air_channel.h"
#include "spp_burst.h"
#include "spp_coding.h"
#include "spp_equalize.h"

namespace {

constexpr unsigned kSets = 16;   // different captures, cycled
using Capture = std::vector<SPP_COMPLEX_T>;

Capture Render(const std::vector<std::uint8_t>& bits, unsigned n, int lead, std::uint64_t key, unsigned perSymbol = 1)
{
    sim::air::BurstChannel ch;
    ch.snrDb = 12;
    ch.burstKey = key;
    ch.profile.taps = {{0, 0, 0}, {4 * sim::kQuarterBit, -3, 1.0}};
    std::vector<sim::air::Cplx> out(n);
    sim::air::RenderBurst(bits, ch, perSymbol, -lead, out);
    Capture c(n);
    for (unsigned k = 0; k < n; ++k) {
        c[k].i = static_cast<INT16>(std::lround(out[k].real()));
        c[k].q = static_cast<INT16>(std::lround(out[k].imag()));
    }
    return c;
}

std::vector<std::uint8_t> RandomBits(std::mt19937& rng, unsigned n)
{
    std::vector<std::uint8_t> b(n);
    for (auto& x : b) { x = rng() & 1u; }
    return b;
}

struct Sets {
    std::vector<Capture> nb, nb2, sch, fcch;
};

Sets Prepare()
{
    std::mt19937 rng(1);
    Sets s;
    for (unsigned i = 0; i < kSets; ++i) {
        std::vector<std::uint8_t> nb = RandomBits(rng, 148);
        for (unsigned k = 0; k < 26; ++k) { nb[61 + k] = (g_sppGsmTscNburst[i % 8] >> k) & 1u; }
        for (unsigned k : {0u, 1u, 2u, 145u, 146u, 147u}) { nb[k] = 0; }
        s.nb.push_back(Render(nb, SPP_NB_CAPTURE, 4, i));
        s.nb2.push_back(Render(nb, SPP_NB_SAIC_SAMPLES, 4, i, 2));
        s.sch.push_back(Render(RandomBits(rng, 148), SPP_SCH_CAPTURE, 12, i));
        s.fcch.push_back(Render(RandomBits(rng, 3 * 142), 3 * 142, 0, i));
    }
    return s;
}

unsigned g_sink = 0;

void Run(const Sets& s, char what, unsigned i)
{
    static UINT32 work[SPP_DECODE_WORK_WORDS];
    if (what == 'n') {
        Capture c = s.nb[i % kSets];
        UINT8 soft[SPP_NB_SOFT_BITS];
        SPP_N_BURST_RESULT_T r;
        spp_EqualizeNBurst(c.data(), static_cast<UINT8>(i % 8), soft, 0, &r);
        g_sink += soft[5] + r.Snr;
    } else if (what == 'c') {
        const Capture& c = s.nb2[i % kSets];
        UINT8 soft[SPP_NB_SOFT_BITS], saic[SPP_NB_SOFT_BITS];
        SPP_N_BURST_RESULT_T r;
        spp_EqualizeNBurstSaic(c.data(), static_cast<UINT8>(i % 8), soft, saic, 0, &r);
        g_sink += saic[5] + r.Snr;
    } else if (what == 's') {
        Capture c = s.sch[i % kSets];
        SPP_SCH_RESULT_T r;
        g_sink += spp_EqualizeDecodeSch(c.data(), work, &r) + r.TOf;
    } else {
        // One capture half of a search that never finds an FCCH (the usual case).
        static Capture halves;
        halves = s.fcch[(i / 3) % kSets];
        SPP_FCCH_RESULT_T r;
        g_sink += spp_SearchFcch(halves.data(), i % 3 == 0, TRUE, FALSE, &r);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    sim::Board board;
    sim::Chip chip{board};
    spp_Open(&g_sppStartParams);
    const Sets sets = Prepare();
    if (argc == 3) {
        const char what = argv[1][0];
        const unsigned n = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        for (unsigned i = 0; i < n; ++i) { Run(sets, what, i); }
        std::printf("%u operations (%u)\n", n, g_sink & 1u);
        return 0;
    }
    for (const auto& [what, name] : {std::pair{'n', "normal burst"}, std::pair{'c', "cancelling"}, std::pair{'s', "SCH"}, std::pair{'f', "FCCH half"}}) {
        const auto start = std::chrono::steady_clock::now();
        unsigned n = 0;
        double seconds = 0;
        while (seconds < 1.0) {
            for (unsigned k = 0; k < 16; ++k) { Run(sets, what, n++); }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::printf("%-13s %8.1f us host time each (%u runs)\n", name, 1e6 * seconds / n, n);
    }
    return g_sink == 0xFFFFFFFFu;
}
