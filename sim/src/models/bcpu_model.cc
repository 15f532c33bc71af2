/*
 * Runs the BCPU's program as a host function on a stack of its own, taking turns with the code
 * that wakes it. Release creates that context and Resume switches to it; the program hands control
 * back from inside a write to the sleep or pollWord register. Pulses and the DMA level are
 * recorded and followed by Wake, while a polled word is watched by a timed event. Interrupt and
 * debug handlers run on the program's own stack, from TakeInterrupts, at an access or on return
 * from Sleep. The register blocks defined here keep no state of their own: they work on
 * BcpuModel's fields or pass on to ComregsModel.
 */
#include "sim/models/bcpu_model.h"

#include <cstddef>
#include <cstdio>

#include "bcpu_ctrl.h"
#include "sim/models/bcpu_side_models.h"
#include "spal_cpu.h"
#include "sim/models/rfin_dma_model.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/tcu_model.h"

namespace sim {
namespace {
constexpr std::uint32_t kTriggerBcpuSoftIrq0 = 35;
constexpr std::uint32_t kTriggerBcpuSoftIrq1 = 36;
constexpr std::uint32_t kRomStatusWord = 0x4040FF01u;   // what the ROM's start code sets
constexpr std::uint32_t kBcpuStackBytes = 256u * 1024;    // host frames are larger than the chip's
}  // namespace

// ---- The interrupt controller.
class BcpuModel::IrqBlock : public RegisterBlock {
public:
    explicit IrqBlock(BcpuModel& bcpu) : RegisterBlock("BCPU interrupt controller", REG_BCPU_IRQ_BASE, 0x1000), bcpu_(bcpu) {}

    std::uint32_t Read(std::uint32_t offset) override
    {
        switch (offset) {
        case offsetof(HWP_BCPU_IRQ_T, cause):   return bcpu_.Cause();
        case offsetof(HWP_BCPU_IRQ_T, maskSet): return bcpu_.mask_;
        // Reading disables interrupts and tells whether they were enabled; writing the value back
        // ends the critical section. Sections nest: an inner read gets 0, and writing that 0
        // leaves interrupts off until the outer value is written.
        case offsetof(HWP_BCPU_IRQ_T, sc): {
            const std::uint32_t was = bcpu_.irqEnabled_ ? BCPU_IRQ_SC_ENABLED : 0u;
            bcpu_.irqEnabled_ = false;
            return was;
        }
        case offsetof(HWP_BCPU_IRQ_T, status):  return bcpu_.status_ | (bcpu_.irqEnabled_ ? BCPU_STATUS_IE : 0u);
        default:                                return Unmapped(offset);
        }
    }

    void Write(std::uint32_t offset, std::uint32_t value) override
    {
        switch (offset) {
        case offsetof(HWP_BCPU_IRQ_T, maskSet):    bcpu_.mask_ |= value; return;
        case offsetof(HWP_BCPU_IRQ_T, maskClr):    bcpu_.mask_ &= ~value; return;
        // Clears latched pulses only. The DMA source is a level held in dmaLevel_, which stays
        // until SetDmaLevel lowers it.
        case offsetof(HWP_BCPU_IRQ_T, pulseClear): bcpu_.pulses_ &= ~(value & BCPU_IRQ_PULSES); return;
        case offsetof(HWP_BCPU_IRQ_T, sc):         bcpu_.irqEnabled_ = (value & BCPU_IRQ_SC_ENABLED) != 0; return;
        case offsetof(HWP_BCPU_IRQ_T, status):
            // The enable bit lives in irqEnabled_ alone and a status read merges it in, so a
            // change made through sc shows in the status too.
            bcpu_.status_ = value & ~BCPU_STATUS_IE;
            bcpu_.irqEnabled_ = (value & BCPU_STATUS_IE) != 0;
            return;
        case offsetof(HWP_BCPU_IRQ_T, sleep):
            // The switch to the waker happens inside this write, which returns to the program only
            // when it may go on.
            if (value & 1u) { bcpu_.Sleep(); }
            return;
        default: Unmapped(offset, "write"); return;
        }
    }

private:
    BcpuModel& bcpu_;
};

// ---- The BCPU's side of the communication registers.
class BcpuModel::ComregsBlock : public RegisterBlock {
public:
    explicit ComregsBlock(Chip& chip) : RegisterBlock("BCPU communication registers", REG_BCPU_COMREGS_BASE, 0x1000), chip_(chip) {}

    std::uint32_t Read(std::uint32_t offset) override
    {
        if (offset == offsetof(HWP_BCPU_COMREGS_T, snapshot)) { return chip_.Model<ComregsModel>().Snapshot(); }
        return Unmapped(offset);
    }

    void Write(std::uint32_t offset, std::uint32_t value) override
    {
        if (offset != offsetof(HWP_BCPU_COMREGS_T, causeSet)) {
            Unmapped(offset, "write");
            return;
        }
        auto& comregs = chip_.Model<ComregsModel>();
        // The low byte goes to slot 0 and the next one to slot 1: 0x0201 raises 0x01 in slot 0 and
        // 0x02 in slot 1. A zero byte is skipped, so it leaves no entry in the raise log.
        if (value & 0xFFu) { comregs.RaiseCause(0, static_cast<std::uint8_t>(value)); }
        if (value & 0xFF00u) { comregs.RaiseCause(1, static_cast<std::uint8_t>(value >> 8)); }
    }

private:
    Chip& chip_;
};

// ---- The patch units and the ROM's version word.
class BcpuModel::PatchBlock : public RegisterBlock {
public:
    explicit PatchBlock(BcpuModel& bcpu) : RegisterBlock("BCPU patch units", REG_BCPU_PATCH_BASE, 0x1000), bcpu_(bcpu) {}

    std::uint32_t Read(std::uint32_t offset) override
    {
        if (offset < 4 * kPatchUnits) { return bcpu_.patch_[offset / 4]; }
        if (offset == offsetof(HWP_BCPU_PATCH_T, romVersion)) { return bcpu_.romVersion_; }
        return Unmapped(offset);
    }

    void Write(std::uint32_t offset, std::uint32_t value) override
    {
        if (offset < 4 * kPatchUnits) {
            bcpu_.patch_[offset / 4] = value & (BCPU_PATCH_ENABLE | BCPU_PATCH_LINE_MASK);
            return;
        }
        Unmapped(offset, "write");
    }

private:
    BcpuModel& bcpu_;
};

// ---- Cache control and the debug stub's links.
class BcpuModel::DbgBlock : public RegisterBlock {
public:
    explicit DbgBlock(BcpuModel& bcpu) : RegisterBlock("BCPU debug and cache", REG_BCPU_DBG_BASE, 0x1000), bcpu_(bcpu) {}

    std::uint32_t Read(std::uint32_t offset) override { return Unmapped(offset); }

    void Write(std::uint32_t offset, std::uint32_t value) override
    {
        switch (offset) {
        // A request with both bits set counts as an instruction invalidation alone.
        case offsetof(HWP_BCPU_DBG_T, cacheInvalidate):
            // The host's memory is the BCPU's: nothing is held apart, the request is counted.
            if (value & BCPU_CACHE_INSTRUCTION) { ++bcpu_.cacheInvalidations_; }
            else if (value & BCPU_CACHE_DATA) { ++bcpu_.dcacheInvalidations_; }
            return;
        case offsetof(HWP_BCPU_DBG_T, sysDebug):
            if (value & BCPU_SYS_DEBUG_FAULT) { ++bcpu_.faultSignals_; }
            return;
        case offsetof(HWP_BCPU_DBG_T, pollWord): bcpu_.PollUntilSet(value); return;
        default: Unmapped(offset, "write"); return;
        }
    }

private:
    BcpuModel& bcpu_;
};

BcpuModel::BcpuModel(Chip& chip)
    : chip_(chip), irq_(std::make_unique<IrqBlock>(*this)), comregs_(std::make_unique<ComregsBlock>(chip)),
      patchBlock_(std::make_unique<PatchBlock>(*this)), dbgBlock_(std::make_unique<DbgBlock>(*this)), dma_(std::make_unique<RfinDmaModel>(chip, *this)),
      romVersion_(BCPU_ROM_VERSION)
{
    for (RegisterBlock* b : {static_cast<RegisterBlock*>(irq_.get()), static_cast<RegisterBlock*>(comregs_.get()),
                             static_cast<RegisterBlock*>(patchBlock_.get()), static_cast<RegisterBlock*>(dbgBlock_.get()),
                             static_cast<RegisterBlock*>(dma_.get())}) {
        chip.GetBus().Attach(b);
    }
    chip.Model<SysCtrlModel>().OnBcpuRelease([this] { Release(); });
    chip.Model<TcuModel>().AddWrapListener([this] { Pulse(BCPU_IRQ_FRAME); });
    const std::uint64_t softIrqs = TcuModel::EventSet(kTriggerBcpuSoftIrq0, kTriggerBcpuSoftIrq1);
    chip.Model<TcuModel>().AddListener(softIrqs, [this](const TcuModel::Fired& f) {
        if (f.id == kTriggerBcpuSoftIrq0) { Pulse(BCPU_IRQ_TCU0); }
        if (f.id == kTriggerBcpuSoftIrq1) { Pulse(BCPU_IRQ_TCU1); }
    });
}

BcpuModel::~BcpuModel()
{
    // A poll still queued would call into the destroyed model.
    chip_.Events().Cancel(pollEvent_);
    // A context cannot be deleted while it is the one running, as its stack is in use.
    if (context_ != nullptr && chip_.GetCpu().Current() != context_) { chip_.GetCpu().Delete(context_); }
}

void BcpuModel::Release()
{
    // A second release does nothing: the program is started once per context.
    if (held_ || context_ != nullptr) { return; }
    // Both words are read at the moment of release, so they must be in memory before it. The stack
    // word is only recorded here; the context gets its own kBcpuStackBytes.
    stackWord_ = HX_FIXED_WORD(HX_BCPU_STACK_WORD_ADDR);
    entryWord_ = HX_FIXED_WORD(HX_BCPU_ENTRY_WORD_ADDR);
    if (entryWord_ == 0) {
        chip_.Fault("the BCPU was released with no entry word");
        return;
    }
    context_ = chip_.GetCpu().Create(&BcpuModel::RomStart, this, kBcpuStackBytes);
    // The program runs at once, up to its first sleep or poll, before Release returns.
    Resume();
}

// The ROM's start code: the status word with every interrupt line enabled, then the entry.
void BcpuModel::RomStart(void* self)
{
    auto* bcpu = static_cast<BcpuModel*>(self);
    bcpu->status_ = kRomStatusWord & ~BCPU_STATUS_IE;
    bcpu->irqEnabled_ = (kRomStatusWord & BCPU_STATUS_IE) != 0;
    // Pulses latched before the start are dropped; the mask and the DMA level are left as they
    // are.
    bcpu->pulses_ = 0;
    reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(bcpu->entryWord_))();
    bcpu->chip_.Fault("the BCPU's program returned");
}

// Runs the BCPU from where it slept (or from its start) until it sleeps again.
void BcpuModel::Resume()
{
    Cpu& cpu = chip_.GetCpu();
    // Noted afresh at each wake, since Sleep and PollUntilSet must return to the context that
    // resumed the program this time, not to an earlier one.
    waker_ = cpu.Current();
    running_ = true;
    asleep_ = false;
    ++wakeups_;
    accessesThisWake_ = 0;
    // The waker may itself be running under a guest, so that one is put back once the BCPU gives
    // up control.
    GuestCpu* outer = chip_.Guest();
    chip_.SetGuest(this);
    cpu.SwitchTo(context_);
    chip_.SetGuest(outer);
    running_ = false;
}

// On the BCPU's own stack: back to whoever woke it, until an unmasked source is pending.
void BcpuModel::Sleep()
{
    // With a source already pending the program goes straight on, without a switch, so a wake-up
    // that came just before the sleep is not lost.
    if (Cause() != 0) { return; }
    // Set before the switch, because the code that runs next is the waker's and DebugIrq there
    // relies on it.
    asleep_ = true;
    chip_.SetGuest(nullptr);
    chip_.GetCpu().SwitchTo(waker_);
    // Woken: Resume set the guest again.
    TakeInterrupts();
}

void BcpuModel::Access()
{
    ++accesses_;
    // A program that loops without sleeping would never return to its waker. Access number
    // kAccessesPerWakeLimit + 1 of a wake raises the fault, and the count restarts so that the
    // next fault takes as many again.
    if (++accessesThisWake_ > kAccessesPerWakeLimit) {
        accessesThisWake_ = 0;
        chip_.Fault("the BCPU never went to sleep");
        return;
    }
    TakeInterrupts();
}

void BcpuModel::TakeInterrupts()
{
    // The debug stop comes first and does not look at irqEnabled_ or inIrq_, so it can also break
    // into an interrupt handler. With no entry registered it stays pending.
    if (debugPending_ && !inDebug_ && debugEntry_ != nullptr) {
        debugPending_ = false;
        inDebug_ = true;
        // Interrupts may have been off at the stop, so the earlier state is restored rather than
        // simply enabled.
        const bool wasEnabled = irqEnabled_;
        irqEnabled_ = false;
        debugEntry_();
        irqEnabled_ = wasEnabled;
        inDebug_ = false;
    }
    // Checked again after each handler, so sources that arrived meanwhile are served before the
    // program goes on. A handler must clear or mask its source, or it is entered again. Accesses
    // made inside it come back here, and inIrq_ keeps them from nesting.
    while (irqEnabled_ && !inIrq_ && Cause() != 0 && irqEntry_ != nullptr) {
        // Taking the exception clears the interrupt enable; its return restores it.
        inIrq_ = true;
        irqEnabled_ = false;
        irqEntry_();
        irqEnabled_ = true;
        inIrq_ = false;
    }
}

void BcpuModel::DebugIrq()
{
    if (inDebug_) { return; }   // already stopped in its stub
    debugPending_ = true;
    if (running_) { return; }   // its own trigger: taken at its next access
    // Sleep then takes the stop on waking, and the sleep write returns even with no interrupt
    // pending. A polling BCPU is not resumed, as its wait would end with the word still 0; the
    // stop stays pending until a later access.
    if (asleep_ && pollAddress_ == 0) { Resume(); }
}

// On the BCPU's own stack: back to whoever woke it until the word is set; the poll stands in for
// the chip's spin on it.
void BcpuModel::PollUntilSet(std::uint32_t address)
{
    if (address == 0 || HX_FIXED_WORD(address) != 0) { return; }
    // A nonzero address marks this sleep as a poll, which DebugIrq must not cut short.
    pollAddress_ = address;
    asleep_ = true;
    pollEvent_ = chip_.Events().After(kPollPeriod, [this] { Poll(); });
    chip_.SetGuest(nullptr);
    chip_.GetCpu().SwitchTo(waker_);
}

void BcpuModel::Poll()
{
    // This event has fired; its id must not be left for the destructor to cancel.
    pollEvent_ = EventQueue::kNone;
    if (HX_FIXED_WORD(pollAddress_) == 0) {
        pollEvent_ = chip_.Events().After(kPollPeriod, [this] { Poll(); });
        return;
    }
    // Cleared before Resume, because the program may start its next poll inside that call, and
    // clearing afterwards would wipe the new address.
    pollAddress_ = 0;
    Resume();
}

void BcpuModel::Pulse(std::uint32_t bits)
{
    // A pulse stays latched until pulseClear, even while masked, so unmasking it later still finds
    // it.
    pulses_ |= bits & BCPU_IRQ_PULSES;
    Wake();
}

void BcpuModel::SetDmaLevel(bool high)
{
    dmaLevel_ = high;
    Wake();
}

}  // namespace sim

// The BCPU program's side of spal_cpu.h. Here, with the model every chip builds, so that it is
// always linked where the program is.
extern "C" void spal_CpuSetIrqEntry(void (*entry)(void))
{
    // Until an entry is set, TakeInterrupts leaves interrupts pending rather than losing them.
    sim::Chip::Current().Model<sim::BcpuModel>().SetIrqEntry(entry);
}

extern "C" void spal_CpuSetDebugEntry(void (*entry)(void))
{
    sim::Chip::Current().Model<sim::BcpuModel>().SetDebugEntry(entry);
}
