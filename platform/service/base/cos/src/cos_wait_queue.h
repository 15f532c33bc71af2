// The caller-owned mutex and semaphore keep their count themselves and use a kernel mailbox
// only as a queue of waiting tasks, ordered by priority. Mailbox 0 or 255: not initialised,
// and every operation does nothing.
#pragma once

#include "cos_internal.h"
#include "sxr_sbx.h"

namespace oslayer {

constexpr u8 kNoOwner = 0xFF;

inline bool HasQueue(u8 mbx) { return mbx != 0 && mbx != kNoMailbox; }

void NoteQueue(u8 mbx, bool made);
inline void FreeQueue(u8 mbx)
{
    sxr_FreeMailBox(mbx);
    NoteQueue(mbx, false);
}

// The queues made since the OS layer's heaps were made at this start: an initialisation gives
// back only one of those, never the number a record kept from before the start names (another
// owner's mailbox now, or none).
void ForgetQueues();
bool MadeQueue(u8 mbx);

// A fresh queue in place of any previous one.
inline u8 RenewQueue(u8 mbx)
{
    if (HasQueue(mbx) && MadeQueue(mbx)) { FreeQueue(mbx); }
    const u8 queue = sxr_NewMailBox();
    NoteQueue(queue, true);
    return queue;
}

}  // namespace oslayer
