// What the queue files share: the list surgery that keeps both users' cursors right.
#pragma once

#include "sxr_queu.h"

namespace sx {

inline sxr_QueueDesc_t& QueueDesc(u8 queue) { return sxr_QueueDesc[queue]; }
inline sxr_QueueEnv_t& Element(u16 index) { return sxr_QueueEnv[index]; }

// Fatal for a queue number out of range or a queue not allocated.
sxr_QueueDesc_t& CheckedQueue(u8 queue);
// The element before `element` in the queue, SXR_QUEUE_NONE for the first.
u16 Predecessor(const sxr_QueueDesc_t& desc, u16 element);
// Puts the cursor of `user` on `element` (SXR_QUEUE_NONE: at the end).
void PlaceCursor(sxr_QueueDesc_t& desc, u8 user, u16 element);
// Takes `element` (whose predecessor is `before`) out of the queue and back to the pool; a
// cursor on it moves to the next element. Returns its data.
void* Unlink(sxr_QueueDesc_t& desc, u16 before, u16 element);

}  // namespace sx
