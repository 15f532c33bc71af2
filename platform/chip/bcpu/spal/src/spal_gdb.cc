/*
 * Stops the program for a debugger on the host and lets it go on again. Breaks, the debug
 * interrupt, a division by zero and prints end in spal_GdbException, which fills one context
 * record at a fixed address, sends event words and stays in spal_GdbLoop until the host writes a
 * continue or step command into the record. Planted breakpoints are addresses kept in that record,
 * and spal_GdbBreaks compares them with the address it is given. spal_GdbOpen has to come first,
 * because it clears the record the others work on.
 */
#include "spal_gdb.h"

#include <cstdarg>
#include <cstdio>

#include "bcpu_ctrl.h"
#include "debug_host.h"
#include "hx41_map.h"
#include "spal_cpu.h"
#include "spal_debug.h"
#include "spal_irq.h"

namespace {

static_assert(sizeof(SPAL_GDB_CONTEXT_T) <= 0x100, "the record's place in the baseband SRAM");

SPAL_GDB_CONTEXT_T& Ctx() { return *reinterpret_cast<SPAL_GDB_CONTEXT_T*>(static_cast<uintptr_t>(HX_BCPU_GDB_CONTEXT_ADDR)); }
// The host changes this word while the loop polls it, so it is read through a volatile reference;
// a plain read could be hoisted out of the loop.
volatile UINT32& Command() { return *reinterpret_cast<volatile UINT32*>(&Ctx().command); }

UINT32 Address(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }
// Bit 0 of a program address marks compact code, whose instructions are counted as 2 bytes here
// instead of 4.
bool IsCompact(UINT32 pc) { return (pc & 1u) != 0; }

// Signals of the bus, system-call, break and reserved-instruction causes.
constexpr UINT32 kCauseSignals[] = {10, 10, 12, SPAL_GDB_SIGTRAP, 4};

UINT32 SignalOf(UINT32 cause, UINT32 breakCode)
{
    // The order matters: a division by zero is a break cause too, and has to be picked out by its
    // code before the table gives the plain break signal.
    if (cause == SPAL_GDB_CAUSE_INT) { return SPAL_GDB_SIGINT; }
    if (cause == SPAL_GDB_CAUSE_BP && breakCode == SPAL_GDB_CODE_DIV0) { return SPAL_GDB_SIGFPE; }
    if (cause == SPAL_GDB_CAUSE_TR) { return SPAL_GDB_SIGTRAP; }
    // Causes step by 4, so the one 8 above SPAL_GDB_CAUSE_IBE takes entry 2, signal 12. Values off
    // that grid or outside the range fall through to SPAL_GDB_SIGSEGV.
    if (cause >= SPAL_GDB_CAUSE_IBE && cause <= SPAL_GDB_CAUSE_RI && cause % 4 == 0) {
        return kCauseSignals[(cause - SPAL_GDB_CAUSE_IBE) / 4];
    }
    return SPAL_GDB_SIGSEGV;
}

bool IsFault(UINT32 signal) { return signal != SPAL_GDB_SIGINT && signal != SPAL_GDB_SIGTRAP && signal != SPAL_GDB_SIGFPE; }

void SetBreak(UINT32 address, bool planted)
{
    // Address 0 marks a free entry of the table, so it can't be a breakpoint itself.
    if (address == 0) { return; }
    UINT32* free = nullptr;
    for (UINT32& b : Ctx().breaks) {
        // The whole table is searched before a free entry is used, since the address may stand
        // behind a gap. Planting it twice therefore keeps one entry, and one clear removes it.
        if (b == address) {
            if (!planted) { b = 0; }
            return;
        }
        if (b == 0 && free == nullptr) { free = &b; }
    }
    if (planted && free != nullptr) { *free = address; }   // a full table plants nothing
}

}  // namespace

extern "C" BOOL spal_DbgGdbHstSendEvent(UINT32 word)
{
    SpalCriticalSection cs;
    // The wait is bounded by a number of polls, not by the timer. When they run out the word is
    // dropped and FALSE returned.
    for (UINT32 poll = 0; poll < SPAL_GDB_EVENT_POLLS; ++poll) {
        if (hwp_debugHost->event & DEBUG_HOST_EVENT_FREE) {
            hwp_debugHost->event = word;
            return TRUE;
        }
    }
    return FALSE;
}

extern "C" void spal_GdbOpen(void)
{
    Ctx() = SPAL_GDB_CONTEXT_T{};
    // The error words as the host tools expect them from a BCPU that runs.
    HX_FIXED_WORD(HX_BCPU_ERROR_CODE_ADDR) = 0xC0010000u;
    HX_FIXED_WORD(HX_BCPU_ERROR_STATUS_ADDR) = 0xC001C001u;
    spal_CpuSetDebugEntry(&spal_GdbIrqDebug);
}

extern "C" void spal_GdbPrepare(UINT32 cause, UINT32 pc)
{
    SPAL_GDB_CONTEXT_T& c = Ctx();
    // The host's registers are not the chip's: what the program's own view gives is saved, the
    // rest reads 0.
    for (UINT32& r : c.regs) { r = 0; }
    // This is the frame address seen inside spal_BbGetSp, so it lies near the stopped code's stack
    // pointer and does not equal it.
    c.regs[29] = spal_BbGetSp();
    c.regs[31] = Address(__builtin_return_address(0));
    c.sr = hwp_bcpuIrq->status;
    c.lo = c.hi = c.bad = 0;
    c.cause = cause;
    c.pc = pc;
    // The pointer to the record is published after the registers, cause and pc are in place, so a
    // host following it finds them filled.
    HX_FIXED_WORD(HX_BCPU_SP_CONTEXT_ADDR) = HX_BCPU_GDB_CONTEXT_ADDR;
}

extern "C" BOOL spal_GdbSendcmd(UINT32 cmd) { return spal_DbgGdbHstSendEvent(SPAL_GDB_EVENT | cmd); }

extern "C" void spal_GdbException(UINT32 cause, UINT32 pc, UINT32 breakCode)
{
    // Interrupts stay off for the whole stop, including the command loop, and are restored when
    // this function returns.
    SpalCriticalSection cs;
    SPAL_GDB_CONTEXT_T& c = Ctx();
    const UINT32 signal = SignalOf(cause, breakCode);
    // A break compiled into the program is passed over when it goes on; a planted one stands
    // for the instruction at its address, which then runs.
    const bool passBreak = cause == SPAL_GDB_CAUSE_BP && breakCode != SPAL_GDB_CODE_PLANTED;
    // A break with another code than the planted one at 0x1000 records 0x1004, and at the compact
    // address 0x1001 it records 0x1003. A planted break keeps its own address.
    spal_GdbPrepare(cause, passBreak ? pc + (IsCompact(pc) ? 2u : 4u) : pc);
    HX_FIXED_WORD(HX_BCPU_ERROR_CODE_ADDR) = cause;
    // The break code goes in the upper half and the signal in the lower: code 7 with signal 5
    // reads 0x00070005.
    HX_FIXED_WORD(HX_BCPU_ERROR_STATUS_ADDR) = (breakCode << 16) | signal;
    c.stopState = SPAL_GDB_STOPPED;
    c.signal = signal;
    // A division by zero sends its own event ahead of the general stop event. Both results are
    // dropped, so the stop goes on even if the host takes neither.
    if (breakCode == SPAL_GDB_CODE_DIV0 && cause == SPAL_GDB_CAUSE_BP) { (void)spal_GdbSendcmd(SPAL_GDB_EVENT_DIV0 & 0xFFFFu); }
    (void)spal_GdbSendcmd(0);
    if (IsFault(signal)) { hwp_bcpuDbg->sysDebug = BCPU_SYS_DEBUG_FAULT; }
    spal_GdbLoop();
    // Reached only after a continue or step command; the stop state and the published pointer are
    // withdrawn so that the host no longer sees a stopped program.
    c.stopState = 0;
    HX_FIXED_WORD(HX_BCPU_SP_CONTEXT_ADDR) = 0;
}

extern "C" void spal_GdbLoop(void)
{
    SPAL_GDB_CONTEXT_T& c = Ctx();
    for (;;) {
        const UINT32 command = Command();
        if (command == SPAL_GDB_CMD_NONE) {
            hwp_bcpuDbg->pollWord = HX_BCPU_GDB_CONTEXT_ADDR + offsetof(SPAL_GDB_CONTEXT_T, command);
            continue;
        }
        // The word is emptied before the command is carried out. Otherwise a breakpoint command
        // would repeat on each pass, and a continue would still be there to end the next stop at
        // once.
        Command() = SPAL_GDB_CMD_NONE;
        switch (command) {
        case SPAL_GDB_CMD_CONTINUE: return;
        case SPAL_GDB_CMD_STEP:
            // A step only arms stepBreak and resumes. The next call of spal_GdbBreaks then stops,
            // whatever address it is given.
            if (IsCompact(c.pc)) { spal_Gdb16Step(); } else { spal_Gdb32Step(); }
            return;
        case SPAL_GDB_CMD_SET_BREAK: SetBreak(c.argument, true); break;
        case SPAL_GDB_CMD_CLEAR_BREAK: SetBreak(c.argument, false); break;
        default: break;   // not a command of this stub: taken and ignored
        }
    }
}

extern "C" void spal_Gdb16Step(void) { Ctx().stepBreak = SPAL_GDB_BREAK16; }
extern "C" void spal_Gdb32Step(void) { Ctx().stepBreak = SPAL_GDB_BREAK32; }
extern "C" void spal_Gdb16EndStep(void) { Ctx().stepBreak = 0; }
extern "C" void spal_Gdb32EndStep(void) { Ctx().stepBreak = 0; }

extern "C" void spal_GdbBreaks(UINT32 pc)
{
    const SPAL_GDB_CONTEXT_T& c = Ctx();
    if (c.stepBreak != 0) {
        // The step mark is cleared before the stop, because the host may order another step during
        // it; clearing afterwards would lose that one.
        if (c.stepBreak == SPAL_GDB_BREAK16) { spal_Gdb16EndStep(); } else { spal_Gdb32EndStep(); }
        spal_GdbBreakBreakPoint(pc);
        return;
    }
    for (UINT32 b : c.breaks) {
        if (b != 0 && b == pc) {
            spal_GdbBreakBreakPoint(pc);
            return;
        }
    }
}

extern "C" void spal_GdbBreakBreakPoint(UINT32 pc) { spal_GdbException(SPAL_GDB_CAUSE_BP, pc, SPAL_GDB_CODE_PLANTED); }

extern "C" void spal_GdbBreakSoftBreakPoint(void)
{
    spal_GdbException(SPAL_GDB_CAUSE_BP, Address(__builtin_return_address(0)), SPAL_GDB_CODE_SOFT);
}

extern "C" void spal_GdbBreakRaise(void)
{
    spal_GdbException(SPAL_GDB_CAUSE_BP, Address(__builtin_return_address(0)), SPAL_GDB_CODE_RAISE);
}

extern "C" void spal_GdbBreakDivBy0(void)
{
    spal_GdbException(SPAL_GDB_CAUSE_BP, Address(__builtin_return_address(0)), SPAL_GDB_CODE_DIV0);
}

extern "C" void spal_GdbBreakPrint(void)
{
    spal_GdbException(SPAL_GDB_CAUSE_BP, Address(__builtin_return_address(0)), SPAL_GDB_CODE_PRINT);
}

extern "C" void spal_GdbIrqDebug(void)
{
    spal_GdbException(SPAL_GDB_CAUSE_INT, Address(__builtin_return_address(0)), 0);
}

extern "C" void spal_DbgGdbPrintf(const CHAR* format, ...)
{
    va_list args;
    // Text beyond SPAL_GDB_PRINT_BYTES, terminator included, is cut off. The program then stops
    // until the host resumes it, so the text isn't overwritten by a following print before that.
    va_start(args, format);
    (void)std::vsnprintf(Ctx().print, SPAL_GDB_PRINT_BYTES, format, args);
    va_end(args);
    spal_GdbBreakPrint();
}
