// Data-cache maintenance. The simulated memories have no cache (both views are one memory), so
// these keep the chip's sequence of operations and have nothing to write back.
#include <cstring>

#include "hal_cpu.h"
#include "hal_critical_section.h"
#include "hal_neighbours.h"
#include "hal_sys.h"
#include "hx41_map.h"

namespace {
constexpr UINT32 kLineBytes = 16;
constexpr UINT32 kWholeCacheThreshold = 1024;     // a larger range flushes everything
constexpr UINT32 kLineIndexMask = 0x3F0;
constexpr UINT32 kWayStride = 0x400;
constexpr UINT32 kCacheWriteBackInvalidate = 0xBC000003u;   // cache op on one way's line
constexpr UINT32 kCacheInvalidate = 0xBC000006u;
constexpr UINT32 kReturn = 0x03E00008u;                     // jr ra
}

extern "C" {
// Code buffer patched per line and jumped into (uncached, so the patch is what runs).
UINT32 hal_cacheFlushLine[6];
}

extern "C" void hal_DcacheFlushAll(BOOL invalid)
{
    CriticalSection cs;
    boot_FlushDCache(invalid);
    if (invalid) { boot_InvalidDCache(); }
}

extern "C" void _hal_DcacheFlushLine(UINT32 index, BOOL invalid)
{
    CriticalSection cs;
    for (UINT32 way = 0; way < 4; ++way) { hal_cacheFlushLine[way] = kCacheWriteBackInvalidate | (index + way * kWayStride); }
    hal_cacheFlushLine[4] = invalid ? (kCacheInvalidate | index) : kReturn;
    hal_cacheFlushLine[5] = kReturn;
    // Jumping into the buffer runs cache instructions; the simulated chip has no cache to act on.
}

extern "C" void hal_DcacheFlushAddrRange(UINT32 start, UINT32 end, BOOL invalid)
{
    if (end - start >= kWholeCacheThreshold) {
        hal_DcacheFlushAll(invalid);
        return;
    }
    for (UINT32 line = start & ~(kLineBytes - 1); line < ((end + kLineBytes - 1) & ~(kLineBytes - 1)); line += kLineBytes) {
        _hal_DcacheFlushLine(line & kLineIndexMask, invalid);
    }
}

extern "C" void hal_GdbInvalidICache(void) {}       // one cache instruction; no cache here
extern "C" void hal_GdbInvalidCacheData(void) {}

extern "C" void hal_GdbFlushCacheData(void) { hal_DcacheFlushAll(TRUE); }

extern "C" void hal_GdbFlushCache(void)
{
    hal_DcacheFlushAll(TRUE);
    hal_GdbInvalidICache();
}

extern "C" void hal_SysInvalidateCache(VOID* addr, UINT32 len)
{
    auto* cached = static_cast<UINT8*>(addr);
    const auto* uncached = reinterpret_cast<const UINT8*>(reinterpret_cast<uintptr_t>(addr) | HX_UNCACHED_BIT);
    std::memmove(cached, uncached, len);
}
