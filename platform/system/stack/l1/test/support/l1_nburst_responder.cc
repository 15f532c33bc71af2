#include "l1_nburst_responder.h"

#include <cmath>
#include <cstring>

#include "hx41_map.h"
#include "l1_ctx.h"
#include "pal_context.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/tcu_model.h"
#include "sim/models/xcv_model.h"
#include "spc_mailbox.h"

namespace l1_air {
namespace {

constexpr sim::Time kPollPeriod = sim::QuarterBits(500);
constexpr std::int64_t kNBurstLeadQb = 16;   // the window opens this much before its date
// A buffer of the double's own in the BCPU's dual-port memory, above the program's.
constexpr std::uint32_t kBlockBuffer = HX_BCPU_DUALPORT_BASE + 0x3F00;
constexpr std::uint8_t kSnr = 30;

}  // namespace

NBurstResponder::NBurstResponder(sim::Chip& chip, const sim::Air& air, const sim::RxFrontEnd& frontEnd)
    : chip_(chip), air_(air), frontEnd_(frontEnd)
{
    poll_ = chip_.Events().After(kPollPeriod, [this] { Poll(); });
    chip_.GetCpu().AddWakeListener(&NBurstResponder::OnWake, this);
}

NBurstResponder::~NBurstResponder()
{
    chip_.GetCpu().RemoveWakeListener(&NBurstResponder::OnWake, this);
    chip_.Events().Cancel(poll_);
}

void NBurstResponder::Poll()
{
    if (chip_.Model<sim::TcuModel>().LpsSkipping()) {
        poll_ = sim::EventQueue::kNone;
        return;
    }
    if (chip_.GetCpu().Halted()) {
        // What a poll reads only the firmware writes: the polls while the processor stays halted
        // find nothing new and are not made. The first one after it wakes is (OnWake).
        resting_ = true;
        poll_ = sim::EventQueue::kNone;
        nextPoll_ = chip_.Now() + kPollPeriod;
    } else {
        poll_ = chip_.Events().After(kPollPeriod, [this] { Poll(); });
    }
    // In frame N the layer reads the results of frame N-1 from the slot the frame start named.
    const std::uint32_t fn = l1_Ctx.Fn;
    if (fn == lastFn_) { return; }
    lastFn_ = fn;
    const std::uint8_t slot = g_palCtx.FrameResult;
    if (g_mailbox.pal2spc.win[slot].rx.nBurst.bitMap == 0) { return; }
    Answer(slot);
    g_mailbox.pal2spc.win[slot].rx.nBurst.bitMap = 0;
}

// The processor woke at `now`: the polls it slept through (those due at or before now, whose
// events fire before any firmware runs) found nothing; the next one is made on their period.
void NBurstResponder::OnWake(void* self)
{
    auto& r = *static_cast<NBurstResponder*>(self);
    if (!r.resting_) { return; }
    r.resting_ = false;
    const sim::Time now = r.chip_.Now();
    if (r.nextPoll_ <= now) { r.nextPoll_ += ((now - r.nextPoll_) / kPollPeriod + 1) * kPollPeriod; }
    r.poll_ = r.chip_.Events().At(r.nextPoll_, [&r] { r.Poll(); });
}

// A skip always outlasts a period: polling had stopped in it, resting or not.
void NBurstResponder::Resume()
{
    if (poll_ == sim::EventQueue::kNone) {
        resting_ = false;
        poll_ = chip_.Events().After(kPollPeriod, [this] { Poll(); });
    }
}

void NBurstResponder::Answer(std::uint8_t slot)
{
    const auto& req = g_mailbox.pal2spc.win[slot].rx.nBurst;
    const auto& windows = chip_.Model<sim::XcvModel>().Windows();
    // The latest receive window started before this frame: the burst's (a window early in this
    // frame may have opened already).
    const sim::Time frameStart = chip_.Now() - sim::QuarterBits(chip_.Model<sim::TcuModel>().Count());
    const sim::XcvModel::Window* win = nullptr;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (it->dir == sim::XcvModel::Dir::Rx && it->start < frameStart) {
            win = &*it;
            break;
        }
    }
    if (win == nullptr) { return; }
    // The loudest cell on the window's channel.
    const Cell* entry = nullptr;
    for (const Cell& c : cells_) {
        if (c.cell->Config().arfcn != win->arfcn || air_.Link(c.airIndex).profile.taps.front().gainDb < -100) { continue; }
        entry = &c;
    }
    const sim::test::ScriptedCell* cell = entry != nullptr ? entry->cell : nullptr;
    auto& res = g_mailbox.spc2pal.win[slot].rx.burstRes;
    const sim::Time nominal = win->start + sim::QuarterBits(kNBurstLeadQb);
    if (cell == nullptr) {
        res = {0, 0, 0, 0, 0, 0, 0};
    } else {
        const sim::AirLink& link = air_.Link(entry->airIndex);
        const std::uint32_t cellFn = sim::FrameNumberAt(link, nominal + sim::QuarterBits(300));
        const sim::Time truth = sim::FrameStartAtAntenna(link, cellFn, nominal);
        const double tof = (static_cast<double>(truth) - static_cast<double>(nominal)) / sim::kQuarterBit;
        const double fof = link.frequencyOffsetHz - frontEnd_.SynthesiserErrorHz(*win);
        lastTof_ = static_cast<int>(std::lround(tof));
        lastFof_ = fof;
        const int level = static_cast<int>(std::lround(-cell->Config().levelDbm));
        res.tof = static_cast<INT8>(std::max(-127, std::min(127, lastTof_)));
        res.fof = static_cast<INT16>(std::lround(fof));
        res.snr = kSnr;
        res.pwr = static_cast<UINT8>(g_palCtx.Adc2dBmGain + g_palCtx.NBGain[slot] - level);
        res.dco_I = res.dco_Q = 0;
        res.sid = 0;
        // Bursts of a block come on consecutive frames: the first one's frame names the block.
        const std::uint32_t blockFn = (cellFn + 2715648u - req.bstIdx) % 2715648u;
        if (blockFn != blockFn_) {
            blockFn_ = blockFn;
            block_ = entry->bcch.empty() ? sim::test::kDummyPaging : entry->bcch[(blockFn_ / 51) % entry->bcch.size()];
            if (script_) { block_ = script_(blockFn_); }
        }
        const unsigned seen = ++blockBursts_[blockFn_];
        // The dummy-paging detector, when the window asked for it, recognises the empty paging
        // block from its second burst.
        const bool armed = (g_mailbox.pal2spc.statWin.rx.cfg[req.bufIdx].itr & MBOX_DSP_PCH_READY) != 0;
        if (armed && seen == 2 && block_ && *block_ == sim::test::kDummyPaging) {
            g_mailbox.dummyPchResult = 2;
            chip_.Model<sim::ComregsModel>().RaiseCause(0, MBOX_DSP_PCH_READY);
        }
        if (req.bstIdx == 3) {
            auto& nb = g_mailbox.spc2pal.statWin.rx.nBlock[req.bufIdx];
            std::memset(&nb, 0, sizeof nb);
            nb.bitTotal = 456;
            nb.bfi = block_ ? 0 : 1;
            if (block_) {
                auto* data = reinterpret_cast<UINT8*>(HX_Cached(kBlockBuffer));
                std::memcpy(data, block_->data(), block_->size());
                nb.data[0] = data;
            }
        }
    }
    ++bursts_;
    chip_.Model<sim::ComregsModel>().RaiseCause(0, MBOX_DSP_EQUALIZATION_COMPLETE);
}

}  // namespace l1_air
