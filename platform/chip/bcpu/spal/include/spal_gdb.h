// The BCPU's debug stub. On an exception, a break or the debug interrupt the BCPU saves its
// context into a record at a fixed place of its memory (its address then in the context pointer
// word), reports the stop to the debug host and waits for the host's commands in that record;
// the host reads the registers from it and writes the commands through the main processor's
// memory access.
//
// Breaks: the host plants one by writing an address into `breaks`; the program stops when it
// reaches that address at one of its break points (its interrupt handler's call and the calls
// redirectable by the patch units). A single step stops at the next break point.
#pragma once

#include "cs_types.h"

constexpr UINT32 SPAL_GDB_BREAK_QTY = 4;
constexpr UINT32 SPAL_GDB_PRINT_BYTES = 64;
constexpr UINT32 SPAL_GDB_STOPPED = 16;

// Exception causes (the cause register's code field, as the cause word holds it).
constexpr UINT32 SPAL_GDB_CAUSE_INT = 0;    // interrupt: the debug interrupt
constexpr UINT32 SPAL_GDB_CAUSE_IBE = 24;   // bus error on a fetch
constexpr UINT32 SPAL_GDB_CAUSE_DBE = 28;   // bus error on a load or store
constexpr UINT32 SPAL_GDB_CAUSE_SYS = 32;   // system call
constexpr UINT32 SPAL_GDB_CAUSE_BP  = 36;   // break instruction
constexpr UINT32 SPAL_GDB_CAUSE_RI  = 40;   // reserved instruction
constexpr UINT32 SPAL_GDB_CAUSE_TR  = 52;   // trap

// The code a break instruction carries.
enum : UINT32 {
    SPAL_GDB_CODE_PLANTED = 0,   // the stub's own, at a planted address or a step's end
    SPAL_GDB_CODE_SOFT    = 1,   // a break compiled into the program
    SPAL_GDB_CODE_RAISE   = 2,   // the program asks to stop
    SPAL_GDB_CODE_PRINT   = 3,   // the program left a text in `print`
    SPAL_GDB_CODE_DIV0    = 7,   // division by zero
};

// Signal numbers the stop reports.
constexpr UINT32 SPAL_GDB_SIGINT  = 2;
constexpr UINT32 SPAL_GDB_SIGTRAP = 5;
constexpr UINT32 SPAL_GDB_SIGFPE  = 8;
constexpr UINT32 SPAL_GDB_SIGSEGV = 11;

// Commands the host writes into `command`; the stub sets it to 0 when it takes one.
enum : UINT32 {
    SPAL_GDB_CMD_NONE     = 0,
    SPAL_GDB_CMD_CONTINUE = 1,
    SPAL_GDB_CMD_STEP     = 2,
    SPAL_GDB_CMD_SET_BREAK   = 3,   // at `argument`
    SPAL_GDB_CMD_CLEAR_BREAK = 4,   // at `argument`
};

// Break instructions the stub plants: compact (16-bit) code, where an address has bit 0 set,
// and 32-bit code.
constexpr UINT32 SPAL_GDB_BREAK16 = 0xE8A5;
constexpr UINT32 SPAL_GDB_BREAK32 = 0x0005000D;

constexpr UINT32 SPAL_GDB_EVENT = 0x9DB10000u;
constexpr UINT32 SPAL_GDB_EVENT_DIV0 = 0x9DB100D0u;
constexpr UINT32 SPAL_GDB_EVENT_POLLS = 10000;

typedef struct {
    UINT32 regs[32];          // 29: the stack pointer, 31: the return address
    UINT32 sr, lo, hi, bad, cause, pc;
    UINT32 stopState;         // SPAL_GDB_STOPPED while stopped, else 0
    UINT32 signal;
    UINT32 command;           // the host's
    UINT32 argument;
    UINT32 breaks[SPAL_GDB_BREAK_QTY];   // planted addresses, 0 when free
    UINT32 stepBreak;         // the break a step planted: SPAL_GDB_BREAK16/32, 0 when none
    CHAR print[SPAL_GDB_PRINT_BYTES];
} SPAL_GDB_CONTEXT_T;

extern "C" {
// Clears the record, sets the error words and takes the debug exception.
void spal_GdbOpen(void);
// The stop: the context saved, the host told, the commands served; returns when the host lets
// the program go on.
void spal_GdbException(UINT32 cause, UINT32 pc, UINT32 breakCode);
// The debug interrupt's entry.
void spal_GdbIrqDebug(void);
// The command loop of a stopped BCPU.
void spal_GdbLoop(void);
// A break point of the program: stops when a break is planted at pc or a step is under way.
void spal_GdbBreaks(UINT32 pc);
// Breaks the program takes itself.
void spal_GdbBreakSoftBreakPoint(void);
void spal_GdbBreakBreakPoint(UINT32 pc);
void spal_GdbBreakRaise(void);
void spal_GdbBreakDivBy0(void);
void spal_GdbBreakPrint(void);
// Saves the registers the program can see into the record.
void spal_GdbPrepare(UINT32 cause, UINT32 pc);
// Sends the stop event (SPAL_GDB_EVENT | cmd) to the host.
BOOL spal_GdbSendcmd(UINT32 cmd);
// The step's temporary break at the next break point, and its removal.
void spal_Gdb16Step(void);
void spal_Gdb32Step(void);
void spal_Gdb16EndStep(void);
void spal_Gdb32EndStep(void);
// An event to the host, waiting at most SPAL_GDB_EVENT_POLLS polls for its register: TRUE when sent.
BOOL spal_DbgGdbHstSendEvent(UINT32 word);
// Formats a text into the record's print buffer and stops for the host to read it.
void spal_DbgGdbPrintf(const CHAR* format, ...) __attribute__((format(printf, 1, 2)));
}
