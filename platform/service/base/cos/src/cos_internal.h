// What the OS layer's files share.
#pragma once

#include "cos.h"
#include "sxs_io.h"

namespace oslayer {

constexpr u8 kNoMailbox = 0xFF;
// The framework's and the services' trace module.
constexpr u32 kTrace = SXS_TRC_MODULE(25);

inline TASK_HANDLE* HandleOf(HANDLE h) { return reinterpret_cast<TASK_HANDLE*>(static_cast<uintptr_t>(h)); }
inline HANDLE HandleFrom(const void* p) { return static_cast<HANDLE>(reinterpret_cast<uintptr_t>(p)); }
inline u32 Word(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }
inline u32 Word(COS_CALLBACK_FUNC_T f) { return static_cast<u32>(reinterpret_cast<uintptr_t>(f)); }
template <typename T>
T* FromWord(u32 word) { return reinterpret_cast<T*>(static_cast<uintptr_t>(word)); }

// The mailbox of an OS-layer task's handle; kNoMailbox for NULL and the framework handle.
u8 MailboxOf(HANDLE task);
// Posts the 4 words to the mailbox.
void Post(u8 mbx, const u32 (&evt)[4], bool atHead = false);

// The caller's return address, as block headers record it.
#define COS_CALLER() oslayer::Word(__builtin_return_address(0))

}  // namespace oslayer
