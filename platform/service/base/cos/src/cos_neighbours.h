// Services of the host trace link that the OS layer calls, declared as the link defines them.
// They are weak: a build without the host link drops what would go to the host, as the link
// itself does when it has no room.
#pragma once

#include "cs_types.h"

extern "C" {
// A record of `size` bytes of type `id` to fill, or NULL when the link has no room.
void* hal_HstTraceRequestData(UINT8 id, UINT16 size) __attribute__((weak));
// Hands a filled record to the link for transmission.
void hal_HstTraceDataFilled(void* data) __attribute__((weak));
}
