// mbedTLS's allocator on the OS-layer heap. A handshake takes and gives back some 16,000 small
// blocks (the big numbers of its key exchange), each a heap call and its critical sections on the
// OS heap: blocks of up to 128 bytes are rounded to a 16-byte class and, when freed, kept on
// the class's free list for the next request of that class. What the lists keep is bounded, and
// all of it goes back to the heap whenever mbedTLS holds no block at all (the last context
// freed), so the heap's figures after a session are those before it. The lists change under
// compare-and-exchange rather than a critical section: tasks share them, interrupts never use
// them.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* hx_tls_Calloc(size_t count, size_t size);
void hx_tls_Free(void* block);
// Forgets every kept block without freeing it: the OS heap is made afresh at each start.
void hx_tls_HeapReset(void);
// Bytes the free lists keep now (blocks of the heap mbedTLS does not hold).
size_t hx_tls_HeapKept(void);

#ifdef __cplusplus
}
#endif
