/*
 * Runs a stack on a simulated chip whose air is a BTS transceiver link, and checks that the
 * expected cell is broadcasting. RunWithStandIn opens the link, installs its downlink as layer 1
 * and passes control to RunOnLiveCell, which builds the chip and runs the scenario. The SIM
 * identity is written straight into RR's and MM's contexts, and camping is driven by mailbox
 * messages from inside the scenario.
 */
#include "rr_live_cell.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <osmocom/gsm/gsm48_rest_octets.h>
}

#include "itf_l1.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "mm_ctx.h"
#include "osmo_trx_air.h"
#include "osmo_trx_downlink.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_task.h"
#include "sim/chip.h"
#include "task_bench.h"

namespace rr_test {

namespace {

// Length 8, then digit 1 (0) above the type 0x9, then swapped digit pairs: the final 0x10 holds 0
// and 1.
constexpr u8 kEfImsi[9] = {0x08, 0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10};
constexpr u8 kHomePlmn[3] = {0x00, 0xF1, 0x10};

}  // namespace

bool LiveCellOnAir(l1_standin::OsmoTrxDownlink& downlink)
{
    using l1_standin::Channel;
    if (downlink.Synchronise(kLiveArfcn) != kLiveBsic) { return false; }
    const u32 fn = downlink.FrameNumber();
    // The BCCH block fills frames 2 to 5 of the 51-multiframe, so it is complete only from frame
    // 6. At fn 1000, 1000 % 51 is 31 and the block read starts at 971. Another message there also
    // gives false, so one false does not prove the cell absent.
    if (fn % 51 < 6) { return false; }
    const auto block = downlink.ReceiveOn(kLiveArfcn, {Channel::Bcch, 0, (fn - fn % 51 + 2) % l1_standin::kHyperframe});
    if (!block || (*block)[1] != 0x06 || (*block)[2] != 0x1B) { return false; }
    osmo_gsm48_si_ro_info rest{};
    osmo_gsm48_rest_octets_si3_decode(&rest, block->data() + 19);
    return rest.gprs_ind.present != 0;
}

void InsertLiveSim()
{
    rr_Data_t& ctx = rr_Data[0];
    ctx.SimPresent = TRUE;
    ctx.GprsWanted = FALSE;
    ctx.Rri.ImsiMod1000 = 1;
    ctx.Rrd.SimAcc[0] = 0x00;   // EF ACC: access class 0
    ctx.Rrd.SimAcc[1] = 0x01;
    ctx.Rri.HPlmnDur = 10;
    std::memcpy(ctx.Rri.HPlmn, kHomePlmn, 3);
    std::memset(ctx.Rri.LRPlmn, 0xFF, 3);
    mm_sim_t& id = mmCtx[0].mmsimIf;
    std::memcpy(id.Imsi, kEfImsi, sizeof id.Imsi);
    std::memset(id.Tmsi, 0xFF, sizeof id.Tmsi);
    std::memset(id.PTmsi, 0xFF, sizeof id.PTmsi);
    std::memset(mmCtx[0].mmpCtx.OldPTmsi, 0xFF, sizeof mmCtx[0].mmpCtx.OldPTmsi);
}

bool CampOnLiveCell()
{
    constexpr u8 kBands = L1_BAND_PGSM900 | L1_BAND_EGSM900 | L1_BAND_DCS1800;
    task_bench::Post(RR_TASK_MBX, STK_START_REQ, 0, {kBands, 0xFF, 0xFF, 0xFF, 0});
    const auto cellInd = task_bench::WaitFor([](const task_bench::Got& g) {
        // The ARFCN lies low octet first: 871 is 0x0367, so 0x67 then 0x03.
        const u16 arfcn = g.At(offsetof(rr_CellInd_t, Arfcn)) | g.At(offsetof(rr_CellInd_t, Arfcn) + 1) << 8;
        return g.id == RR_CELL_IND && g.mbx == RR_MM_MBX && arfcn == kLiveArfcn;
    }, 90 * 1000, 20);
    if (!cellInd) { return false; }
    task_bench::Post(RR_TASK_MBX, RR_CELL_RSP, 0, {static_cast<u8>(kLiveArfcn), static_cast<u8>(kLiveArfcn >> 8)});
    return true;
}

sim::RunResult RunOnLiveCell(l1_standin::OsmoTrxAir& trx, std::span<const sxs_TaskCfg_t> stack,
                             const std::function<void()>& scenario, const std::function<void(sim::Chip&)>& prepare, sim::Time limit)
{
    sim::Board board;
    sim::Chip chip{board};
    if (prepare) { prepare(chip); }
    trx.Attach(chip.Events());
    const sim::RunResult r = task_bench::Run(chip, {.stack = stack, .scenario = scenario, .limit = limit, .leakCheck = false});
    // The chip is a local that ends with this function, while the caller's link lives on, so the
    // link lets go of it first.
    trx.Link().Detach();
    return r;
}

namespace {
// Set only while RunWithStandIn's run lasts, as it points at a local there; null makes the
// parameterless LiveCellOnAir false.
l1_standin::OsmoTrxDownlink* g_downlink;
}  // namespace

bool LiveCellOnAir() { return g_downlink != nullptr && LiveCellOnAir(*g_downlink); }

sim::RunResult RunWithStandIn(std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario,
                              const std::function<void(sim::Chip&)>& prepare, const StandInAir& air)
{
    std::string error;
    auto trx = l1_standin::OsmoTrxAir::Open("127.0.0.1:5700", kLiveBsic, error);
    // A failed open also reports Returned, so only the message tells it from a finished scenario.
    if (trx == nullptr) { return {.reason = sim::StopReason::Returned, .message = error, .at = 0}; }
    trx->LosePdchBlocks(air.pdchLossPercent, air.lossSeed);
    l1_standin::OsmoTrxDownlink downlink(*trx);
    g_downlink = &downlink;
    l1_standin::Install(downlink, {.arfcn = kLiveArfcn});
    const sim::RunResult r = RunOnLiveCell(*trx, stack, scenario, prepare, air.limit);
    g_downlink = nullptr;
    std::printf("stand-in: %u uplink bursts, %u refused, %u frames run late, %u PDCH blocks lost\n%s", trx->UplinkBursts(),
                trx->RefusedBursts(), l1_standin::MissedFrames(), trx->LostPdchBlocks(), sim::FormatTrxLinkStats(trx->Link().Stats()).c_str());
    return r;
}

}  // namespace rr_test
