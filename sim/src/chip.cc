/*
 * Runs one chip of a board: the constructor builds the block models and attaches their registers
 * to the bus, and Run starts the given entry on a processor context of its own. Simulated time
 * moves through the event queue, which Idle advances while the processor is halted. A fault,
 * reset, power-off, time limit or plain return goes through Stop, which fills in the result and
 * switches back to Run.
 */
#include "sim/chip.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sim/memory.h"
#include "sim/models/intc_model.h"
#include "sim/models/timer_model.h"

namespace sim {

Chip::Chip(Board& board) : board_(board), cpu_(*this)
{
    Memory::Instance();   // the memories exist before any firmware code runs
    previousCurrent_ = current_;
    current_ = this;
    events_.OnFull(
        [](void* chip, std::uint32_t capacity) {
            char text[80];
            std::snprintf(text, sizeof text, "event queue full: %u events pending", static_cast<unsigned>(capacity));
            static_cast<Chip*>(chip)->Fault(text);
        },
        this);
    for (ModelBuilder build : ModelTable()) {
        // Build records models_.size() as the model's slot before constructing it, so each result
        // has to be pushed here before the next is built.
        models_.push_back(build(*this));
        if (models_.back().type == typeid(IntcModel)) { intc_ = static_cast<IntcModel*>(models_.back().model.get()); }
        if (models_.back().type == typeid(TimerModel)) { timers_ = static_cast<TimerModel*>(models_.back().model.get()); }
        if (models_.back().block != nullptr) { bus_.Attach(models_.back().block); }
    }
}

Chip::~Chip()
{
    // Last built, first gone; the real-time clock hands what it still holds to the board at
    // this chip's time.
    while (!models_.empty()) { models_.pop_back(); }
    // Added only once the models are gone: their destructors still see the board's clock without
    // this chip's time.
    board_.clock += Now();
    current_ = previousCurrent_;
}

void Chip::NoChip()
{
    std::fprintf(stderr, "sim: a register was touched with no chip powered\n");
    std::abort();
}

void Chip::RunEntry(void* self)
{
    auto* chip = static_cast<Chip*>(self);
    chip->entry_();
    chip->Stop(StopReason::Returned, "");
}

RunResult Chip::Run(std::function<void()> entry, Time duration)
{
    if (running_) { std::abort(); }
    entry_ = std::move(entry);
    // kNever is the largest Time; added to a nonzero Now() it would wrap round to a limit already
    // past.
    until_ = duration == kNever ? kNever : Now() + duration;
    events_.SetLimit(until_);
    running_ = true;
    stopped_ = false;
    result_ = RunResult{};
    wallStart_ = std::chrono::steady_clock::now();
    simStart_ = Now();
    Cpu::Context* boot = cpu_.Create(&Chip::RunEntry, this, 0);
    cpu_.SwitchTo(boot);      // comes back here when the run stops
    running_ = false;
    until_ = kNever;
    events_.SetLimit(until_);
    cpu_.Delete(boot);
    return result_;
}

void Chip::AdvanceToLimit()
{
    events_.AdvanceTo(until_);
    Stop(StopReason::TimeLimit, "");
}

void Chip::Idle()
{
    const Time next = events_.NextTime();
    if (next == kNever) {
        Stop(StopReason::Deadlock, "the processor halted and no device has an event pending");
        return;
    }
    // The nearer of event and limit wins: with an event at 500 and a limit of 300, time moves to
    // 300 and the run ends there.
    const Time target = next < until_ ? next : until_;
    if (board_.paced) {
        const auto offset = std::chrono::nanoseconds(Nanoseconds(target - simStart_));
        std::this_thread::sleep_until(wallStart_ + offset);
    }
    events_.AdvanceTo(target);
    if (target == until_) { Stop(StopReason::TimeLimit, ""); }
}

void Chip::NoModel(const std::type_info& type)
{
    std::fprintf(stderr, "sim: the chip has no model %s\n", type.name());
    std::abort();
}

void Chip::Stop(StopReason reason, std::string_view message)
{
    stopped_ = true;
    result_.reason = reason;
    result_.message = message;
    result_.at = Now();
    // On the firmware's side of a run this leaves the context for good; otherwise Stop returns to
    // its caller with just the result recorded.
    if (running_ && !cpu_.OnRunner()) {
        guest_ = nullptr;   // a guest stopped on is abandoned with the processor's context
        cpu_.AbandonToRunner();
    }
}

void Chip::Fault(std::string_view text)
{
    faults_.emplace_back(text);
    Stop(StopReason::Fault, text);
}

void Chip::Reset(std::uint32_t causeBits)
{
    board_.resetCause = causeBits;
    Stop(StopReason::Reset, "");
}

void Chip::PowerOff()
{
    board_.resetCause = 0;
    Stop(StopReason::PowerOff, "");
}

}  // namespace sim
