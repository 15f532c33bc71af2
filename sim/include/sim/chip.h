// The simulated chip: simulated time, the register bus, the main processor and the block models.
// A Board outlives the chips it powers: memories, the flash file and what a reset leaves behind
// (the reset cause) survive from one run to the next, as on a module.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "sim/bus.h"
#include "sim/cpu.h"
#include "sim/event_queue.h"
#include "sim/models/intc_model.h"
#include "sim/time.h"

namespace sim {

class HostLink;
class SdCard;
class TimerModel;

// The always-on real-time clock's state. It lives on the board, so it keeps time while the chip
// resets or is switched off, and its alarm can switch the module on (RtcModel).
struct RtcKeep {
    bool programmed = false;
    Time loadedAt = 0;             // board time at which `seconds` was loaded
    std::int64_t seconds = 0;      // calendar seconds since 2000-01-01 00:00:00 at loadedAt
    std::uint32_t wDay = 0;        // week day at loadedAt
    std::int64_t alarm = -1;       // the alarm's calendar seconds; -1: none loaded
    bool alarmEnabled = false;
    bool periodicOn = false;
    std::uint32_t causes = 0;      // RTC_STATUS_PERIODIC and RTC_STATUS_ALARM pending
};

// The far end of a general UART: where the module's bytes go and the peer's come from (none:
// the port's own in-process queue), and whether the peer honours the module's RTS (hardware
// flow control on its side) or sends regardless.
struct UartFarEnd {
    HostLink* link = nullptr;
    bool rtsCts = false;
};

struct Board {
    Time clock = 0;                   // board time when the current chip was powered
    RtcKeep rtc;
    std::uint32_t resetCause = 0;     // what the last reset leaves in system control +0xA0
    std::uint32_t bootMode = 0;       // upper half of +0xA0
    bool chargerAttached = false;     // keeps the chip powered when the firmware drops its hold
    bool paced = false;               // simulated time follows the wall clock when idle
    HostLink* hostLink = nullptr;     // the debug-host UART's far end; none: each chip's own queue
    SdCard* sdCard = nullptr;         // the card in the memory-card slot; none: the slot is empty
    UartFarEnd uarts[2];              // UART 1 and UART 2
};

enum class StopReason {
    Returned,      // the entry function returned
    TimeLimit,     // the simulated time given to Run is over
    Reset,         // watchdog or soft reset: Board::resetCause tells which
    PowerOff,      // the firmware released the power-on hold
    Deadlock,      // the processor waits for an interrupt that nothing will raise
    Fault,         // an access nobody modelled
    Breakpoint,    // the firmware stopped itself on a fatal error
};

struct RunResult {
    StopReason reason = StopReason::Returned;
    std::string message;    // the fault's text
    Time at = 0;            // simulated time of the stop
};

// A second processor whose program runs inside the event that woke it (the BCPU): while it runs,
// the register accesses are its own. They take no simulated time and never pre-empt the main
// processor; the guest counts them and takes its own interrupts there.
class GuestCpu {
public:
    virtual void Access() = 0;

protected:
    ~GuestCpu() = default;
};

class Chip {
public:
    explicit Chip(Board& board);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // The chip whose registers the firmware's accesses reach (the last one constructed).
    static Chip& Current()
    {
        if (current_ == nullptr) { NoChip(); }
        return *current_;
    }

    // Runs entry on the processor's first context until it returns, the simulated time runs out
    // or the chip stops (reset, power-off, deadlock, fault).
    RunResult Run(std::function<void()> entry, Time duration);

    // Time and events.
    Time Now() const { return events_.Now(); }
    EventQueue& Events() { return events_; }
    // Consumed by the processor: events due on the way fire.
    void Advance(Time delta)
    {
        const Time target = Now() + delta;
        if (target >= until_) {
            AdvanceToLimit();
            return;
        }
        events_.AdvanceTo(target);
    }
    // Advance(delta) when nothing is due on the way: true, done in place; false, nothing done.
    bool AdvanceQuietly(Time delta)
    {
        const Time target = Now() + delta;
        return target < until_ && events_.AdvanceQuietly(target);
    }
    void Idle();                  // processor halted: jump to the next event

    // Stopping. From a context of Run these never return; outside Run they are recorded.
    // A stop leaves the stopped context's stack without unwinding it, so nothing there may own
    // host memory: a message is a view that the chip copies, its text built in a plain buffer.
    void Fault(std::string_view text);
    void Reset(std::uint32_t causeBits);
    void PowerOff();
    void Breakpoint(std::string_view reason) { Stop(StopReason::Breakpoint, reason); }
    // The world ends the run before its time is up (a program watching the module has seen what
    // it waited for): stopped as at the time limit, saying so.
    void EndRun() { Stop(StopReason::TimeLimit, "ended from outside"); }
    bool Stopped() const { return stopped_; }
    const RunResult& LastResult() const { return result_; }
    const std::vector<std::string>& Faults() const { return faults_; }

    bool IrqPending() const { return intc_->CpuIrq(); }
    IntcModel& Intc() { return *intc_; }
    const TimerModel& Timers() const { return *timers_; }
    // After a register access that is no polling read: the common case of Cpu::AccessDone, where
    // the access's time ends before anything is due, done in place.
    void AccessDone()
    {
        if (!cpu_.InAccess() && events_.TakeStep()) {
            if (cpu_.InterruptsEnabled() && IrqPending()) { cpu_.PreemptionPoint(); }
            return;
        }
        cpu_.AccessDone();
    }
    // The guest processor running now, if any.
    GuestCpu* Guest() const { return guest_; }
    void SetGuest(GuestCpu* guest) { guest_ = guest; }
    Board& GetBoard() { return board_; }
    Bus& GetBus() { return bus_; }
    Cpu& GetCpu() { return cpu_; }
    // A block model of this chip, by its type: chip.Model<GpioModel>(). The models and the
    // order they are built in are listed in sim/src/chip_models.cc.
    // Each is one index into the built models: firmware register accesses ask for them all the time.
    template <class M> M& Model() { return *static_cast<M*>(ModelAt(modelSlot_<M>, typeid(M))); }
    template <class M> const M& Model() const { return *static_cast<const M*>(ModelAt(modelSlot_<M>, typeid(M))); }

private:
    void Stop(StopReason reason, std::string_view message);
    void AdvanceToLimit();
    [[noreturn]] static void NoChip();
    static void RunEntry(void* self);

    Board& board_;
    EventQueue events_;
    Bus bus_;
    Cpu cpu_;
    // One built model: its type, the model, and the register block the bus reaches, if any.
    struct BuiltModel {
        std::type_index type;
        std::unique_ptr<void, void (*)(void*)> model;
        RegisterBlock* block;
    };
    using ModelBuilder = BuiltModel (*)(Chip&);
    template <class M> static BuiltModel Build(Chip& chip);
    static const std::vector<ModelBuilder>& ModelTable();
    // The model at `slot` of models_; a type the table does not build (slot kNoSlot) aborts.
    void* ModelAt(std::size_t slot, const std::type_info& type) const
    {
        if (slot >= models_.size()) { NoModel(type); }
        return models_[slot].model.get();
    }
    [[noreturn]] static void NoModel(const std::type_info& type);
    // A model type's place in the table, the same in every chip: set when the type is built.
    static constexpr std::size_t kNoSlot = SIZE_MAX;
    template <class M> static inline std::size_t modelSlot_ = kNoSlot;

    static inline Chip* current_ = nullptr;
    std::vector<BuiltModel> models_;
    IntcModel* intc_ = nullptr;   // asked at every register access
    TimerModel* timers_ = nullptr;   // the up-time, polled by every wait
    GuestCpu* guest_ = nullptr;
    std::function<void()> entry_;
    Time until_ = kNever;
    bool running_ = false;
    bool stopped_ = false;
    RunResult result_;
    std::vector<std::string> faults_;
    Chip* previousCurrent_ = nullptr;
    std::chrono::steady_clock::time_point wallStart_ {};   // paced mode
    Time simStart_ = 0;
};

}  // namespace sim
