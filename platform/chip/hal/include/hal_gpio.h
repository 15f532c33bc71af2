// The GPIO driver: pins named by HAL_APO_ID_T (type GPIO, index 0-63), their direction and level,
// and per-pin interrupts on edges or levels, optionally debounced. Only GPIO 0-36 can interrupt.
#pragma once

#include "cs_types.h"
#include "hal_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_GPIO_QTY 64
#define HAL_GPIO_IRQ_QTY 37      // GPIO 0-31 and 32-36

typedef HAL_APO_ID_T HAL_GPIO_GPIO_ID_T;

typedef enum { HAL_GPIO_DIRECTION_INPUT = 0, HAL_GPIO_DIRECTION_OUTPUT = 1 } HAL_GPIO_DIRECTION_T;

// rising and falling pick the edges; with level, rising means "while high" and falling "while
// low"; debounce ignores changes shorter than the block's debounce time.
typedef struct {
    BOOL rising;
    BOOL falling;
    BOOL debounce;
    BOOL level;
} HAL_GPIO_IRQ_MASK_T;

typedef void (*HAL_GPIO_IRQ_HANDLER_T)(UINT32 param);

typedef struct {
    HAL_GPIO_DIRECTION_T direction;
    BOOL value;                       // the level an output starts with
    HAL_GPIO_IRQ_MASK_T irqMask;
    HAL_GPIO_IRQ_HANDLER_T irqHandler;
    UINT32 irqParam;
} HAL_GPIO_CFG_T;

typedef struct {
    HAL_GPIO_IRQ_HANDLER_T handler;
    UINT32 param;
} HAL_GPIO_REGISTRY_T;

// Handlers by pin: 0-31 the low bank, 32-63 the high bank. Called in interrupt context.
extern HAL_GPIO_REGISTRY_T g_halGpioRegistry[HAL_GPIO_QTY];

// Every call returns at once on a pin of type none. A pin of another type than GPIO, or a GPIO
// index of 64 or more, is a fatal error that changes nothing. An interrupt asked of a pin that
// cannot interrupt is fatal too.
void hal_GpioOpen(HAL_GPIO_GPIO_ID_T gpio, const HAL_GPIO_CFG_T* cfg);
void hal_GpioClose(HAL_GPIO_GPIO_ID_T gpio);
void hal_GpioSetIn(HAL_GPIO_GPIO_ID_T gpio);
void hal_GpioSetOut(HAL_GPIO_GPIO_ID_T gpio);
// GPO and TCO pins are other blocks' outputs: these two ignore them.
void hal_GpioSet(HAL_APO_ID_T apo);
void hal_GpioClr(HAL_APO_ID_T apo);
BOOL hal_GpioGet(HAL_GPIO_GPIO_ID_T gpio);    // the pin's level; FALSE for a pin of type none
void hal_GpioIrqSetHandler(HAL_GPIO_GPIO_ID_T gpio, HAL_GPIO_IRQ_HANDLER_T handler, UINT32 param);
void hal_GpioIrqSetMask(HAL_GPIO_GPIO_ID_T gpio, const HAL_GPIO_IRQ_MASK_T* cfg);
void hal_GpioResetIrq(HAL_GPIO_GPIO_ID_T gpio);
// The pin's configuration as it stands: direction, level, interrupt mask and handler read back
// from the block and the registry. A pin of type none gives an input with nothing set.
void hal_GpioGetCfg(HAL_GPIO_GPIO_ID_T gpio, HAL_GPIO_CFG_T* cfg);
void hal_GpioIrqHandler(UINT8 interruptId);

#ifdef __cplusplus
}
#endif
