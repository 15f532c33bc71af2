// The header every message between the protocol layers and the framework starts with: the
// primitive's identifier and the SIM it concerns. The body follows at once.
#pragma once

#include "cs_types.h"

typedef struct {
    u32 Id;       // bits 16-23 the mailbox of the layer that defines the primitive
    u32 SimId;    // 0 or 1
} MsgHead_t;

#ifdef __cplusplus
static_assert(sizeof(MsgHead_t) == 8, "bodies start 8 bytes into the block");
#endif
