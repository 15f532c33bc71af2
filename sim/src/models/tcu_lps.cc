// The low-power synchroniser inside the TCU block: calibration of the 32 kHz clock, frames taken
// over from the TCU (one event for the whole skip, however long), and the power-up machine.
#include <cstddef>

#include "sim/chip.h"
#include "sim/models/intc_model.h"
#include "sim/models/tcu_model.h"
#include "tcu.h"

namespace sim {
namespace {
constexpr unsigned kLpsLine = 23;
constexpr unsigned kFintLine = 2;
constexpr std::uint32_t kFramesField = 0x3FFu;
constexpr Time kFrame = Time{TCU_GSM_FRAME_WRAP + 1} * kQuarterBit;
// The calibration counts the 26 MHz reference; a shortcut: the chip counts its system clock, which
// the firmware holds at the reference whenever it calibrates.
constexpr std::uint64_t kReferenceHz = 26'000'000;
}  // namespace

std::uint32_t TcuModel::LpsStatus() const
{
    std::uint32_t status = 0;
    if (running_ && !skipping_) { status |= LPS_STATUS_READY_TO_CUT; }   // a TCU frame to cut
    if (skipping_) { status |= LPS_STATUS_SYNCHRONISED; }
    if (calibRunning_ && chip_.Now() >= calibDoneAt_) { status |= LPS_STATUS_CALIB_DONE; }
    return status;
}

// Armed by the firmware before it halts; the power-up's run bit ends it.
bool TcuModel::PowerDownArmed() const { return (puCtrl_ & (LPS_PU_ARM | LPS_PU_RUN)) == LPS_PU_ARM; }

// Frames since the take-over, the frame that was cut counting as the first.
std::uint32_t TcuModel::ElapsedFrames() const
{
    if (!skipping_) { return elapsed_; }
    if (chip_.Now() < skipCut_) { return 1; }
    return static_cast<std::uint32_t>((chip_.Now() - skipCut_) / kFrame) + 1;
}

std::uint32_t TcuModel::LpsRead(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_TCU_T, lpsCtrl):        return lpsCtrl_;
    case offsetof(HWP_TCU_T, lpsStatus):      return LpsStatus();
    case offsetof(HWP_TCU_T, lpsSkipCounts):  return skipCounts_;
    case offsetof(HWP_TCU_T, lpsCalibLength): return calibLength_;
    case offsetof(HWP_TCU_T, lpsFrameRef):    return lpsFrameRef_;
    case offsetof(HWP_TCU_T, lpsRate):        return lpsRate_;
    case offsetof(HWP_TCU_T, lpsElapsed):     return ElapsedFrames();
    case offsetof(HWP_TCU_T, lpsCalibResult): return calibResult_;
    case offsetof(HWP_TCU_T, lpsPuCtrl):      return puCtrl_;
    case offsetof(HWP_TCU_T, lpsPuTimings):   return puTimings_;
    case offsetof(HWP_TCU_T, lpsCause):       return lpsCause_;
    case offsetof(HWP_TCU_T, lpsPuState):     return puState_;
    default:                                  return Unmapped(offset);
    }
}

void TcuModel::LpsWrite(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_TCU_T, lpsCtrl):        WriteLpsCtrl(value); break;
    case offsetof(HWP_TCU_T, lpsSkipCounts):
        skipCounts_ = value;
        if (skipping_) {
            // Cleared during a skip: the LPS gives the count back at the next frame boundary.
            ScheduleSkipEnd();
        } else if ((value & kFramesField) != 0) {
            // A new skip counts from nothing: one that never began skipped none of the frames
            // the skip before it did.
            elapsed_ = 0;
        }
        break;
    case offsetof(HWP_TCU_T, lpsCalibLength): calibLength_ = value; break;
    case offsetof(HWP_TCU_T, lpsFrameRef):    lpsFrameRef_ = value; break;
    case offsetof(HWP_TCU_T, lpsRate):        lpsRate_ = value; break;
    case offsetof(HWP_TCU_T, lpsPuCtrl):      WritePuCtrl(value); break;
    case offsetof(HWP_TCU_T, lpsPuTimings):   puTimings_ = value; break;
    case offsetof(HWP_TCU_T, lpsCause):
        lpsCause_ &= ~value;   // write 1 to clear
        UpdateLpsLine();
        break;
    case offsetof(HWP_TCU_T, lpsPuState):
        puState_ = value;
        // Woken before the skip's end (an interrupt): the power-up starts now.
        if (value == LPS_PU_STATE_WAKE && PowerDownArmed()) { RaiseLpsCause(LPS_CAUSE_PU_STARTED); }
        break;
    default:                                  Unmapped(offset, "write"); break;
    }
}

void TcuModel::WriteLpsCtrl(std::uint32_t value)
{
    const bool calibrate = (value & LPS_CTRL_CALIB_MASK) == LPS_CTRL_CALIB_MASK;
    if (calibrate && !calibRunning_) {
        // A window of calibLength + 1 periods of the 32 kHz clock, counted in reference clocks.
        const std::uint64_t periods = std::uint64_t{calibLength_} + 1;
        calibResult_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(periods * kReferenceHz / 32768) + calibOffset_);
        calibDoneAt_ = chip_.Now() + periods * kPeriod32k;
    }
    calibRunning_ = calibrate;
    lpsCtrl_ = value;
    // Skip cleared during a skip: the count returns to the TCU at the next frame boundary.
    if (skipping_ && !(value & LPS_CTRL_SKIP_FRAMES)) { ScheduleSkipEnd(); }
}

void TcuModel::WritePuCtrl(std::uint32_t value)
{
    puCtrl_ = value;
    if ((value & LPS_PU_RUN) && !(lpsCause_ & LPS_CAUSE_PU_DONE)) {
        // Power-up to VCO enable, then to a stable VCO, in 32 kHz periods (at least one).
        const Time periods = (puTimings_ & 0xFFu) + ((puTimings_ >> 8) & 0xFFu) + 1;
        chip_.Events().Cancel(puDone_);
        puDone_ = chip_.Events().At(chip_.Now() + periods * kPeriod32k, [this] {
            puDone_ = EventQueue::kNone;
            RaiseLpsCause(LPS_CAUSE_PU_DONE);
        });
    }
}

// At the wrap that ends the frame handed over: the LPS starts counting when the skip is set with
// a calibrated rate; otherwise the TCU goes on as before.
bool TcuModel::BeginSkipAtWrap()
{
    const bool take = takeoverArmed_ && (lpsCtrl_ & LPS_CTRL_SKIP_FRAMES) && lpsRate_ != 0;
    takeoverArmed_ = false;
    if (!take) { return false; }
    skipping_ = true;
    // The LPS keeps the frame's phase: the cut frame still ends where the TCU's whole frame
    // would have, and the frames after it follow in step, so no timing is lost to the cut.
    skipCut_ = segmentStart_ - Time{segmentCount_} * kQuarterBit + kFrame;
    ++wraps_;
    if ((skipCounts_ & kFramesField) != 0) {
        ScheduleSkipEnd();
    } else {
        // The skip was taken back before the wrap: the TCU's frame was cut all the same, so the
        // LPS gives back the cut frame alone, at its whole end.
        skipFrames_ = 1;
        chip_.Events().Cancel(next_);
        next_ = chip_.Events().At(skipCut_, [this] { EndSkip(); });
    }
    RaiseLpsCause(LPS_CAUSE_TAKEN_OVER);
    return true;
}

// The cut frame ends at boundary 1, frame k at skipCut + (k - 1) frames. The skip ends at the
// boundary of its last frame, or at the next one when the firmware cut it
// short: one event for the whole skip.
void TcuModel::ScheduleSkipEnd()
{
    const std::uint32_t frames = skipCounts_ & kFramesField;
    const std::uint32_t passed = ElapsedFrames();
    const bool stop = frames == 0 || !(lpsCtrl_ & LPS_CTRL_SKIP_FRAMES);
    skipFrames_ = stop || frames <= passed ? passed + 1 : frames;
    chip_.Events().Cancel(next_);
    next_ = chip_.Events().At(skipCut_ + Time{skipFrames_ - 1} * kFrame, [this] { EndSkip(); });
}

void TcuModel::EndSkip()
{
    next_ = EventQueue::kNone;
    elapsed_ = skipFrames_;
    skipping_ = false;
    ++skipsDone_;
    wraps_ += skipFrames_ - 1;   // the cut frame's wrap was counted at the take-over
    // The TCU counts again from 0 with the frame interrupt of the frame after the skip.
    running_ = true;
    ctrl_ = TCU_START;
    // The frame handed back has the LPS's whole length, not the cut one's; the firmware's line-23
    // handler then sets the wrap to match.
    wrap_ = TCU_GSM_FRAME_WRAP;
    StartSegment(0);
    Latch();
    chip_.Model<IntcModel>().Pulse(kFintLine);
    for (const auto& l : wrapListeners_) { l(); }
    std::uint32_t bits = LPS_CAUSE_FRAME_BACK;
    if (PowerDownArmed()) { bits |= LPS_CAUSE_PU_STARTED; }
    RaiseLpsCause(bits);
    FireSlotsAt(0);
    ScheduleNext();
}

void TcuModel::RaiseLpsCause(std::uint32_t bits)
{
    lpsCause_ |= bits;
    UpdateLpsLine();
}

void TcuModel::UpdateLpsLine() { chip_.Model<IntcModel>().SetLevel(kLpsLine, (lpsCause_ & LPS_CAUSE_ALL) != 0); }

}  // namespace sim
