#include "hal_host_mem.h"

#include <link.h>

#include "hx41_map.h"

// Bounds of the host program, from the linker.
extern "C" const char __executable_start[];
extern "C" char __data_start[];
extern "C" char _end[];
// The first and the last function of the program's code (.init, then .plt and .text, then .fini).
// Its end symbol, etext, may be the end of the whole segment, constants included (gold puts them
// there), so the code is bounded by these.
extern "C" void _init(void);
extern "C" void _fini(void);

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

// The executable segments of the objects loaded beside the host program: the user application,
// which the loader places from the flash as a shared object, and the runtime libraries the host
// build calls where the chip has its ROM's. A segment counts whole: built with its code apart, as
// the application and the system's libraries are, it holds nothing else. The program itself is
// left out: its code has exact bounds.
bool InLoadedCode(UINT32 address)
{
    struct Search {
        uintptr_t address;
        bool found;
    } search{address, false};
    (void)dl_iterate_phdr([](dl_phdr_info* info, size_t, void* arg) {
        auto& s = *static_cast<Search*>(arg);
        const auto program = reinterpret_cast<uintptr_t>(__executable_start);
        bool inSegment = false;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& p = info->dlpi_phdr[i];
            if (p.p_type != PT_LOAD) { continue; }
            const uintptr_t start = info->dlpi_addr + p.p_vaddr;
            if (program - start < p.p_memsz) { return 0; }
            inSegment = inSegment || ((p.p_flags & PF_X) != 0 && s.address - start < p.p_memsz);
        }
        s.found = inSegment;
        return inSegment ? 1 : 0;
    }, &search);
    return search.found;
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

// Code here is where a function may start: the firmware's, the application's and the libraries'
// the host build runs on. Constants and data are not, even in an executable segment of the program.
extern "C" BOOL hal_HostMemIsCode(UINT32 address)
{
    const UINT32 first = Word(reinterpret_cast<const void*>(&_init));
    const UINT32 last = Word(reinterpret_cast<const void*>(&_fini));
    if (address - first <= last - first) { return TRUE; }   // the firmware's: the common case
    return InLoadedCode(address) ? TRUE : FALSE;
}
