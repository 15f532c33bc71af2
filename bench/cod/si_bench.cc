// SI3 decodes per second by RR's hand decoder into a serving cell's records, beside the CSN.1
// interpreter's figures of cod_bench and rlcmac_bench. Run as `si_bench si3 N` it decodes N
// times and prints nothing else (for guest-instruction counts); where the emulator's counter is
// at hand the benchmark counts itself and prints guest instructions per decode.
#include "insn_count.h"
#include "per_second.h"

#include "rr_ctx.h"
#include "rr_si.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// SYSTEM INFORMATION TYPE 3 with rest octets (early classmark sending, 3G restriction).
constexpr u8 kSi3[] = {0x49, 0x06, 0x1b, 0x00, 0x00, 0x62, 0xf2, 0x24, 0x04, 0xd2, 0x49, 0x03,
                       0x01, 0x27, 0x5d, 0x40, 0xe5, 0x04, 0x00, 0x39, 0x2b, 0x2b, 0x2b};

rr_Cell_t g_cell;
rr_ReselPar_t g_resel;
rr_ServPar_t g_serv;

void SetUp()
{
    pRRCtx = &rr_Data[0];
    g_cell.Arfcn = 0x20;
    g_cell.ReselP = &g_resel;
    g_cell.ServP = &g_serv;
    g_resel.Si13Pos = g_resel.Si2QPos = 255;
    pRRCtx->MainCell = &g_cell;
    (void)rri_StoreBsi(&g_cell, kSi3, sizeof kSi3, 51 * 2);   // the first one changes the records
}

long Decode()
{
    (void)rri_StoreBsi(&g_cell, kSi3, sizeof kSi3, 51 * 2);
    return g_cell.RecInfo + g_serv.T3212;
}

}  // namespace

int main(int argc, char** argv)
{
    SetUp();
    if (argc == 3) {
        const long count = std::atol(argv[2]);
        long checksum = 0;
        for (long i = 0; i < count; ++i) checksum += Decode();
        std::printf("si3 x %ld: checksum %ld\n", count, checksum);
        return 0;
    }
    const bench::Rate rate = bench::PerSecond(Decode);
    std::printf("%-46s %10.0f decodes/s (checksum %ld)\n", "SYSTEM INFORMATION TYPE 3 (hand)", rate.perSecond,
                rate.checksum);
    constexpr long kCounted = 1000;
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {"si3", std::to_string(2 * kCounted)}, {"si3", std::to_string(kCounted)},
                                             kCounted),
        "decode");
    return 0;
}
