// The BCPU as a second processor. It starts when system control releases it, from the two start
// words the main processor wrote (its stack top, and its entry: on the host a function's
// address), on a host stack of its own. It runs inside the event that woke it until it sleeps,
// in no simulated time: its register accesses neither advance time nor pre-empt the main
// processor, and are counted. Around it: its interrupt controller (the TCU's two BCPU software
// interrupts, the frame start, the RF-input DMA), its side of the communication registers, the
// RF-input DMA (rfin_dma_model.h) and the patch units with the ROM's version word.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/bus.h"
#include "sim/chip.h"
#include "sim/cpu.h"

namespace sim {

class RfinDmaModel;

class BcpuModel final : public GuestCpu {
public:
    explicit BcpuModel(Chip& chip);
    ~BcpuModel();
    BcpuModel(const BcpuModel&) = delete;
    BcpuModel& operator=(const BcpuModel&) = delete;

    // A test's double answers at the mailbox instead: the release starts no program.
    void HoldInReset() { held_ = true; }
    // The version word the ROM carries (a test sets another one before the release).
    void SetRomVersion(std::uint32_t version) { romVersion_ = version; }

    bool Started() const { return context_ != nullptr; }
    bool Running() const { return running_; }
    bool Asleep() const { return asleep_; }
    std::uint32_t StackWord() const { return stackWord_; }
    // Register accesses the BCPU made since it started, and wake-ups it ran.
    std::uint64_t Accesses() const { return accesses_; }
    std::uint64_t Wakeups() const { return wakeups_; }
    std::uint32_t PatchUnit(unsigned n) const { return patch_[n % kPatchUnits]; }
    RfinDmaModel& RfinDma() { return *dma_; }

    // Interrupt sources (BCPU_IRQ_* bits): pulses latch, the DMA's level follows its status.
    void Pulse(std::uint32_t bits);
    void SetDmaLevel(bool high);
    std::uint32_t Cause() const { return (pulses_ | (dmaLevel_ ? kDmaBit : 0u)) & mask_; }
    std::uint32_t Mask() const { return mask_; }
    bool InterruptEnabled() const { return irqEnabled_; }

    void Access() override;

    // Entry of the BCPU's interrupt exception (on the chip a fixed ROM vector; the program's
    // start names it on the host).
    void SetIrqEntry(void (*entry)()) { irqEntry_ = entry; }
    // Entry of its debug exception, taken when the debug interrupt is raised (the main
    // processor's trigger, or the BCPU's own), whether its interrupts are enabled or not.
    void SetDebugEntry(void (*entry)()) { debugEntry_ = entry; }
    void DebugIrq();
    // Stopped in its debug stub, waiting for the host's word.
    bool Polling() const { return pollAddress_ != 0; }
    unsigned DataCacheInvalidations() const { return dcacheInvalidations_; }
    unsigned CacheInvalidations() const { return cacheInvalidations_; }
    unsigned FaultSignals() const { return faultSignals_; }

    // How often the stopped BCPU's wait looks at the host's word (the chip's stub spins on it).
    static constexpr Time kPollPeriod = kMillisecond;

    // A program that never sleeps would hold the whole simulation: after this many register
    // accesses in one wake-up the run stops with a fault.
    static constexpr std::uint64_t kAccessesPerWakeLimit = 50'000'000;

private:
    class IrqBlock;
    class ComregsBlock;
    class PatchBlock;
    class DbgBlock;
    static constexpr unsigned kPatchUnits = 16;
    static constexpr std::uint32_t kDmaBit = 1u << 8;

    void Release();
    static void RomStart(void* self);
    void Resume();
    void Sleep();
    void TakeInterrupts();
    void Wake() { if (asleep_ && !running_ && pollAddress_ == 0 && Cause() != 0) { Resume(); } }
    void PollUntilSet(std::uint32_t address);
    void Poll();

    Chip& chip_;
    std::unique_ptr<IrqBlock> irq_;
    std::unique_ptr<ComregsBlock> comregs_;
    std::unique_ptr<PatchBlock> patchBlock_;
    std::unique_ptr<DbgBlock> dbgBlock_;
    std::unique_ptr<RfinDmaModel> dma_;
    Cpu::Context* context_ = nullptr;
    Cpu::Context* waker_ = nullptr;
    bool held_ = false;
    bool running_ = false;
    bool asleep_ = false;
    bool irqEnabled_ = false;
    bool inIrq_ = false;
    void (*irqEntry_)() = nullptr;
    void (*debugEntry_)() = nullptr;
    bool debugPending_ = false;
    bool inDebug_ = false;
    std::uint32_t pollAddress_ = 0;
    EventQueue::Handle pollEvent_{};
    unsigned dcacheInvalidations_ = 0;
    unsigned cacheInvalidations_ = 0;
    unsigned faultSignals_ = 0;
    std::uint32_t status_ = 0;
    std::uint32_t pulses_ = 0;
    bool dmaLevel_ = false;
    std::uint32_t mask_ = 0;
    std::uint32_t stackWord_ = 0;
    std::uint32_t entryWord_ = 0;
    std::uint32_t romVersion_;
    std::uint32_t patch_[kPatchUnits] = {};
    std::uint64_t accesses_ = 0;
    std::uint64_t accessesThisWake_ = 0;
    std::uint64_t wakeups_ = 0;
};

}  // namespace sim
