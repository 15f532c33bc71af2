// The cost per TDMA frame of packet transfer with a four-slot downlink TBF: layer 1's PDCH job
// receiving and decoding a CS-1 to CS-4 block on each of four timeslots every block period,
// over the physical layer, the BCPU program and a scripted cell. Reported as guest
// instructions per frame where the instruction counter is at hand: a run with N frames of
// transfer against one with none, and the same for N frames camped without a TBF; their
// difference is what the transfer adds (the simulated chip's share included: compare the
// figures between versions of layer 1). The number of frames may be given as the argument,
// "idle" as the second to stay camped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "insn_count.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_cell_network.h"
#include "l1_packet.h"
#include "l1_pdch_cell.h"

namespace {

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;
constexpr u8 kTsc = 5;
constexpr u8 kDlTfi = 9;
constexpr unsigned kFirstTn = 1;
constexpr unsigned kSlots = 4;

// 16384 ticks a second, 1 / (4.615 ms) frames a second.
u32 MsOfFrames(u32 frames) { return static_cast<u32>(u64{frames} * 60 / 13); }

void ConfigureDownlink()
{
    l1_TBFCfgReq_t req {};
    req.TBFBitmap = L1_TBF_DL;
    l1_CmnAssgt_t& a = req.CmnAssgt;
    a.MacMode = L1_MAC_DYNAMIC;
    a.TSC = kTsc;
    a.TFI[1] = kDlTfi;
    a.ParamBitmap = L1_TBF_PAR_FREQ | L1_TBF_PAR_DL_TFI;
    for (unsigned tn = kFirstTn; tn < kFirstTn + kSlots; ++tn) { a.TsAlloc[1] = static_cast<u8>(a.TsAlloc[1] | 0x80u >> tn); }
    a.ST = L1_ST_NONE;
    a.FreqParam.NbArfcn = 1;
    a.FreqParam.MA[0] = kArfcn;
    a.GPTimAdv = {0, {0, 0}, {0xFF, 0xFF}, 0};
    task_bench::Bytes body(sizeof(req));
    std::memcpy(body.data(), &req, sizeof(req));
    task_bench::Post(L1_MBX, L1_TBF_CFG_REQ, kSim, body);
}

}  // namespace

int main(int argc, char** argv)
{
    u32 frames = 2000;
    if (argc > 1) { frames = static_cast<u32>(std::atoi(argv[1])); }
    const bool idle = argc > 2 && std::string(argv[2]) == "idle";
    sim::test::CellConfig config = l1_air::TestCell(kArfcn, 0x1D);
    for (unsigned tn = kFirstTn; tn < kFirstTn + kSlots; ++tn) { config.slots[tn] = sim::test::SlotUse::Scripted; }
    config.tsc = kTsc;
    l1_air::AirBench bench(7, false);
    std::vector<unsigned> slots;
    for (unsigned tn = kFirstTn; tn < kFirstTn + kSlots; ++tn) { slots.push_back(tn); }
    l1_air::PdchCell pdch(bench, bench.AddCell(config), slots);
    pdch.SetBlocks([](std::uint32_t block, unsigned tn) {
        return std::optional(l1_air::PdchCell::DataBlock((block + tn) % 4, kDlTfi, block * 8 + tn));
    });
    bool configured = idle;
    bench.Run([&] {
        l1_air::CampWithMonitoring(kSim, kArfcn, 2);
        if (!idle) {
            ConfigureDownlink();
            configured = l1_air::WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value();
            task_bench::Sleep(200);
        }
        task_bench::Received().clear();
        task_bench::Sleep(MsOfFrames(frames));
        task_bench::Received().clear();
        if (!idle) {
            task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_DL});
            task_bench::Sleep(100);
        }
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    }, sim::Seconds(600), false);
    if (!configured) {
        std::printf("the TBF was not configured\n");
        return 1;
    }
    if (bench::IsCountedRun() || frames == 0) { return 0; }
    const u32 counted = frames / 4;
    std::printf("four-slot downlink TBF, %u frames of transfer against none:\n", counted);
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {std::to_string(counted)}, {"0"}, counted), "frame");
    std::printf("camped without a TBF, %u frames against none:\n", counted);
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {std::to_string(counted), "idle"}, {"0", "idle"}, counted), "frame");
    return 0;
}
