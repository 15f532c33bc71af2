#include "sim/chip.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sim/memory.h"
#include "hx41_map.h"
#include "iomux.h"
#include "sim/models/bb_accel_models.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/debug_uart_model.h"
#include "sim/models/intc_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/keypad_model.h"
#include "sim/models/pwm_model.h"
#include "sim/models/rtc_model.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/serial_models.h"
#include "sim/models/sim_if_model.h"
#include "sim/models/word_block_model.h"
#include "sim/models/misc_models.h"
#include "sim/models/spi_flash_model.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/tcu_model.h"
#include "sim/models/timer_model.h"

namespace sim {
namespace {
Chip* g_current = nullptr;
}

Chip::Chip(Board& board) : board_(board), cpu_(*this)
{
    Memory::Instance();   // the memories exist before any firmware code runs
    previousCurrent_ = g_current;
    g_current = this;
    intc_ = std::make_unique<IntcModel>(*this);
    sysCtrl_ = std::make_unique<SysCtrlModel>(*this);
    timer_ = std::make_unique<TimerModel>(*this);
    tcu_ = std::make_unique<TcuModel>(*this);
    chipCfg_ = std::make_unique<ChipCfgModel>(*this);
    debugHost_ = std::make_unique<DebugHostModel>(*this);
    spiFlash_ = std::make_unique<SpiFlashModel>(*this);
    keypad_ = std::make_unique<KeypadModel>(*this);
    ispi_ = std::make_unique<IspiModel>(*this);
    rfSpi_ = std::make_unique<RfSpiModel>(*this);
    memCtrl_ = std::make_unique<MemCtrlModel>(*this);
    pageSpy_ = std::make_unique<PageSpyModel>(*this);
    ifc_ = std::make_unique<IfcModel>(*this);
    iomux_ = std::make_unique<WordBlockModel>("IO-mux", REG_IOMUX_BASE, 0x1000, sizeof(HWP_IOMUX_T));
    gpio_ = std::make_unique<GpioModel>(*this);
    pwm_ = std::make_unique<PwmModel>(*this);
    rtc_ = std::make_unique<RtcModel>(*this);
    spiFlashIf_ = std::make_unique<WordBlockModel>("SPI flash interface", REG_SPI_FLASH_IF_BASE, 0x1000, 0x20);
    debugUart_ = std::make_unique<DebugUartModel>(*this);   // after the IFC, whose channel feeds it
    comregs_ = std::make_unique<ComregsModel>(*this);
    a5Cipher_ = std::make_unique<A5CipherModel>(*this);
    bcpuDebug_ = std::make_unique<BcpuDebugModel>(*this);
    for (RegisterBlock* b : std::initializer_list<RegisterBlock*>{intc_.get(), sysCtrl_.get(), timer_.get(), tcu_.get(),
                                                                  chipCfg_.get(), debugHost_.get(), spiFlash_.get(), keypad_.get(),
                                                                  ispi_.get(), rfSpi_.get(), memCtrl_.get(), pageSpy_.get(),
                                                                  ifc_.get(), iomux_.get(), gpio_.get(), pwm_.get(), rtc_.get(), spiFlashIf_.get(),
                                                                  debugUart_.get(), comregs_.get(), a5Cipher_.get(), bcpuDebug_.get()}) {
        bus_.Attach(b);
    }
    baseband_ = std::make_unique<BasebandModels>(*this);   // attaches its own blocks
    simIf_ = std::make_unique<SimIfModel>(*this);
    bus_.Attach(simIf_.get());
}

Chip::~Chip()
{
    rtc_.reset();              // hands what it still holds to the board first, at this chip's time
    board_.clock += Now();
    g_current = previousCurrent_;
}

Chip& Chip::Current()
{
    if (g_current == nullptr) {
        std::fprintf(stderr, "sim: a register was touched with no chip powered\n");
        std::abort();
    }
    return *g_current;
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
    until_ = duration == kNever ? kNever : Now() + duration;
    running_ = true;
    stopped_ = false;
    result_ = RunResult{};
    wallStart_ = std::chrono::steady_clock::now();
    simStart_ = Now();
    Cpu::Context* boot = cpu_.Create(&Chip::RunEntry, this, 0);
    cpu_.SwitchTo(boot);      // comes back here when the run stops
    running_ = false;
    until_ = kNever;
    cpu_.Delete(boot);
    return result_;
}

void Chip::Advance(Time delta)
{
    const Time target = Now() + delta;
    if (target >= until_) {
        events_.AdvanceTo(until_);
        Stop(StopReason::TimeLimit, "");
        return;
    }
    events_.AdvanceTo(target);
}

void Chip::Idle()
{
    const Time next = events_.NextTime();
    if (next == kNever) {
        Stop(StopReason::Deadlock, "the processor halted and no device has an event pending");
        return;
    }
    const Time target = next < until_ ? next : until_;
    if (board_.paced) {
        const auto offset = std::chrono::nanoseconds((target - simStart_) * 1'000'000'000ull / kUnitsPerSecond);
        std::this_thread::sleep_until(wallStart_ + offset);
    }
    events_.AdvanceTo(target);
    if (target == until_) { Stop(StopReason::TimeLimit, ""); }
}

GpadcModel& Chip::Gpadc()
{
    return pwm_->Gpadc();
}

bool Chip::IrqPending() const
{
    return intc_->CpuIrq();
}

void Chip::Stop(StopReason reason, const std::string& message)
{
    stopped_ = true;
    result_.reason = reason;
    result_.message = message;
    result_.at = Now();
    if (running_ && !cpu_.OnRunner()) { cpu_.AbandonToRunner(); }
}

void Chip::Fault(const std::string& text)
{
    faults_.push_back(text);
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
