// The caller-owned mutex and semaphore keep their count themselves and use a kernel mailbox
// only as a queue of waiting tasks, ordered by priority. Mailbox 0 or 255: not initialised,
// and every operation does nothing.
#pragma once

#include "cos_internal.h"
#include "sxr_sbx.h"

namespace oslayer {

constexpr u8 kNoOwner = 0xFF;

inline bool HasQueue(u8 mbx) { return mbx != 0 && mbx != kNoMailbox; }

// A fresh queue in place of any previous one.
inline u8 RenewQueue(u8 mbx)
{
    if (HasQueue(mbx)) { sxr_FreeMailBox(mbx); }
    return sxr_NewMailBox();
}

}  // namespace oslayer
