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

// The switch between host stacks. The processor's interrupt enable lives in the contexts (and the
// chip's interrupt controller), not in the host's signal mask, so a switch needs no system call:
// it keeps what a called function must keep (ebx, esi, edi, ebp, the x87 control word and the
// SSE control register) on the stack it leaves, stores that stack's pointer in *save, takes `load`
// and returns on that stack.
extern "C" __attribute__((visibility("hidden"))) void sim_SwitchHostStack(void** save, void* load);
#if !defined(__i386__)
#  error "the simulated processor's contexts switch 32-bit x86 host stacks"
#endif
asm(R"(
    .text
    .p2align 4
    .globl sim_SwitchHostStack
    .hidden sim_SwitchHostStack
    .type sim_SwitchHostStack, @function
sim_SwitchHostStack:
    movl 4(%esp), %eax
    movl 8(%esp), %edx
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $8, %esp
    fnstcw 4(%esp)
    stmxcsr (%esp)
    movl %esp, (%eax)
    movl %edx, %esp
    ldmxcsr (%esp)
    fldcw 4(%esp)
    addl $8, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size sim_SwitchHostStack, .-sim_SwitchHostStack
)");

namespace sim {
namespace {

// The frame a new context's first switch returns through: the saved registers, then Cpu::Start
// as the return address, a null return address for Start itself and its argument. The argument
// sits 16-byte aligned, as a call leaves it.
struct FirstFrame {
    std::uint32_t mxcsr;
    std::uint32_t fpuControl;
    std::uint32_t edi, esi, ebx, ebp;
    std::uint32_t start;
    std::uint32_t startReturn;
    std::uint32_t context;
};
static_assert(offsetof(FirstFrame, context) == 32);

std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The frame a stack's first switch returns through into start(argument).
void* FirstFrameAt(std::uint8_t* stack, std::uint32_t bytes, const void* start, const void* argument)
{
    const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(stack) + bytes) & ~std::uintptr_t{15};
    auto* frame = reinterpret_cast<FirstFrame*>(top - 16 - offsetof(FirstFrame, context));
    *frame = FirstFrame{};
    std::uint16_t fpuControl = 0;
    asm volatile("fnstcw %0" : "=m"(fpuControl));
    asm volatile("stmxcsr %0" : "=m"(frame->mxcsr));
    frame->fpuControl = fpuControl;
    frame->start = Word(start);
    frame->context = Word(argument);
    return frame;
}

}  // namespace

static_assert(Cpu::kAccessCost == 4 * kCycle26M && Cpu::kAccessCost == EventQueue::kStep);

Cpu::Cpu(Chip& chip) : chip_(chip) {}

Cpu::~Cpu()
{
    for (Context* c : contexts_) {
        std::free(c->stack);
        std::free(c->irqStack);
        delete c;
    }
    std::free(modelStack_);
}

// A first frame whose return enters ModelLoop(this).
void Cpu::PrepareModelStack()
{
    if (modelStack_ == nullptr) {
        modelStack_ = static_cast<std::uint8_t*>(std::malloc(kModelStack));
        if (modelStack_ == nullptr) { std::abort(); }
    }
    modelSp_ = FirstFrameAt(modelStack_, kModelStack, reinterpret_cast<const void*>(&Cpu::ModelLoop), this);
}

void Cpu::ModelLoop(Cpu* cpu)
{
    for (;;) {
        cpu->modelFn_(cpu->modelArg_);
        sim_SwitchHostStack(&cpu->modelSp_, cpu->modelCaller_);
    }
}

void Cpu::OnModelStack(void (*fn)(void*), void* arg)
{
#ifdef SIM_ASAN
    const bool inPlace = true;
#else
    const bool inPlace = onModelStack_;
#endif
    if (inPlace) {
        fn(arg);
        return;
    }
    if (modelSp_ == nullptr) { PrepareModelStack(); }
    modelFn_ = fn;
    modelArg_ = arg;
    onModelStack_ = true;
    sim_SwitchHostStack(&modelCaller_, modelSp_);
    onModelStack_ = false;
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
    c->hostSp = FirstFrameAt(c->stack, c->stackSize, reinterpret_cast<const void*>(&Cpu::Start), c);
    contexts_.push_back(c);
    return c;
}

void Cpu::Delete(Context* context)
{
    if (context == current_ || context == &runner_) { std::abort(); }
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), context), contexts_.end());
    std::free(context->stack);
    std::free(context->irqStack);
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

void Cpu::Start(Context* c)
{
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
    sim_SwitchHostStack(&from->hostSp, to->hostSp);
    FinishSwitch(from, fake);
#else
    sim_SwitchHostStack(&from->hostSp, to->hostSp);
#endif
}

void Cpu::AbandonToRunner()
{
    LeaveHalt();   // a run stopped in a halt: the next run starts the firmware again
    if (onModelStack_) {            // the models' loop is left where it stood: start it afresh
        onModelStack_ = false;
        modelSp_ = nullptr;
    }
    Context* from = current_;
    if (from->irqDepth > 0) { from->irqSp = nullptr; }   // and so is an interrupt's
    current_ = &runner_;
#ifdef SIM_ASAN
    previous_ = from;
    __sanitizer_start_switch_fiber(nullptr, runner_.asanBottom, runner_.asanSize);
#endif
    void* abandoned = nullptr;   // nothing resumes the context left
    sim_SwitchHostStack(&abandoned, runner_.hostSp);
    (void)from;
    std::abort();
}

void Cpu::AccessDone(Time pollUntil)
{
    if (inAccess_) { return; }   // a model touching registers itself is one access
    const Time now = chip_.Now();
    const Time step = pollUntil != kNever && pollUntil > now + kAccessCost ? pollUntil - now : kAccessCost;
    // A poll's jump with nothing due on the way runs no model code: no need for their stack.
    if (!chip_.AdvanceQuietly(step)) {
        inAccess_ = true;
        auto advance = [this, step] { chip_.Advance(step); };
        OnModelStack(advance);
        inAccess_ = false;
    }
    PreemptionPoint();
}

void Cpu::PreemptionPoint()
{
    while (current_->irqEnabled && chip_.IrqPending() && irqEntry_ != nullptr) {
        // Taking the exception clears the interrupt enable; returning from it restores it.
        LeaveHalt();   // firmware runs: a halt an event's access interrupts is over for a watcher
        Context* self = current_;
        self->irqEnabled = false;
        ++self->irqDepth;
        TakeInterrupt(self);
        --self->irqDepth;
        self->irqEnabled = true;
    }
}

// The outermost interrupt of a firmware context runs on that context's interrupt stack; nested
// ones, and those of the simulator's own thread, run where they are taken. Under the address
// sanitizer every interrupt runs in place (see OnModelStack).
void Cpu::TakeInterrupt(Context* self)
{
#ifdef SIM_ASAN
    const bool inPlace = true;
#else
    const bool inPlace = self->stack == nullptr || self->irqDepth > 1;
#endif
    if (inPlace) {
        irqEntry_();
        return;
    }
    if (self->irqStack == nullptr) {
        self->irqStack = static_cast<std::uint8_t*>(std::malloc(kIrqStack));
        if (self->irqStack == nullptr) { std::abort(); }
    }
    if (self->irqSp == nullptr) {
        self->irqSp = FirstFrameAt(self->irqStack, kIrqStack, reinterpret_cast<const void*>(&Cpu::IrqLoop), self);
    }
    sim_SwitchHostStack(&self->irqCaller, self->irqSp);
}

void Cpu::IrqLoop(Context* self)
{
    for (;;) {
        Chip::Current().GetCpu().irqEntry_();
        sim_SwitchHostStack(&self->irqSp, self->irqCaller);
    }
}

void Cpu::WaitForInterrupt()
{
    halted_ = true;
    while (!chip_.Model<IntcModel>().EndsHalt()) {
        chip_.Idle();
        if (chip_.Stopped() && OnRunner()) {   // outside a run nothing can wake us
            LeaveHalt();
            return;
        }
    }
    LeaveHalt();
    PreemptionPoint();
}

void Cpu::LeaveHalt()
{
    if (!halted_) { return; }
    halted_ = false;
    for (std::size_t i = 0; i < wakeListeners_.size(); ++i) { wakeListeners_[i].fn(wakeListeners_[i].context); }
}

void Cpu::RemoveWakeListener(WakeListener fn, void* context)
{
    for (auto it = wakeListeners_.begin(); it != wakeListeners_.end(); ++it) {
        if (it->fn == fn && it->context == context) {
            wakeListeners_.erase(it);
            return;
        }
    }
}

}  // namespace sim
