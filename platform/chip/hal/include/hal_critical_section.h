// Critical sections on the interrupt controller's critical-section register: reading it masks
// the processor interrupt and returns the previous state; writing that state back restores it,
// so sections nest.
#pragma once

#include "cs_types.h"
#include "sys_irq.h"

class CriticalSection {              // [[nodiscard]] makes `CriticalSection{};` a warning
public:
    [[nodiscard]] CriticalSection() noexcept : saved_(hwp_sysIrq->sc) {}
    ~CriticalSection() { hwp_sysIrq->sc = saved_; }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

private:
    UINT32 saved_;
};

// The C form, for code that enters and leaves in different places.
inline UINT32 hal_SysEnterCriticalSection(void) { return hwp_sysIrq->sc; }
inline void hal_SysExitCriticalSection(UINT32 status) { hwp_sysIrq->sc = status; }
