// The SIM interface driver: card clock, reset, character exchanges with reception by DMA or by
// interrupt, the elementary time unit, the work waiting time, the data convention and the
// clock-stop mode. The T=0 protocol above it decides what to send; this driver keeps no retry
// state: a silent card, a missing ATR or a parity error is reported and the caller decides.
#pragma once

#include "cs_types.h"
#include "hal_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT32 resetTimeout : 1;   // no ATR after a reset
    UINT32 parityError : 1;
    UINT32 badTs : 1;
    UINT32 atrSuccess : 1;
    UINT32 dmaSuccess : 1;     // the characters expected have come
    UINT32 atrStart : 1;
    UINT32 wwtTimeout : 1;     // the card fell silent during an exchange
    UINT32 extraRx : 1;        // a character more than expected
    UINT32 : 24;
} HAL_SIM_IRQ_STATUS_T;

typedef void (*HAL_SIM_IRQ_HANDLER_T)(HAL_SIM_IRQ_STATUS_T status);

typedef enum {
    HAL_SIM_CLOCK_NO_STOP = 0,
    HAL_SIM_CLOCK_STOP_L = 1,
    HAL_SIM_CLOCK_STOP_H = 2,
} HAL_SIM_CLOCK_STOP_MODE_T;

void hal_SimOpen(void);
UINT32 hal_SimUpdateDivider(HAL_SYS_FREQ_T sysFreq);   // the card clock in Hz
void clkInitSIM(void);

void hal_SimReset(UINT8* pRxBytes, UINT8 length);      // cold reset; the ATR arrives by DMA
void hal_SimDeactive(UINT8 type);
void hal_SimPowerDown(void);
void hal_SimEnableSci(void);
void hal_SimDisableSci(void);
void hal_SimRegReset(void);

void hal_SimSetEtuDuration(UINT16 F, UINT8 D, UINT8 SciInvFlag);
void hal_SimSetEtuBitfield(UINT16 F, UINT8 D, UINT8 SciInvFlag);
void hal_SimSetWorkWaitingTime(UINT8 wi);
void hal_SimSetDataConvFormat(UINT32 Ts);
UINT8 hal_SimGetDataConvFormat(void);                  // 1 inverse, 2 direct, 3 mixed
void hal_SimSetClockStopMode(HAL_SIM_CLOCK_STOP_MODE_T mode);
BOOL hal_SimGetClkStatus(void);                        // TRUE while the card clock runs
BOOL hal_SimGetClkStopStatus(void);                    // TRUE when it has stopped
void hal_SimCheckClockStatus(void);

void hal_SimTxByteRxByte(UINT16 nTxByte, const UINT8* pTxByte, UINT16 nRxByte, UINT8* pRxByte, BOOL stopClock);
UINT8 hal_SimSetNRxBytes(UINT16 nRx, UINT16 nRxIfc, UINT8* pRxBytes, BOOL useIfc, BOOL stopClock);   // the IFC channel
UINT16 hal_SimGetNumRxBytes(void);
void hal_SimDMAReleaseIFC(void);
void hal_SimReleaseIFC(void);
void hal_SimDelayAfterEpps(void);

void hal_SimIrqSetHandler(HAL_SIM_IRQ_HANDLER_T handler);
void hal_SimIrqSetMask(HAL_SIM_IRQ_STATUS_T mask);
void hal_SimIrqHandler(UINT8 interruptId);

// Register snapshot for debugging.
typedef struct {
    UINT32 config, status, clkDiv, rxCnt, times, chFilt, intCause, intMask;
} HAL_SIM_REGS_T;
extern HAL_SIM_REGS_T g_sci_reg;
UINT32 hal_SimGetRegConfig(void);
UINT32 hal_SimGetRegStatus(void);
UINT32 hal_SimGetRegClkDiv(void);
UINT32 hal_SimGetRegRxCnt(void);
UINT32 hal_SimGetRegTimes(void);
UINT32 hal_SimGetRegChFilt(void);
UINT32 hal_SimGetRegIntCause(void);
UINT32 hal_SimGetRegIntMask(void);
void hal_simParseReg(void);

#ifdef __cplusplus
}
#endif
