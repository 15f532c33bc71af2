/* The SDK interface table: the only calling interface between the firmware and the separately
 * flashed user application, 364 function addresses in a fixed order (sdk_itf_slots.h), and the
 * header the application's image starts with. */
#ifndef SDK_ITF_H
#define SDK_ITF_H

#include "api_adc.h"
#include "api_audio.h"
#include "api_call.h"
#include "api_charset.h"
#include "api_event.h"
#include "api_fs.h"
#include "api_gpio.h"
#include "api_i2c.h"
#include "api_libc.h"
#include "api_mqtt.h"
#include "api_network.h"
#include "api_os.h"
#include "api_pm.h"
#include "api_services.h"
#include "api_sms.h"
#include "api_socket.h"
#include "api_spi.h"
#include "api_ssl.h"
#include "api_time.h"
#include "api_types.h"
#include "api_uart.h"

#define SDK_ITF_SLOT_COUNT 364

typedef struct {
#define SDK_SLOT(ret, name, params) ret (*name) params;
#define SDK_EXTERN SDK_SLOT
#define SDK_WRAPPED SDK_SLOT
#define SDK_CAST SDK_SLOT
#include "sdk_itf_slots.h"
#undef SDK_SLOT
#undef SDK_EXTERN
#undef SDK_WRAPPED
#undef SDK_CAST
} T_INTERFACE_VTBL_TAG;

/* The user image at flash offset 0x240000 (0x88240000) begins with this header: word 0 the
 * magic, word 1 the entry, which is called once, from the firmware's start-up, with the table. */
#define SDK_APP_MAGIC      0x87654321u
#define SDK_APP_IMAGE_BASE 0x88240000u

typedef void (*SDK_APP_ENTRY_T)(const T_INTERFACE_VTBL_TAG* itf);
typedef struct {
    uint32_t magic;
    SDK_APP_ENTRY_T entry;
} sdk_app_header_t;

#ifdef __cplusplus
static_assert(sizeof(T_INTERFACE_VTBL_TAG) == SDK_ITF_SLOT_COUNT * 4, "364 32-bit code addresses, nothing else");
static_assert(sizeof(sdk_app_header_t) == 8, "two words at the image's start");
#endif

#endif
