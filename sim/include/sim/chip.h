// The simulated chip: simulated time, the register bus, the main processor and the block models.
// A Board outlives the chips it powers: memories, the flash file and what a reset leaves behind
// (the reset cause) survive from one run to the next, as on a module.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/cpu.h"
#include "sim/event_queue.h"
#include "sim/time.h"

namespace sim {

class IntcModel;
class SysCtrlModel;
class TimerModel;
class TcuModel;
class ChipCfgModel;
class DebugHostModel;
class SpiFlashModel;
class KeypadModel;
class GpioModel;
class PwmModel;
class GpadcModel;
class RtcModel;
class IspiModel;
class RfSpiModel;
class MemCtrlModel;
class PageSpyModel;
class IfcModel;
class WordBlockModel;
class DebugUartModel;
class ComregsModel;
class A5CipherModel;
class BcpuDebugModel;
class BasebandModels;
class SimIfModel;
class HostLink;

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

struct Board {
    Time clock = 0;                   // board time when the current chip was powered
    RtcKeep rtc;
    std::uint32_t resetCause = 0;     // what the last reset leaves in system control +0xA0
    std::uint32_t bootMode = 0;       // upper half of +0xA0
    bool chargerAttached = false;     // keeps the chip powered when the firmware drops its hold
    bool paced = false;               // simulated time follows the wall clock when idle
    HostLink* hostLink = nullptr;     // the debug-host UART's far end; none: each chip's own queue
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

class Chip {
public:
    explicit Chip(Board& board);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // The chip whose registers the firmware's accesses reach (the last one constructed).
    static Chip& Current();

    // Runs entry on the processor's first context until it returns, the simulated time runs out
    // or the chip stops (reset, power-off, deadlock, fault).
    RunResult Run(std::function<void()> entry, Time duration);

    // Time and events.
    Time Now() const { return events_.Now(); }
    EventQueue& Events() { return events_; }
    void Advance(Time delta);     // consumed by the processor: events due on the way fire
    void Idle();                  // processor halted: jump to the next event

    // Stopping. From a context of Run these never return; outside Run they are recorded.
    void Fault(const std::string& text);
    void Reset(std::uint32_t causeBits);
    void PowerOff();
    void Breakpoint(const std::string& reason) { Stop(StopReason::Breakpoint, reason); }
    bool Stopped() const { return stopped_; }
    const RunResult& LastResult() const { return result_; }
    const std::vector<std::string>& Faults() const { return faults_; }

    bool IrqPending() const;
    Board& GetBoard() { return board_; }
    Bus& GetBus() { return bus_; }
    Cpu& GetCpu() { return cpu_; }
    IntcModel& Intc() { return *intc_; }
    SysCtrlModel& SysCtrl() { return *sysCtrl_; }
    TimerModel& Timer() { return *timer_; }
    TcuModel& Tcu() { return *tcu_; }
    ChipCfgModel& ChipCfg() { return *chipCfg_; }
    DebugHostModel& DebugHost() { return *debugHost_; }
    SpiFlashModel& SpiFlash() { return *spiFlash_; }
    KeypadModel& Keypad() { return *keypad_; }
    IspiModel& Ispi() { return *ispi_; }
    RfSpiModel& RfSpi() { return *rfSpi_; }
    MemCtrlModel& MemCtrl() { return *memCtrl_; }
    PageSpyModel& PageSpy() { return *pageSpy_; }
    IfcModel& Ifc() { return *ifc_; }
    WordBlockModel& Iomux() { return *iomux_; }
    GpioModel& Gpio() { return *gpio_; }
    PwmModel& Pwm() { return *pwm_; }
    GpadcModel& Gpadc();
    RtcModel& Rtc() { return *rtc_; }
    WordBlockModel& SpiFlashIf() { return *spiFlashIf_; }
    DebugUartModel& DebugUart() { return *debugUart_; }
    ComregsModel& Comregs() { return *comregs_; }
    A5CipherModel& A5Cipher() { return *a5Cipher_; }
    BcpuDebugModel& BcpuDebug() { return *bcpuDebug_; }
    BasebandModels& Baseband() { return *baseband_; }   // the BCPU's accelerators
    SimIfModel& SimIf() { return *simIf_; }             // the SIM interface and the card slots

private:
    void Stop(StopReason reason, const std::string& message);
    static void RunEntry(void* self);

    Board& board_;
    EventQueue events_;
    Bus bus_;
    Cpu cpu_;
    std::unique_ptr<IntcModel> intc_;
    std::unique_ptr<SysCtrlModel> sysCtrl_;
    std::unique_ptr<TimerModel> timer_;
    std::unique_ptr<TcuModel> tcu_;
    std::unique_ptr<ChipCfgModel> chipCfg_;
    std::unique_ptr<DebugHostModel> debugHost_;
    std::unique_ptr<SpiFlashModel> spiFlash_;
    std::unique_ptr<KeypadModel> keypad_;
    std::unique_ptr<IspiModel> ispi_;
    std::unique_ptr<RfSpiModel> rfSpi_;
    std::unique_ptr<MemCtrlModel> memCtrl_;
    std::unique_ptr<PageSpyModel> pageSpy_;
    std::unique_ptr<IfcModel> ifc_;
    std::unique_ptr<WordBlockModel> iomux_;
    std::unique_ptr<GpioModel> gpio_;
    std::unique_ptr<PwmModel> pwm_;
    std::unique_ptr<RtcModel> rtc_;
    std::unique_ptr<WordBlockModel> spiFlashIf_;
    std::unique_ptr<DebugUartModel> debugUart_;
    std::unique_ptr<ComregsModel> comregs_;
    std::unique_ptr<A5CipherModel> a5Cipher_;
    std::unique_ptr<BcpuDebugModel> bcpuDebug_;
    std::unique_ptr<BasebandModels> baseband_;
    std::unique_ptr<SimIfModel> simIf_;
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
