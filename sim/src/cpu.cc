#include "sim/cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/chip.h"
#include "sim/models/intc_model.h"

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define SIM_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define SIM_ASAN 1
#endif
#ifdef SIM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

static_assert(Cpu::kAccessCost == 4 * kCycle26M && Cpu::kAccessCost == EventQueue::kStep);

Cpu::Cpu(Chip& chip) : chip_(chip) {}

Cpu::~Cpu()
{
    for (Context* c : contexts_) {
        std::free(c->stack);
        delete c;
    }
}

Cpu::Context* Cpu::Create(void (*entry)(void*), void* arg, std::uint32_t stackBytes)
{
    auto* c = new Context;
    c->entry = entry;
    c->arg = arg;
    c->stackSize = std::max(stackBytes, kMinStack);
    c->stack = static_cast<std::uint8_t*>(std::malloc(c->stackSize));
    if (c->stack == nullptr) { std::abort(); }
    c->asanBottom = c->stack;
    c->asanSize = c->stackSize;
    getcontext(&c->uc);
    c->uc.uc_stack.ss_sp = c->stack;
    c->uc.uc_stack.ss_size = c->stackSize;
    c->uc.uc_link = nullptr;
    // The process is 32-bit, so the context's address travels in one int argument.
    makecontext(&c->uc, reinterpret_cast<void (*)()>(&Cpu::Trampoline), 1,
                static_cast<int>(reinterpret_cast<std::uintptr_t>(c)));
    contexts_.push_back(c);
    return c;
}

void Cpu::Delete(Context* context)
{
    if (context == current_ || context == &runner_) { std::abort(); }
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), context), contexts_.end());
    std::free(context->stack);
    delete context;
}

void Cpu::GetStack(const Context* c, std::uint8_t** base, std::uint32_t* size) const
{
    *base = c->stack;
    *size = c->stackSize;
}

void Cpu::GetSaved(const Context* c, std::uint32_t& sp, std::uint32_t& pc) const
{
    if (c->savedSp != 0) {
        sp = c->savedSp;
        pc = c->savedPc;
        return;
    }
    sp = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c->stack) + c->stackSize);
    pc = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c->entry));
}

void Cpu::Trampoline(int context)
{
    auto* c = reinterpret_cast<Context*>(static_cast<std::uintptr_t>(static_cast<unsigned>(context)));
    Cpu& cpu = Chip::Current().GetCpu();
    cpu.FinishSwitch(nullptr, nullptr);
    c->entry(c->arg);
    Chip::Current().Fault("a context's entry function returned");
    std::abort();   // a fault on a context ends the run and never comes back here
}

void Cpu::FinishSwitch(Context* from, void* fakeStack)
{
#ifdef SIM_ASAN
    const void* bottom = nullptr;
    std::size_t size = 0;
    __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
    if (previous_ != nullptr && previous_->stack == nullptr) {
        previous_->asanBottom = bottom;
        previous_->asanSize = size;
    }
#endif
    (void)from;
    (void)fakeStack;
}

void Cpu::SwitchTo(Context* to)
{
    Context* from = current_;
    if (to == from) { return; }
    current_ = to;
#ifdef SIM_ASAN
    void* fake = nullptr;
    previous_ = from;
    __sanitizer_start_switch_fiber(&fake, to->asanBottom, to->asanSize);
    swapcontext(&from->uc, &to->uc);
    FinishSwitch(from, fake);
#else
    swapcontext(&from->uc, &to->uc);
#endif
}

void Cpu::AbandonToRunner()
{
    Context* from = current_;
    current_ = &runner_;
#ifdef SIM_ASAN
    previous_ = from;
    __sanitizer_start_switch_fiber(nullptr, runner_.asanBottom, runner_.asanSize);
#endif
    (void)from;
    setcontext(&runner_.uc);
    std::abort();
}

void Cpu::AccessDone(Time pollUntil)
{
    if (inAccess_) { return; }   // a model touching registers itself is one access
    inAccess_ = true;
    const Time now = chip_.Now();
    chip_.Advance(pollUntil != kNever && pollUntil > now + kAccessCost ? pollUntil - now : kAccessCost);
    inAccess_ = false;
    PreemptionPoint();
}

void Cpu::PreemptionPoint()
{
    while (current_->irqEnabled && chip_.IrqPending() && irqEntry_ != nullptr) {
        // Taking the exception clears the interrupt enable; returning from it restores it.
        Context* self = current_;
        self->irqEnabled = false;
        ++self->irqDepth;
        irqEntry_();
        --self->irqDepth;
        self->irqEnabled = true;
    }
}

void Cpu::WaitForInterrupt()
{
    while (!chip_.Model<IntcModel>().EndsHalt()) {
        chip_.Idle();
        if (chip_.Stopped() && OnRunner()) { return; }   // outside a run nothing can wake us
    }
    PreemptionPoint();
}

}  // namespace sim
