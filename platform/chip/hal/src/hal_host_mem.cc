#include "hal_host_mem.h"

#include "hx41_map.h"

// Bounds of the host program, from the linker.
extern "C" const char __executable_start[];
extern "C" const char etext[];
extern "C" char __data_start[];
extern "C" char _end[];

namespace {

struct Range { UINT32 start; UINT32 size; bool writable; };

// Both views of each memory: the cached address and its uncached alias.
constexpr Range kMemories[] = {
    {HX_INT_SRAM_BASE, HX_INT_SRAM_SIZE, true},
    {HX_PSRAM_BASE, HX_PSRAM_SIZE, true},
    {HX_Cached(HX_BB_SRAM_BASE), HX_BB_SRAM_SIZE, true},
    {HX_Cached(HX_BCPU_DUALPORT_BASE), HX_BCPU_DUALPORT_SIZE, true},
    {HX_BOOT_ROM_BASE, HX_BOOT_ROM_SIZE, false},
    {HX_FLASH_BASE, HX_FLASH_SIZE, false},
};

UINT32 Word(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

bool Within(UINT32 address, UINT32 size, UINT32 start, UINT32 length)
{
    return address - start < length && size <= length - (address - start);
}

bool InMemory(UINT32 address, UINT32 size, bool write)
{
    const UINT32 cached = HX_Cached(address);
    if (!HX_InMemorySegment(address)) { return false; }
    for (const Range& r : kMemories) {
        if (Within(cached, size, r.start, r.size)) { return r.writable || !write; }
    }
    return false;
}

}  // namespace

extern "C" BOOL hal_HostMemReadable(UINT32 address, UINT32 size)
{
    if (InMemory(address, size, false)) { return TRUE; }
    const UINT32 start = Word(__executable_start);
    return Within(address, size, start, Word(_end) - start) ? TRUE : FALSE;
}

extern "C" BOOL hal_HostMemWritable(UINT32 address, UINT32 size)
{
    if (InMemory(address, size, true)) { return TRUE; }
    const UINT32 start = Word(__data_start);
    return Within(address, size, start, Word(_end) - start) ? TRUE : FALSE;
}

extern "C" UINT32 hal_HostMemFromPhysical(UINT32 address)
{
    const UINT32 start = Word(__data_start);
    return Within(address, 1, start, Word(_end) - start) ? address : address | HX_MEMORY_SEGMENT;
}

// Volatile byte accesses keep the loop from becoming a checked memcpy.
extern "C" __attribute__((no_sanitize_address)) void hal_HostMemCopy(VOID* to, const VOID* from, UINT32 size)
{
    auto* d = static_cast<volatile UINT8*>(to);
    const auto* s = static_cast<const volatile UINT8*>(from);
    for (UINT32 i = 0; i < size; ++i) { d[i] = s[i]; }
}

extern "C" BOOL hal_HostMemIsCode(UINT32 address)
{
    const UINT32 start = Word(__executable_start);
    return address - start < Word(etext) - start ? TRUE : FALSE;
}
