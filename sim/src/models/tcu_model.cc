#include "sim/models/tcu_model.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "sim/chip.h"
#include "sim/models/intc_model.h"
#include "tcu.h"

namespace sim {
namespace {
constexpr std::uint32_t kTriggerXcpuSoftIrq0 = 37;
constexpr std::uint32_t kTriggerXcpuSoftIrq1 = 38;
constexpr std::uint32_t kLastTcoEvent = 11;    // 2n clears TCO n, 2n + 1 sets it
constexpr std::uint32_t kClrPdnEvent = 22;     // the transceiver's power-down line, TCO 11
constexpr std::uint32_t kSetPdnEvent = 23;
constexpr std::uint32_t kPdnTco = 11;
constexpr unsigned kFintLine = 2;
constexpr std::size_t kLogLimit = 1u << 16;    // the log is a debugging aid, not a recorder

// Whole quarter bits in a span of time. The firmware polls the count, and a 64-bit division is a
// library call on the 32-bit host: a quarter bit is 3 x 2^11 units, so the span is shifted first
// and divided in 32 bits whenever it fits (spans under about 20 minutes).
static_assert(kQuarterBit == 3u << 11);
std::uint64_t WholeQuarterBits(Time span)
{
    const Time scaled = span >> 11;
    if (scaled <= UINT32_MAX) { return static_cast<std::uint32_t>(scaled) / 3u; }
    return scaled / 3u;
}
}

TcuModel::TcuModel(Chip& chip)
    : RegisterBlock("TCU", REG_TCU_BASE, 0x1000), chip_(chip), wrap_(TCU_GSM_FRAME_WRAP)
{
    ClearSlots();
    AnswerInPlace(0, Size());   // the count polled, slots written: events fire only as time passes
}

std::uint32_t TcuModel::Count() const
{
    if (skipping_) {   // the LPS counts whole frames in the TCU's phase; the quarter bits of the one in progress
        const Time sinceCutFrameStart = chip_.Now() + Time{TCU_GSM_FRAME_WRAP + 1} * kQuarterBit - skipCut_;
        return static_cast<std::uint32_t>(WholeQuarterBits(sinceCutFrameStart) % (TCU_GSM_FRAME_WRAP + 1));
    }
    if (!running_) { return stoppedCount_; }
    return segmentCount_ + static_cast<std::uint32_t>(WholeQuarterBits(chip_.Now() - segmentStart_));
}

Time TcuModel::NextChange(std::uint32_t offset) const
{
    if (offset != offsetof(HWP_TCU_T, count) || !running_ || skipping_) { return kNever; }
    return TimeOfCount(Count() + 1);
}

Time TcuModel::TimeOfCount(std::uint32_t count) const
{
    return segmentStart_ + Time{count - segmentCount_} * kQuarterBit;
}

void TcuModel::StartSegment(std::uint32_t count)
{
    segmentStart_ = chip_.Now();
    segmentCount_ = count;
}

// One pending action at a time: the next slot count after the current one, or the wrap.
void TcuModel::ScheduleNext()
{
    chip_.Events().Cancel(next_);
    if (!running_ || skipping_) { return; }
    const std::uint32_t now = Count();
    std::uint32_t target = std::max(wrap_, now) + 1;     // the wrap, when count wrap + 1 would come
    for (std::uint32_t i = 0; i < activeEvents_; ++i) {
        const std::uint32_t count = activeByCount_[i] & TCU_COUNT_MASK;
        if (count > now) {
            target = std::min(target, count);
            break;
        }
    }
    next_ = chip_.Events().At(TimeOfCount(target), [this] { OnAction(); });
}

void TcuModel::OnAction()
{
    next_ = EventQueue::kNone;
    std::uint32_t count = Count();
    if (count > std::max(wrap_, segmentCount_)) {
        if (BeginSkipAtWrap()) { return; }   // the LPS counts on; no frame interrupt until it ends
        StartSegment(0);
        ++wraps_;
        Latch();
        chip_.Model<IntcModel>().Pulse(kFintLine);
        for (const auto& l : wrapListeners_) { l(); }
        count = 0;
    }
    FireSlotsAt(count);
    ScheduleNext();
}

// The programmed slots become this frame's events, and the programmed area is empty again. Only
// the slots written since the last latch are visited: the firmware programs a few a frame.
// An insertion sort, in slot order, keeps slots of one count in slot order, the order they fire in.
void TcuModel::Latch()
{
    activeEvents_ = 0;
    for (std::uint64_t written = written_; written != 0; written &= written - 1) {
        const auto index = static_cast<std::uint32_t>(std::countr_zero(written));
        const std::uint32_t slot = slots_[index];
        slots_[index] = TCU_EMPTY_SLOT;
        if (((slot >> TCU_EVENT_ID_SHIFT) & TCU_EVENT_ID_MASK) == TCU_NO_EVENT_ID) { continue; }
        std::uint32_t i = activeEvents_++;
        for (; i > 0 && (activeByCount_[i - 1] & TCU_COUNT_MASK) > (slot & TCU_COUNT_MASK); --i) {
            activeByCount_[i] = activeByCount_[i - 1];
        }
        activeByCount_[i] = slot;
    }
    written_ = 0;
}

void TcuModel::ClearSlots()
{
    slots_.fill(TCU_EMPTY_SLOT);
    written_ = 0;
    activeEvents_ = 0;
}

// A listener that clears every slot ends the frame's events there.
void TcuModel::FireSlotsAt(std::uint32_t count)
{
    for (std::uint32_t i = 0; i < activeEvents_; ++i) {
        const std::uint32_t slot = activeByCount_[i];
        if ((slot & TCU_COUNT_MASK) < count) { continue; }
        if ((slot & TCU_COUNT_MASK) > count) { break; }
        Fire((slot >> TCU_EVENT_ID_SHIFT) & TCU_EVENT_ID_MASK, count);
    }
}

void TcuModel::Fire(std::uint32_t id, std::uint32_t count)
{
    const Fired fired {chip_.Now(), wraps_, id, count};
    if (log_.size() < kLogLimit) { log_.push_back(fired); }
    if (id == kTriggerXcpuSoftIrq0) { chip_.Model<IntcModel>().Pulse(0); }
    if (id == kTriggerXcpuSoftIrq1) { chip_.Model<IntcModel>().Pulse(1); }
    if (id <= kLastTcoEvent) {
        const std::uint32_t pin = 1u << (id / 2);
        tco_ = (id & 1u) ? (tco_ | pin) : (tco_ & ~pin);
    }
    if (id == kClrPdnEvent) { tco_ &= ~(1u << kPdnTco); }
    if (id == kSetPdnEvent) { tco_ |= 1u << kPdnTco; }
    for (const Subscribed& s : listeners_) {
        if ((s.ids >> id) & 1u) { s.listener(fired); }
    }
}

std::uint32_t TcuModel::Read(std::uint32_t offset)
{
    if (offset >= offsetof(HWP_TCU_T, lpsCtrl) && offset < offsetof(HWP_TCU_T, reserved5C)) { return LpsRead(offset); }
    if (offset >= offsetof(HWP_TCU_T, event) && offset < offsetof(HWP_TCU_T, event) + 4 * TCU_EVENT_SLOT_QTY) {
        return slots_[(offset - offsetof(HWP_TCU_T, event)) / 4];
    }
    switch (offset) {
    case offsetof(HWP_TCU_T, ctrl):        return ctrl_;
    case offsetof(HWP_TCU_T, wrap):        return wrap_;
    case offsetof(HWP_TCU_T, count):       return Count();
    case offsetof(HWP_TCU_T, tcoPolarity): return tcoPolarity_;
    case offsetof(HWP_TCU_T, sysClkCfg):   return sysClkCfg_;
    default:                               return Unmapped(offset);
    }
}

void TcuModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset >= offsetof(HWP_TCU_T, lpsCtrl) && offset < offsetof(HWP_TCU_T, reserved5C)) {
        LpsWrite(offset, value);
        return;
    }
    if (offset >= offsetof(HWP_TCU_T, event) && offset < offsetof(HWP_TCU_T, event) + 4 * TCU_EVENT_SLOT_QTY) {
        // Programmed for the next frame: nothing to reschedule in this one.
        const std::uint32_t index = (offset - offsetof(HWP_TCU_T, event)) / 4;
        slots_[index] = value & ((TCU_EVENT_ID_MASK << TCU_EVENT_ID_SHIFT) | TCU_COUNT_MASK);
        written_ |= std::uint64_t{1} << index;
        return;
    }
    switch (offset) {
    case offsetof(HWP_TCU_T, ctrl):
        ctrl_ = value;
        // Handing the frame to the LPS: this frame still ends at the wrap the firmware sets next,
        // and from there the LPS counts, once its control starts the skip.
        takeoverArmed_ = running_ && (value & (TCU_CTRL_ENABLE | TCU_CTRL_LPS_DRIVES)) == TCU_CTRL_LPS_DRIVES;
        if (takeoverArmed_) { break; }
        if (value & TCU_CTRL_ENABLE) {
            running_ = true;
            StartSegment(value & TCU_COUNT_MASK);
        } else {
            stoppedCount_ = Count();
            running_ = false;
        }
        ScheduleNext();
        break;
    case offsetof(HWP_TCU_T, wrap):
        wrap_ = value & TCU_COUNT_MASK;
        ScheduleNext();
        break;
    case offsetof(HWP_TCU_T, eventCtrl):
        // TCU_EVENT_DISABLE announces the clear; TCU_EVENT_CLEAR_ALL empties every slot, the
        // events still due in this frame as well as those programmed for the next.
        if (value == TCU_EVENT_CLEAR_ALL) {
            ClearSlots();
            ScheduleNext();
        } else if (value != TCU_EVENT_DISABLE) {
            Unmapped(offset, "write of an unknown event command");
        }
        break;
    case offsetof(HWP_TCU_T, tcoPolarity): tcoPolarity_ = value; break;
    case offsetof(HWP_TCU_T, tcoSet):      tco_ |= value; break;
    case offsetof(HWP_TCU_T, tcoClr):      tco_ &= ~value; break;
    case offsetof(HWP_TCU_T, sysClkCfg):   sysClkCfg_ = value; break;
    default:                               Unmapped(offset, "write"); break;
    }
}

}  // namespace sim
