// The BCPU's interrupt controller driver and its interrupt dispatch: one registered handler,
// called once per pending source.
#pragma once

#include "cs_types.h"

typedef void (*SPAL_IRQ_HANDLER_T)(UINT32 source);

// Interrupt sources handed to the handler, in the order the dispatch serves them.
enum : UINT32 {
    SPAL_IRQ_SRC_FRAME     = 0,   // frame start
    SPAL_IRQ_SRC_RFIN_HALF = 1,   // RF-input DMA: a part of a multi-part transfer filled
    SPAL_IRQ_SRC_RFIN_DONE = 2,   // RF-input DMA: the transfer's last part filled
    SPAL_IRQ_SRC_TCU0      = 3,   // TCU software interrupt 0
    SPAL_IRQ_SRC_TCU1      = 4,   // TCU software interrupt 1
    SPAL_IRQ_SRC_OTHER     = 5,   // none of the above was pending
};

constexpr UINT32 SPAL_STATUS_WITH_DEBUG    = 0x4040FF01u;
constexpr UINT32 SPAL_STATUS_WITHOUT_DEBUG = 0x4000FF01u;

typedef struct {
    BOOL debug;                        // the debug line in the status word
    SPAL_IRQ_HANDLER_T irqHandler;
} SPAL_OPEN_CFG_T;

extern "C" {
extern SPAL_IRQ_HANDLER_T g_spalIrqRegistry;

// Debug stub's error words, the interrupt controller, the handler and the mask.
void spal_Open(const SPAL_OPEN_CFG_T* cfg);
void spal_IrqInit(BOOL debug);
// Unmasks the RF-input DMA, the frame start and the two TCU software interrupts.
void spal_IrqSetMask(void);
// The interrupt exception's work: each pending source acknowledged, then handed to the handler.
void spal_IrqHandler(void);
// The BCPU sleeps until an unmasked source is pending; called with interrupts masked, it returns
// with the source still pending (taken when the critical section ends).
void spal_IrqSleep(void);
// Stops the BCPU for good: every source masked, interrupts off, asleep.
[[noreturn]] void spal_Halt(void);
}

// The interrupt controller's critical section: entered by a read, left by writing back what
// the read returned, so sections nest; an interrupt pending at the end is taken there.
class SpalCriticalSection {
public:
    [[nodiscard]] SpalCriticalSection();
    ~SpalCriticalSection();
    SpalCriticalSection(const SpalCriticalSection&) = delete;
    SpalCriticalSection& operator=(const SpalCriticalSection&) = delete;

private:
    UINT32 saved_;
};
