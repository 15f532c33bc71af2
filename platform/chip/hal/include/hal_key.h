// The keypad driver: key codes 0-63 (the bit of the key matrix) and 255 (the on/off key),
// reported down, held (repeat) and up to one handler in interrupt context.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_KEY_ON_OFF 255

typedef enum { HAL_KEY_DOWN = 0, HAL_KEY_PRESSED = 1, HAL_KEY_UP = 2 } HAL_KEY_STATE_T;

typedef struct {
    UINT8 onUp : 1;
    UINT8 onPressed : 1;     // repeats while a key is held
    UINT8 onDown : 1;
} HAL_KEY_IRQ_MASK_T;

typedef void (*HAL_KEY_IRQ_HANDLER_T)(UINT8 key, HAL_KEY_STATE_T state);
// The entry the host tools call, through the HAL's map record, to inject a key by its code.
typedef void (*HAL_KEY_REMOTE_HANDLER_T)(UINT32 keyCode, HAL_KEY_STATE_T state);

// debounceTime in ticks (1/16384 s), from 6 to 1280 per scanned output line (fatal otherwise);
// kpItvTime the repeat interval in debounce periods, minus one (6 bits). Publishes
// hal_KeyRemoteHandler in the HAL's map record.
void hal_KeyOpen(UINT16 debounceTime, UINT16 kpItvTime);
void hal_KeyClose(void);
// A NULL handler, or a mask with no event, closes the keypad.
void hal_KeyIrqSetHandler(HAL_KEY_IRQ_HANDLER_T handler);
void hal_KeyIrqSetMask(HAL_KEY_IRQ_MASK_T mask);
BOOL hal_KeyOnOffStateGet(void);
BOOL hal_KeyOnOffStateAtPowerOn(void);
// Forgets the power key's state at the previous start's power-on, as at each start; hal_Open
// calls it. A restart of the host build keeps the previous start's globals.
void hal_KeyResetState(void);
void hal_KeyIrqHandler(UINT8 interruptId);
// Reports `state` for every key of the two matrix words, in bit order.
void hal_KeyCallHandler(UINT32 keys[2], HAL_KEY_STATE_T state);
// A key the host injects by its board key code: reported at the first keypad index that has the
// code, when the state's event is enabled.
void hal_KeyRemoteHandler(UINT32 keyCode, HAL_KEY_STATE_T state);

#ifdef __cplusplus
}
#endif
