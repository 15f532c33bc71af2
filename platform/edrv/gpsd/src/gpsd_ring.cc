/*
 * Moves bytes in and out of a power-of-two ring shared by interrupt and task context. RingReset
 * has to come first, as it sets the length that the index mask is made from. Equal indices mean
 * either full or empty, so RingPut sets NotEmpty and RingGet clears it to tell the two apart.
 */
#include "gpsd_ring.h"

#include <algorithm>
#include <cstring>

#include "hal_assert.h"
#include "hal_critical_section.h"

static_assert(sizeof(CircularBuf) == 4114);
static_assert((GPSD_RING_SIZE & (GPSD_RING_SIZE - 1)) == 0, "indices wrap with a mask");

namespace gpsd {
namespace {

UINT32 Used(const CircularBuf& ring)
{
    // The mask makes the difference right across the wrap: Put 10 and Get 4090 give 16. Callers
    // hold the critical section.
    const UINT32 used = static_cast<UINT32>(ring.Put - ring.Get) & (ring.Buf_len - 1u);
    return used == 0 && ring.NotEmpty ? ring.Buf_len : used;
}

const char* NameOf(const CircularBuf& ring) { return reinterpret_cast<const char*>(ring.Name); }

}  // namespace

void RingReset(CircularBuf& ring, const char* name)
{
    CriticalSection cs;
    ring.Get = 0;
    ring.Put = 0;
    ring.Buf_len = GPSD_RING_SIZE;
    ring.NotEmpty = FALSE;
    std::memset(ring.Name, 0, sizeof ring.Name);
    std::strncpy(reinterpret_cast<char*>(ring.Name), name, sizeof ring.Name - 1);
}

UINT32 RingUsed(const CircularBuf& ring)
{
    CriticalSection cs;
    return Used(ring);
}

UINT32 RingFree(const CircularBuf& ring)
{
    CriticalSection cs;
    return ring.Buf_len - Used(ring);
}

UINT32 RingPut(CircularBuf& ring, const UINT8* data, UINT32 n)
{
    CriticalSection cs;
    const UINT32 free = ring.Buf_len - Used(ring);
    if (free < GPSD_RX_PIECE) { hal_DbgAssert("%s  buffer overflow1!!", NameOf(ring)); }
    if (n > free) { hal_DbgAssert("%s  buffer overflow2!!", NameOf(ring)); }
    if (n == 0) { return free; }
    // With Put at 4000, 200 bytes split into 96 up to the end and 104 from the start, and Put
    // becomes 104.
    const UINT32 first = std::min<UINT32>(n, ring.Buf_len - ring.Put);
    std::memcpy(ring.Buf + ring.Put, data, first);
    std::memcpy(ring.Buf, data + first, n - first);
    ring.Put = static_cast<UINT16>((ring.Put + n) & (ring.Buf_len - 1u));
    ring.NotEmpty = TRUE;
    return free - n;
}

UINT32 RingGet(CircularBuf& ring, UINT8* data, UINT32 n)
{
    CriticalSection cs;
    const UINT32 count = std::min(n, Used(ring));
    if (count == 0) { return 0; }
    const UINT32 first = std::min<UINT32>(count, ring.Buf_len - ring.Get);
    std::memcpy(data, ring.Buf + ring.Get, first);
    std::memcpy(data + first, ring.Buf, count - first);
    ring.Get = static_cast<UINT16>((ring.Get + count) & (ring.Buf_len - 1u));
    // Left set, the flag would make the emptied ring count as full.
    if (ring.Get == ring.Put) { ring.NotEmpty = FALSE; }   // taken to the last byte
    return count;
}

}  // namespace gpsd
