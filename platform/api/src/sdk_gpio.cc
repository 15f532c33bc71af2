// The GPIO family (slots 39-46) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool GPIO_Init(GPIO_config_t config) { return sdk::NotSupported("GPIO", "GPIO_Init", false); }

extern "C" bool GPIO_GetConfig(GPIO_PIN pin, GPIO_config_t* config)
{
    return sdk::NotSupported("GPIO", "GPIO_GetConfig", false);
}

extern "C" bool GPIO_SetLevel(GPIO_config_t config, GPIO_LEVEL level)
{
    return sdk::NotSupported("GPIO", "GPIO_SetLevel", false);
}

extern "C" bool GPIO_Set(GPIO_PIN pin, GPIO_LEVEL level) { return sdk::NotSupported("GPIO", "GPIO_Set", false); }

extern "C" bool GPIO_GetLevel(GPIO_config_t config, GPIO_LEVEL* level)
{
    return sdk::NotSupported("GPIO", "GPIO_GetLevel", false);
}

extern "C" bool GPIO_Get(GPIO_PIN pin, GPIO_LEVEL* level) { return sdk::NotSupported("GPIO", "GPIO_Get", false); }

extern "C" bool GPIO_ChangeMode(GPIO_PIN pin, GPIO_MODE mode)
{
    return sdk::NotSupported("GPIO", "GPIO_ChangeMode", false);
}

extern "C" bool GPIO_Close(GPIO_PIN pin) { return sdk::NotSupported("GPIO", "GPIO_Close", false); }
