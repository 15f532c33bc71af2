/* The module's general-purpose pins; pins 0 to 7 can interrupt. */
#ifndef API_GPIO_H
#define API_GPIO_H

#include "api_types.h"

typedef enum { GPIO_PIN0 = 0, GPIO_PIN34 = 34, GPIO_PIN_MAX = 35 } GPIO_PIN;
typedef enum { GPIO_MODE_OUTPUT = 0, GPIO_MODE_INPUT = 1, GPIO_MODE_INPUT_INT = 2, GPIO_MODE_MAX } GPIO_MODE;
typedef enum { GPIO_LEVEL_LOW = 0, GPIO_LEVEL_HIGH = 1 } GPIO_LEVEL;
typedef enum {
    GPIO_INT_TYPE_HIGH_LEVEL = 0, GPIO_INT_TYPE_LOW_LEVEL = 1, GPIO_INT_TYPE_RISING_EDGE = 2,
    GPIO_INT_TYPE_FALLING_EDGE = 3, GPIO_INT_TYPE_RISING_FALLING_EDGE = 4, GPIO_INT_TYPE_MAX
} GPIO_INT_TYPE;

/* Called in interrupt context with the address of a word holding the pin number. */
typedef void (*PCallbackINT)(void* param);

typedef struct {
    uint16_t debounce;
    GPIO_INT_TYPE type;
    PCallbackINT callback;
} GPIO_INT_config_t;

typedef struct {
    GPIO_PIN pin;
    GPIO_MODE mode;
    GPIO_LEVEL defaultLevel;
    GPIO_INT_config_t intConfig;
} GPIO_config_t;

#ifdef __cplusplus
static_assert(sizeof(GPIO_INT_config_t) == 12 && sizeof(GPIO_config_t) == 24, "passed by value");
#endif

#endif
