/*
 * Moves received samples into memory in one or more parts, at the times the recording would have
 * delivered them. A transfer needs two things in either order: an enabling write to ctrl, which
 * sets armed_, and the start event, which sets open_. Begin then turns armed_ into running_ and
 * schedules CompletePart, which fetches a whole part at once, stores it, raises the interrupt
 * level and schedules the next part if there is one. A stop event puts a running transfer back to
 * armed_, while Stop drops it and returns to part 0.
 */
#include "sim/models/rfin_dma_model.h"

#include <cstddef>
#include <cstring>

#include "bb_accel.h"
#include "bcpu_ctrl.h"
#include "sim/chip.h"
#include "sim/models/bb_accel_models.h"
#include "sim/models/bcpu_model.h"

namespace sim {
namespace {
constexpr std::uint32_t kStopRfinEvent = 20;
constexpr std::uint32_t kStartRfinEvent = 21;
constexpr std::uint32_t kQuarterBitsPerSymbol = 4;
constexpr std::size_t kLogLimit = 1u << 14;   // a debugging aid for the tests, not a recorder
}  // namespace

RfinDmaModel::RfinDmaModel(Chip& chip, BcpuModel& bcpu)
    : RegisterBlock("RF-input DMA", REG_BB_RFIN_DMA_BASE, 0x1000), chip_(chip), bcpu_(bcpu)
{
    chip.Model<TcuModel>().AddListener(TcuModel::EventSet(kStartRfinEvent, kStopRfinEvent),
                                       [this](const TcuModel::Fired& f) { OnTcu(f); });
}

// The queued completion captures this model's pointer, so it must not outlive the model.
RfinDmaModel::~RfinDmaModel() { chip_.Events().Cancel(completion_); }

std::uint32_t RfinDmaModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_BB_RFIN_DMA_T, ctrl):   return ctrl_;
    // An armed transfer that still waits for its window reads as running too.
    case offsetof(HWP_BB_RFIN_DMA_T, status): return status_ | (running_ || armed_ ? BB_RFIN_STATUS_RUNNING : 0u);
    case offsetof(HWP_BB_RFIN_DMA_T, addr):   return addr_;
    case offsetof(HWP_BB_RFIN_DMA_T, addr2):  return addr2_;
    case offsetof(HWP_BB_RFIN_DMA_T, size):   return size_;
    case offsetof(HWP_BB_RFIN_DMA_T, parts):  return parts_;
    case offsetof(HWP_BB_RFIN_DMA_T, lastSize): return lastSize_;
    default:                                  return Unmapped(offset);
    }
}

void RfinDmaModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_RFIN_DMA_T, addr):  addr_ = value; return;
    case offsetof(HWP_BB_RFIN_DMA_T, addr2): addr2_ = value; return;
    case offsetof(HWP_BB_RFIN_DMA_T, size):  size_ = value; return;
    case offsetof(HWP_BB_RFIN_DMA_T, lastSize): lastSize_ = value; return;
    case offsetof(HWP_BB_RFIN_DMA_T, parts):
        // A refused count leaves the previous one in force.
        if (value == 0 || value > BB_RFIN_MAX_PARTS) {
            Unmapped(offset, "write of a part count out of range");
            return;
        }
        parts_ = value;
        return;
    case offsetof(HWP_BB_RFIN_DMA_T, status):   // write 1 to clear a completion
        status_ &= ~(value & (BB_RFIN_STATUS_DONE | BB_RFIN_STATUS_HALF));
        // The level falls once both completion bits are clear; clearing one while the other is set
        // keeps it up.
        bcpu_.SetDmaLevel((status_ & (BB_RFIN_STATUS_DONE | BB_RFIN_STATUS_HALF)) != 0);
        return;
    case offsetof(HWP_BB_RFIN_DMA_T, ctrl):
        // Any write to ctrl first abandons the current transfer, so an enabling write starts again
        // from part 0 and one without the enable bit is a plain stop.
        Stop();
        ctrl_ = value;
        if ((value & BB_RFIN_ENABLE) == 0) { return; }
        if (size_ == 0) {
            Unmapped(offset, "start of a transfer of no samples");
            return;
        }
        armed_ = true;
        if (open_) { Begin(); }
        return;
    default: Unmapped(offset, "write"); return;
    }
}

void RfinDmaModel::OnTcu(const TcuModel::Fired& f)
{
    if (f.id == kStartRfinEvent) {
        open_ = true;
        openedAt_ = f.at;
        // The transceiver's model saw this event first and recorded the window it was tuned for.
        tuned_ = false;
        const auto& windows = chip_.Model<XcvModel>().Windows();
        if (!windows.empty() && windows.back().dir == XcvModel::Dir::Rx) {
            const XcvModel::Window& w = windows.back();
            // The newest window counts if it started or was reopened at exactly this event's time.
            // Otherwise tuned_ stays false and CompletePart stores zeros.
            tuned_ = w.start == f.at || (!w.reopenings.empty() && w.reopenings.back() == f.at);
            if (tuned_) { tuning_ = w; }
        }
        if (armed_ && !running_) { Begin(); }
    } else if (f.id == kStopRfinEvent && open_) {
        open_ = false;
        // A part still filling loses what it had: the transfer starts it again at the next opening.
        if (running_) {
            chip_.Events().Cancel(completion_);
            running_ = false;
            armed_ = true;
        }
    }
}

Time RfinDmaModel::SampleTime(std::uint64_t index) const
{
    // With two samples per symbol, sample 5 lies two and a half symbols after the opening.
    return openedAt_ + QuarterBits(index * kQuarterBitsPerSymbol) / samplesPerSymbol_;
}

void RfinDmaModel::Begin()
{
    // The rate is taken here and kept while the transfer runs, since the sample times and the
    // count of samples passed depend on it.
    samplesPerSymbol_ = (chip_.Model<BasebandModels>().RfIf().Ctrl() & BB_RF_IF_TWO_SAMPLES) ? 2 : 1;
    // The next whole symbol of the recording: its samples follow the recording's grid.
    const Time now = chip_.Now();
    const Time symbol = QuarterBits(kQuarterBitsPerSymbol);
    // Rounds up: a start 2.25 symbols after the opening waits for symbol 3, which is sample 6 at
    // two samples per symbol.
    const std::uint64_t symbols = now <= openedAt_ ? 0 : (now - openedAt_ + symbol - 1) / symbol;
    partFirstSample_ = symbols * samplesPerSymbol_;
    armed_ = false;
    running_ = true;
    ScheduleCompletion();
}

void RfinDmaModel::ScheduleCompletion()
{
    // Due when the sample after the part's last one would begin: a part of 10 samples from sample
    // 6 completes at the time of sample 16.
    completion_ = chip_.Events().At(SampleTime(partFirstSample_ + PartSize(part_)), [this] {
        // Cleared before CompletePart, which may store the handle of the next part's event here.
        completion_ = EventQueue::kNone;
        CompletePart();
    });
}

std::uint32_t RfinDmaModel::PartAddress(std::uint32_t part) const
{
    if (part == 1 && addr2_ != 0) { return addr2_; }
    // Offsets count in full parts, as lastSize_ shortens just the last one: with size_ at 100,
    // part 2 starts 200 samples after addr_.
    return addr_ + part * size_ * sizeof(RfSample);
}

std::uint32_t RfinDmaModel::PartSize(std::uint32_t part) const
{
    return part + 1 == parts_ && lastSize_ != 0 ? lastSize_ : size_;
}

void RfinDmaModel::CompletePart()
{
    const std::uint32_t address = PartAddress(part_);
    const std::uint32_t size = PartSize(part_);
    // The zeros are what reaches memory when there is no source or no matching tuning.
    scratch_.assign(size, 0);
    const std::uint32_t firstSymbol = static_cast<std::uint32_t>(partFirstSample_ / samplesPerSymbol_);
    if (source_ != nullptr && tuned_) {
        source_->SetIqSwap((chip_.Model<BasebandModels>().RfIf().Ctrl() & BB_RF_IF_SWAP_IQ) != 0);
        source_->Capture(tuning_, openedAt_, firstSymbol, samplesPerSymbol_, scratch_);
    }
    // The register's 32-bit address is used as a host pointer, so the simulated memory has to be
    // mapped at that very address.
    std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), scratch_.data(), size * sizeof(RfSample));
    if (log_.size() < kLogLimit) {
        log_.push_back({openedAt_, firstSymbol, samplesPerSymbol_, address, size, chip_.Now()});
    }
    const bool last = part_ + 1 == parts_;
    // The next part continues at the following sample without a gap. This and part_ must move on
    // before ScheduleCompletion, which reads both.
    partFirstSample_ += size;
    part_ = last ? 0 : part_ + 1;
    if (!last || (ctrl_ & BB_RFIN_CIRCULAR)) {
        ScheduleCompletion();
    } else {
        running_ = false;
    }
    // With three parts, HALF is raised after the first two and DONE after the third; a single part
    // raises DONE alone.
    status_ |= last ? BB_RFIN_STATUS_DONE : BB_RFIN_STATUS_HALF;
    bcpu_.SetDmaLevel(true);
}

void RfinDmaModel::Stop()
{
    // The status bits are left alone: a completion already reported stays until it is cleared
    // through status.
    chip_.Events().Cancel(completion_);
    running_ = false;
    armed_ = false;
    part_ = 0;
}

}  // namespace sim
