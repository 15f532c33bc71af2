// What the mailbox, semaphore and mutex files share.
#pragma once

#include "sxr_sbx.h"

namespace sx {

inline SbxQueue_t& Mailbox(u8 sbx) { return sxr_Sbx.Queue[sbx]; }
// Fatal for a mailbox number out of range or a mailbox not allocated.
void CheckMailbox(u8 sbx);

// sxr_Send and sxr_WaitEx with the caller's return address given by the public entry.
void Post(void* msg, u8 sbx, u8 status, u32 caller);
void* Receive(u32* evt, u8 sbx, u8* senderTask, u32* senderAddr);

// Wait lists, chained through the Next field of the entry numbered after each waiting task.
void WaitListAppend(u8 sbx, u8 task);
void WaitListInsertByPriority(u8 sbx, u8 task);
u8 WaitListPop(u8 sbx);   // 255 when nobody waits
u32 WaitListLength(u8 sbx);

}  // namespace sx
