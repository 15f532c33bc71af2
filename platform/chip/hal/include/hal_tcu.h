// Time control unit (quarter-bit events within a TDMA frame) and the frame interrupt.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// TCO events come in pairs: output n is cleared by id 2n and set by id 2n + 1, so
// HAL_TCU_TCO_3_SET is 7. No ids are defined between 39 and 63, so a loop over the values must
// skip that gap.
typedef enum {
    HAL_TCU_TCO_0_CLR = 0, HAL_TCU_TCO_0_SET, HAL_TCU_TCO_1_CLR, HAL_TCU_TCO_1_SET,
    HAL_TCU_TCO_2_CLR, HAL_TCU_TCO_2_SET, HAL_TCU_TCO_3_CLR, HAL_TCU_TCO_3_SET,
    HAL_TCU_TCO_4_CLR, HAL_TCU_TCO_4_SET, HAL_TCU_TCO_5_CLR, HAL_TCU_TCO_5_SET,
    HAL_TCU_STOP_GMSK = 12, HAL_TCU_START_GMSK = 13,
    HAL_TCU_HIGHZ_IQ_DAC = 14, HAL_TCU_DRIVE_IQ_DAC = 15,
    HAL_TCU_DISABLE_IQ_DAC = 16, HAL_TCU_ENABLE_IQ_DAC = 17,
    HAL_TCU_DISABLE_IQ_ADC = 18, HAL_TCU_ENABLE_IQ_ADC = 19,
    HAL_TCU_STOP_RFIN_RECORD = 20, HAL_TCU_START_RFIN_RECORD = 21,
    HAL_TCU_CLR_PDN = 22, HAL_TCU_SET_PDN = 23,
    HAL_TCU_SEND_SPI_CMD = 24,
    HAL_TCU_NEXT_GAIN = 25, HAL_TCU_FIRST_GAIN = 26, HAL_TCU_SET_NEXT_FC = 27,
    HAL_TCU_PA_USE_RAMP0 = 28, HAL_TCU_PA_USE_RAMP1, HAL_TCU_PA_USE_RAMP2, HAL_TCU_PA_USE_RAMP3,
    HAL_TCU_PA_USE_RAMP4 = 32,
    HAL_TCU_RX_SOC = 33, HAL_TCU_DIGRF_STB = 34,
    HAL_TCU_TRIGGER_BCPU_SOFTIRQ0 = 35, HAL_TCU_TRIGGER_BCPU_SOFTIRQ1 = 36,
    HAL_TCU_TRIGGER_XCPU_SOFTIRQ0 = 37, HAL_TCU_TRIGGER_XCPU_SOFTIRQ1 = 38,
    HAL_TCU_WAKEUP_DONE = 39,
    HAL_TCU_NO_EVENT = 63,
} HAL_TCU_EVENT_ID_T;

// The ids start at 2, so a table indexed by them needs 2 subtracted first.
typedef enum { HAL_TCU0_IRQ = 2, HAL_TCU1_IRQ = 3 } HAL_TCU_IRQ_ID_T;

// Handlers get no argument, so one function registered for both TCU interrupts cannot tell from
// its call which of them fired.
typedef void (*HAL_TCU_IRQ_HANDLER_T)(void);
typedef void (*HAL_FINT_IRQ_HANDLER_T)(void);

#define HAL_TCU_EVENT_SLOT_QTY 60

void hal_TcuOpen(UINT32 tcoPolarity);
void hal_TcuStart(UINT16 value);
void hal_TcuStop(void);
UINT32 hal_TcuGetCount(void);
void hal_TcuSetWrap(UINT32 value);
// A GSM TDMA frame is 5000 quarter bits (8 slots of 156.25 bits), so a UINT16 holds any position
// in it. No event slot is passed here; slots appear only in the pointer and range calls below.
void hal_TcuSetEvent(HAL_TCU_EVENT_ID_T evId, UINT16 time);
void hal_TcuSetEvtPtr(UINT8 ptr);
UINT8 hal_TcuGetEvtPtr(void);
void hal_TcuClrEvtRange(UINT8 first, UINT8 last);
void hal_TcuClrAllEvents(void);
void hal_TcuSetTco(UINT32 tco);
void hal_TcuClrTco(UINT32 tco);
void hal_TcuIrqSetHandler(HAL_TCU_IRQ_ID_T tcu, HAL_TCU_IRQ_HANDLER_T handler);
void hal_TcuIrqSetMask(HAL_TCU_IRQ_ID_T tcu, BOOL mask);
void hal_TcuIrqHandler(UINT8 interruptId);

void hal_FintIrqSetHandler(HAL_FINT_IRQ_HANDLER_T handler);
void hal_FintIrqSetMask(BOOL enable);
BOOL hal_FintIrqGetStatus(void);
void hal_FintIrqHandler(UINT8 interruptId);
void hal_FintUserHandler(void);

#ifdef __cplusplus
}
#endif
