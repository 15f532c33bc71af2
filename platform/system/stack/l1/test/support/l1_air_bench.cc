#include "l1_air_bench.h"

#include <gtest/gtest.h>

#include "hal_lps.h"
#include "hal_tcu.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_near.h"
#include "lap.h"
#include "pal_context.h"
#include "pal_drivers.h"
#include "pal_layer_setup.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/rfin_dma_model.h"
#include "sim/models/tcu_model.h"
#include "sim/models/xcv_model.h"
#include "sxs_task_cfg.h"
#include "sys_irq.h"

namespace l1_air {
namespace {

constexpr u32 kFintLine = 2;
constexpr u32 kComregsLine = 3;

const sxs_TaskCfg_t kStack[] = {
    sxs_StackTask(SXS_TASK_L1, l1_TaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, task_bench::kRecorder<4>),
    sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<3>),
    sxs_StackTask(SXS_TASK_CB, task_bench::kRecorder<17>),
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<12>),
};
const sxs_TaskCfg_t kStackWithLapdm[] = {
    sxs_StackTask(SXS_TASK_L1, l1_TaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
    sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<3>),
    sxs_StackTask(SXS_TASK_CB, task_bench::kRecorder<17>),
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<12>),
};

// The low-power synchroniser as the image hands it to the physical layer, but for the idle task's
// sleep: the deep sleep's drivers (power, audio, SIM, ADC) are not in this bench, so the idle task
// halts as it does without one, which is what the deep sleep comes down to without them.
constexpr PAL_LPS_T kLps{
    .open = hal_LpsOpen,
    .invalidateCalib = hal_LpsInvalidateCalib,
    .allowSkipFrame = hal_LpsAllowSkipFrame,
    .calibrate = hal_LpsCalibrate,
    .skipFrame = hal_LpsSkipFrame,
    .resumeFrame = hal_LpsResumeFrame,
    .getElapsedFrames = hal_LpsGetElapsedFrames,
    .sleep = [] {},
};
constexpr UINT8 kLpsAccuracy = 16;   // the physical layer's: 2^16 periods of 32 kHz, 2 s a measurement

}  // namespace

AirBench::AirBench(std::uint64_t seed, bool nburstStandIn) : chip_(board_), air_(seed), frontEnd_(air_)
{
    // One process runs several benches: the physical layer starts from its load state.
    ResetLayerState();
    g_palDebug.FirstInit = TRUE;
    UseDefaultCalibration();
    // What the HAL's opening does for the physical layer: the radio drivers, the TCU, the lines.
    const sim::RunResult r = chip_.Run([] {
        OpenRadioDrivers();
        hal_TcuOpen(0);
        hal_TcuSetWrap(PAL_TCU_WRAP);
        hwp_sysIrq->maskSet = (1u << kFintLine) | (1u << kComregsLine);
    }, sim::Seconds(1));
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    chip_.Model<sim::BcpuModel>().RfinDma().SetSampleSource(&frontEnd_);
    if (nburstStandIn) { responder_ = std::make_unique<NBurstResponder>(chip_, air_, frontEnd_); }
}

AirBench::~AirBench()
{
    if (skipFrames_) { pal_RegisterLps(nullptr); }
}

void AirBench::SkipFrames()
{
    skipFrames_ = true;
    pal_RegisterLps(&kLps);
    // Opened as the physical layer's opening opens it, with the transceiver's power-up timings
    // and wake-up lead.
    const sim::RunResult r = chip_.Run([] {
        const RFD_XCV_PARAMS_T& xcv = *g_palCtx.xcv;
        const HAL_LPS_CONFIG_T cfg{
            .puTimings = static_cast<UINT32>(xcv.pu2VcoEnDelay) | static_cast<UINT32>(xcv.vcoEn2VcoStableDelay) << 8,
            .puCtrl = 0,
            .lpsWakeUpFrameNbr = xcv.wakeUpFrameNbr,
            .lpsAccuracy = kLpsAccuracy,
        };
        hal_LpsOpen(&cfg);
    }, sim::Seconds(1));
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    // The normal-burst stand-in's polling rests while the synchroniser counts the frames.
    auto& tcu = chip_.Model<sim::TcuModel>();
    tcu.AddWrapListener([this, &tcu, done = tcu.SkipsDone()]() mutable {
        if (tcu.SkipsDone() == done) { return; }
        done = tcu.SkipsDone();
        skipEnds_.push_back(chip_.Now());
        if (responder_ != nullptr) { responder_->Resume(); }
    });
}

sim::test::ScriptedCell& AirBench::AddCell(const sim::test::CellConfig& config, std::vector<sim::test::L2Block> bcch)
{
    cells_.push_back(std::make_unique<sim::test::ScriptedCell>(config));
    cells_.back()->SetBcch(bcch);
    cells_.back()->PutOn(air_);
    if (responder_ != nullptr) { responder_->AddCell(cells_.back().get(), cells_.size() - 1, std::move(bcch)); }
    return *cells_.back();
}

void AirBench::Run(const std::function<void()>& scenario, sim::Time limit, bool leakCheck)
{
    task_bench::Bench bench {.stack = lapdm_ ? std::span<const sxs_TaskCfg_t>(kStackWithLapdm) : std::span<const sxs_TaskCfg_t>(kStack), .scenario = scenario, .limit = limit, .leakCheck = leakCheck};
    const sim::RunResult r = task_bench::Run(chip_, bench);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    EXPECT_TRUE(chip_.Faults().empty());
}

void InitReq(u32 sim, u8 bands, u8 totalInit)
{
    task_bench::Post(L1_MBX, L1_INIT_REQ, sim, {bands, totalInit});
}

void SynchReq(u32 sim, u16 arfcn, u8 rla, u8 bcchRead)
{
    task_bench::Post(L1_MBX, L1_SYNCH_REQ, sim,
                     {static_cast<u8>(arfcn), static_cast<u8>(arfcn >> 8), rla, 0, bcchRead, 0, 0, 0});
}

void StopSynchReq(u32 sim, u16 arfcn)
{
    task_bench::Post(L1_MBX, L1_STOP_SYNCH_REQ, sim, {static_cast<u8>(arfcn), static_cast<u8>(arfcn >> 8)});
}

void BcchReq(u32 sim, u16 arfcn, u8 tcMap, u8 count)
{
    l1_BcchReq_t req {};
    req.Arfcn = arfcn;
    req.TcBitMap[0] = tcMap;
    for (u32 tc = 0; tc < 8; ++tc) {
        if (tcMap & (1u << tc)) { req.TcCnt[0][tc] = count; }
    }
    const auto* bytes = reinterpret_cast<const u8*>(&req);
    task_bench::Post(L1_MBX, L1_BCCH_REQ, sim, task_bench::Bytes(bytes, bytes + sizeof req));
}

std::optional<task_bench::Got> WaitRr(u32 id, u32 sim, u32 ms)
{
    return task_bench::WaitFor(task_bench::Message(id, sim), ms, 5);
}

const l1_Cell_t* CellOn(u32 sim, u16 arfcn)
{
    for (u8 i = l1_Ctx.ActiveCell[sim]; i != L1_NO_CELL; i = l1_Ctx.Cell[sim][i].Next) {
        if (l1_Ctx.Cell[sim][i].Arfcn == arfcn) { return &l1_Ctx.Cell[sim][i]; }
    }
    return nullptr;
}

double TimingErrorQb(const l1_Cell_t& cell, const sim::AirLink& truth)
{
    sim::Chip& chip = sim::Chip::Current();
    const sim::Time now = chip.Now();
    const u32 fn = l1_Ctx.Fn;
    // The frame in progress started `Count` quarter bits ago. A window's date becomes a TCU date
    // with the frame cycle's set-up and the transceiver's own lead: the first FCCH search (dated
    // 4375 - pll lock time, opened 56 early) shows their sum. Other windows may come before it
    // (a strong cell's search has monitoring windows first): the search's is the first dated
    // within a timeslot after that date.
    const std::int64_t fcchDate = 4375 - pal_pll_lock_time - 56;
    std::int64_t setUp = g_palCtx.SetUpTime;
    for (const auto& w : chip.Model<sim::XcvModel>().Windows()) {
        if (w.count >= fcchDate && w.count < fcchDate + 625) {
            setUp = std::int64_t{w.count} - fcchDate;
            break;
        }
    }
    const sim::Time frameStart = now - sim::QuarterBits(chip.Model<sim::TcuModel>().Count());
    const sim::Time expected = frameStart + sim::QuarterBits(static_cast<std::uint64_t>(cell.QbOf + setUp));
    const u32 cellFn = l1s_FnAdd(fn, cell.FnOf);
    // The frame number too: the cell's frame starting nearest that instant is frame cellFn.
    const u32 truthFn = sim::FrameNumberAt(truth, expected + sim::QuarterBits(2500));
    if (truthFn != cellFn) { return 5000.0 * static_cast<double>(static_cast<s32>(cellFn - truthFn)); }
    const sim::Time actual = sim::FrameStartAtAntenna(truth, cellFn, expected);
    return (static_cast<double>(expected) - static_cast<double>(actual)) / static_cast<double>(sim::kQuarterBit);
}

}  // namespace l1_air
