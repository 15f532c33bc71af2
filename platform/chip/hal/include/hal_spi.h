// The two general-purpose SPI masters. Each chip select keeps its own configuration, opened
// once; one chip select at a time is activated on a bus, which loads its configuration into the
// controller. Data moves through the FIFOs or the system IFC. Misuse stops the system.
#pragma once

#include "cs_types.h"
#include "hal_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HAL_SPI = 0, HAL_SPI_2 = 1, HAL_SPI_QTY = 2 } HAL_SPI_ID_T;
typedef enum { HAL_SPI_CS0 = 0, HAL_SPI_CS1 = 1, HAL_SPI_CS2 = 2, HAL_SPI_CS3 = 3, HAL_SPI_CS_MAX_QTY = 4 } HAL_SPI_CS_T;
// Delays in half clock periods.
typedef enum {
    HAL_SPI_HALF_CLK_PERIOD_0 = 0, HAL_SPI_HALF_CLK_PERIOD_1 = 1, HAL_SPI_HALF_CLK_PERIOD_2 = 2,
    HAL_SPI_HALF_CLK_PERIOD_3 = 3, HAL_SPI_HALF_CLK_PERIOD_QTY = 4
} HAL_SPI_DELAY_T;
typedef enum {
    HAL_SPI_DIRECT_POLLING = 0, HAL_SPI_DIRECT_IRQ = 1, HAL_SPI_DMA_POLLING = 2, HAL_SPI_DMA_IRQ = 3, HAL_SPI_OFF = 4,
    HAL_SPI_TM_QTY = 5
} HAL_SPI_TRANSFERT_MODE_T;
typedef enum { HAL_SPI_RX_TRIGGER_1_BYTE = 0, HAL_SPI_RX_TRIGGER_4_BYTE = 1, HAL_SPI_RX_TRIGGER_8_BYTE = 2,
               HAL_SPI_RX_TRIGGER_12_BYTE = 3, HAL_SPI_RX_TRIGGER_QTY = 4 } HAL_SPI_RX_TRIGGER_CFG_T;
typedef enum { HAL_SPI_TX_TRIGGER_1_EMPTY = 0, HAL_SPI_TX_TRIGGER_4_EMPTY = 1, HAL_SPI_TX_TRIGGER_8_EMPTY = 2,
               HAL_SPI_TX_TRIGGER_12_EMPTY = 3, HAL_SPI_TX_TRIGGER_QTY = 4 } HAL_SPI_TX_TRIGGER_CFG_T;

// The interrupt causes, in the controller's order.
typedef struct {
    UINT32 rxOvf : 1;
    UINT32 txTh : 1;
    UINT32 txDmaDone : 1;
    UINT32 rxTh : 1;
    UINT32 rxDmaDone : 1;
    UINT32 : 27;
} HAL_SPI_IRQ_STATUS_T;
typedef void (*HAL_SPI_IRQ_HANDLER_T)(HAL_SPI_IRQ_STATUS_T status);

typedef struct {
    HAL_SPI_CS_T enabledCS;
    BOOL csActiveLow;
    BOOL inputEn;
    BOOL clkFallEdge;
    HAL_SPI_DELAY_T clkDelay;
    HAL_SPI_DELAY_T doDelay;
    HAL_SPI_DELAY_T diDelay;
    HAL_SPI_DELAY_T csDelay;
    HAL_SPI_DELAY_T csPulse;
    UINT32 frameSize;              // bits, 4-32
    UINT8 oeRatio;
    UINT8 inputSel;
    UINT32 spiFreq;                // Hz
    HAL_SPI_RX_TRIGGER_CFG_T rxTrigger;
    HAL_SPI_TX_TRIGGER_CFG_T txTrigger;
    HAL_SPI_TRANSFERT_MODE_T rxMode;
    HAL_SPI_TRANSFERT_MODE_T txMode;
    HAL_SPI_IRQ_STATUS_T mask;
    HAL_SPI_IRQ_HANDLER_T handler;
} HAL_SPI_CFG_T;

#define HAL_SPI_NO_CS     4      // no chip select active
#define HAL_SPI_CHANGING  5      // a chip select is being activated

// A bus's state: the active chip select, the IFC channels it runs, its modes and its clock.
typedef struct {
    UINT8 activeCs;
    UINT8 rxChannel;
    UINT8 txChannel;
    HAL_SPI_TRANSFERT_MODE_T rxMode;
    HAL_SPI_TRANSFERT_MODE_T txMode;
    UINT32 spiClkRate;
} HAL_SPI_PROP_T;
extern HAL_SPI_PROP_T g_halSpiPropArray[HAL_SPI_QTY];

void hal_SpiOpen(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, const HAL_SPI_CFG_T* spiCfg);
void hal_SpiClose(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum);
BOOL hal_SpiActivateCs(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum);
void hal_SpiDeActivateCs(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum);
void hal_SpiUpdateDivider(HAL_SPI_ID_T id, HAL_SYS_FREQ_T sysFreq);
UINT32 hal_SpiUpdateAllDividers(UINT32 sysFreq);
UINT32 hal_SpiSendData(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, const UINT8* startAddress, UINT32 length);
UINT32 hal_SpiGetData(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, UINT8* destAddress, UINT32 length);
BOOL hal_SpiTxDmaDone(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum);
BOOL hal_SpiRxDmaDone(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum);
BOOL hal_SpiTxFinished(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum);
void hal_SpiClearTxDmaDone(HAL_SPI_ID_T id);
void hal_SpiClearRxDmaDone(HAL_SPI_ID_T id);
void hal_SpiFlushFifos(HAL_SPI_ID_T id);
void hal_SpiIrqSetMask(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, HAL_SPI_IRQ_STATUS_T mask);
void hal_SpiIrqSetHandler(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum, HAL_SPI_IRQ_HANDLER_T handler);
void hal_SpiIrqHandler(UINT8 interruptId);
UINT8 hal_SpiGetActiveId(HAL_SPI_ID_T id, HAL_SPI_CS_T csNum);
UINT32 hal_SpiGetCsBitField(HAL_SPI_CS_T csNum);
void clkInitSPI1(void);
void clkInitSPI2(void);

#ifdef __cplusplus
}
#endif
