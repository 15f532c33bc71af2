// The main processor as the firmware sees it from the host: execution contexts (each on a host
// stack of its own; exactly one runs at a time), the processor interrupt enable, and the taking
// of interrupts at preemption points (every register access, and idle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class Chip;

class Cpu {
public:
    struct Context {
        void* hostSp = nullptr;            // the host stack pointer it resumes with (its switch frame)
        void (*entry)(void*) = nullptr;
        void* arg = nullptr;
        std::uint8_t* stack = nullptr;     // nullptr for the host thread that runs the simulator
        std::uint32_t stackSize = 0;
        const void* asanBottom = nullptr;  // stack bounds as the sanitizer sees them
        std::size_t asanSize = 0;
        bool irqEnabled = true;            // the processor's interrupt enable, saved per context
        std::uint32_t irqDepth = 0;        // interrupts being served on this context
        // Where the firmware switched away from this context: its frame and return address in the
        // firmware (the processor port records them); 0 until it is first switched out.
        std::uint32_t savedSp = 0;
        std::uint32_t savedPc = 0;
        // Its interrupt stack (made at its first interrupt): where the interrupts taken on it run,
        // as the chip runs them on an interrupt stack and not on the task's. One per context, as
        // an interrupt that ends by switching tasks leaves its frames until the context resumes.
        std::uint8_t* irqStack = nullptr;
        void* irqSp = nullptr;             // where its interrupt loop resumes
        void* irqCaller = nullptr;         // where the interrupted code resumes
    };

    explicit Cpu(Chip& chip);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // Contexts. A context starts in entry(arg) with interrupts enabled; its entry must not return.
    Context* Create(void (*entry)(void*), void* arg, std::uint32_t stackBytes);
    void Delete(Context* context);          // never the running one
    // Whether the firmware made any context on this chip: a start stopped before its kernel was
    // set up made none.
    bool HasContexts() const { return !contexts_.empty(); }
    void SwitchTo(Context* to);
    Context* Current() const { return current_; }
    Context* Runner() { return &runner_; }
    bool OnRunner() const { return current_ == &runner_; }
    void GetStack(const Context* c, std::uint8_t** base, std::uint32_t* size) const;
    // The stack pointer and program counter a context that is not running resumes with: where it
    // was switched out, or for one never run the top of its stack and its entry.
    void GetSaved(const Context* c, std::uint32_t& sp, std::uint32_t& pc) const;

    // Interrupts. The entry is the firmware's exception vector for module interrupts.
    void SetIrqEntry(void (*entry)()) { irqEntry_ = entry; }
    bool InterruptsEnabled() const { return current_->irqEnabled; }
    void SetInterruptsEnabled(bool on) { current_->irqEnabled = on; }
    std::uint32_t IrqDepth() const { return current_->irqDepth; }
    // The status register: bit 0 is the current context's interrupt enable.
    std::uint32_t Status() const { return (status_ & ~1u) | (current_->irqEnabled ? 1u : 0u); }
    void SetStatus(std::uint32_t value) { status_ = value & ~1u; current_->irqEnabled = (value & 1u) != 0; }

    // After each register access: the access costs time, and a pending interrupt is taken. A read
    // that repeats a polling loop's read moves time on to `pollUntil`, when its value changes.
    void AccessDone(std::uint64_t pollUntil = ~std::uint64_t{0});
    bool InAccess() const { return inAccess_; }
    // Takes the pending interrupt now if the processor may take it.
    void PreemptionPoint();
    // Waits, with time jumping forward, until an interrupt line or a line of the interrupt
    // controller's wake mask is pending; then takes the interrupt if it may.
    void WaitForInterrupt();
    // Whether the processor is halted in WaitForInterrupt: no firmware runs until it leaves the
    // halt, so what only the firmware writes stays as it is.
    bool Halted() const { return halted_; }
    // Called as the processor leaves a halt, woken or with its run stopped, before it runs any
    // firmware: for a watcher of the firmware's memory that rests while nothing can change it.
    using WakeListener = void (*)(void* context);
    void AddWakeListener(WakeListener fn, void* context) { wakeListeners_.push_back({fn, context}); }
    void RemoveWakeListener(WakeListener fn, void* context);

    // Leaves the running context for good and resumes the simulator's host thread.
    [[noreturn]] void AbandonToRunner();

    // Runs fn(arg) on the models' own host stack and returns to the caller's. The chip's blocks
    // answer a register access in hardware, beside the program: on the host their code (a
    // model's access, the events an access's time brings due) would otherwise run on the firmware
    // task's stack and count in its depth. fn must not switch contexts (interrupts are taken after
    // it, on the task's stack); a stop from it abandons the models' stack with the context. Nested
    // calls run in place. Under the address sanitizer fn runs in place (its stack bookkeeping
    // would need every switch annotated, and no stack depth is judged there).
    void OnModelStack(void (*fn)(void*), void* arg);
    template <class F> void OnModelStack(F& work)
    {
        OnModelStack([](void* p) { (*static_cast<F*>(p))(); }, &work);
    }

    static constexpr std::uint32_t kMinStack = 128u * 1024;
    // Simulated cost of one register access: a few bus cycles at 26 MHz. It makes polling loops
    // on counters end without any wall-clock waiting.
    static constexpr std::uint64_t kAccessCost = 4 * 256;

private:
    struct Wake {
        WakeListener fn;
        void* context;
    };
    void LeaveHalt();
    static void Start(Context* context);
    void FinishSwitch(Context* from, void* fakeStack);
    static void ModelLoop(Cpu* cpu);
    static void IrqLoop(Context* context);
    void TakeInterrupt(Context* self);
    void PrepareModelStack();

    Chip& chip_;
    Context runner_;
    Context* current_ = &runner_;
    Context* previous_ = nullptr;       // the context a switch came from
    std::vector<Context*> contexts_;
    void (*irqEntry_)() = nullptr;
    bool inAccess_ = false;
    bool halted_ = false;
    std::vector<Wake> wakeListeners_;
    // The models' stack: made at its first use, its loop started afresh after a stop left it.
    static constexpr std::uint32_t kModelStack = 1024u * 1024;
    static constexpr std::uint32_t kIrqStack = 128u * 1024;
    std::uint8_t* modelStack_ = nullptr;
    void* modelSp_ = nullptr;          // where the models' loop resumes; nullptr: made afresh
    void* modelCaller_ = nullptr;      // where the caller of OnModelStack resumes
    void (*modelFn_)(void*) = nullptr;
    void* modelArg_ = nullptr;
    bool onModelStack_ = false;
    std::uint32_t status_ = 1u << 14;      // debug interrupt enabled
};

}  // namespace sim
