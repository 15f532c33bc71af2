/*
 * Places the simulated chip's memories in the host process at the chip's own addresses and turns
 * bus, processor and DMA addresses into host pointers. The one Memory object makes all the
 * mappings when it is constructed. RAM and flash each appear at a cached and an uncached address
 * over the same pages, so a write through one view shows in the other. Flash is read-only at both;
 * changes go through a separate writable view, flashRw_.
 */
#include "sim/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "spi_flash.h"
#include "voc.h"

namespace sim {
namespace {
// The VoC's RAM below its control page: plain memory the main processor reads and writes.
constexpr MemoryRegion kVocRam {"VoC RAM", HX_Cached(HX_VOC_RAM_BASE), HX_VOC_DATA_SIZE};

// The message takes its reason from errno, so no other library call may come between the failure
// and this one.
[[noreturn]] void Die(const char* what, std::uint32_t address)
{
    std::fprintf(stderr, "sim: cannot map %s at 0x%08X: %s\n", what, static_cast<unsigned>(address),
                 std::strerror(errno));
    std::abort();
}

// MAP_FIXED_NOREPLACE fails where the host already has something mapped, instead of replacing it.
// Kernels that don't know the flag treat the address as a hint, hence the comparison with `want`
// and not just with MAP_FAILED.
void* MapAt(std::uint32_t address, std::uint32_t size, int prot, int flags, int fd, const char* what)
{
    void* want = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    void* got = mmap(want, size, prot, flags | MAP_FIXED_NOREPLACE, fd, 0);
    if (got != want) { Die(what, address); }
    return got;
}

// One memfd, shown at the cached address and at the uncached alias.
void MapRam(const MemoryRegion& r)
{
    int fd = memfd_create(r.name, 0);
    if (fd < 0 || ftruncate(fd, r.size) != 0) { Die(r.name, r.cached); }
    MapAt(r.cached, r.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, r.name);
    MapAt(r.cached | kUncachedBit, r.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, r.name);
    // The two mappings keep the memory alive without the descriptor.
    close(fd);
}

// Register spaces are reserved without access: registers are reached through the register
// type, so a plain load or store there is a firmware fault and traps at once.
void Reserve(std::uint32_t address, std::uint32_t size, const char* what)
{
    MapAt(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, what);
}

}  // namespace

Memory& Memory::Instance()
{
    static Memory memory;
    return memory;
}

Memory::Memory()
{
    for (const MemoryRegion* r : {&kInternalSram, &kBootRom, &kPsram, &kBasebandSram, &kBcpuDualPort, &kVocRam}) {
        MapRam(*r);
    }
    Reserve(HX_REG_SPACE_BASE, HX_REG_SPACE_SIZE, "chip registers");
    Reserve(HX_BCPU_REG_SPACE_BASE, HX_BCPU_REG_SPACE_SIZE, "BCPU registers");
    Reserve(REG_SPI_FLASH_BASE, sizeof(HWP_SPI_FLASH_T), "SPI flash controller registers");
    Reserve(REG_VOC_CTRL_PAGE_BASE, HX_VOC_RAM_WORDS * 2u - HX_VOC_DATA_SIZE, "VoC control page");
    int fd = memfd_create("flash", 0);
    if (fd < 0 || ftruncate(fd, kFlash.size) != 0) { Die(kFlash.name, kFlash.cached); }
    MapFlash(fd);
    // A new memfd reads as zeros, while erased flash reads as 0xFF.
    EraseFlash();
}

// Takes ownership of `fd` and closes the one it replaces. The first call must find the addresses
// free; later calls map over the views in place, so pointers into flash, flashRw_ included, stay
// valid but show the new contents.
void Memory::MapFlash(int fd)
{
    const int fixed = flashRw_ ? MAP_FIXED : MAP_FIXED_NOREPLACE;
    for (std::uint32_t base : {kFlash.cached, kFlash.cached | kUncachedBit}) {
        void* want = reinterpret_cast<void*>(static_cast<std::uintptr_t>(base));
        if (mmap(want, kFlash.size, PROT_READ, MAP_SHARED | fixed, fd, 0) != want) { Die(kFlash.name, base); }
    }
    void* rw = flashRw_ ? mmap(flashRw_, kFlash.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0)
                        : mmap(nullptr, kFlash.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (rw == MAP_FAILED) { Die("flash model view", 0); }
    flashRw_ = static_cast<std::uint8_t*>(rw);
    if (flashFd_ >= 0) { close(flashFd_); }
    flashFd_ = fd;
}

// A file of exactly the flash's size keeps its contents. One of another size, a newly created one
// included, is resized and erased as a whole. The mapping is shared, so later flash changes reach
// the file.
void Memory::UseFlashFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) { Die(path.c_str(), kFlash.cached); }
    const bool fresh = st.st_size != static_cast<off_t>(kFlash.size);
    if (fresh && ftruncate(fd, kFlash.size) != 0) { Die(path.c_str(), kFlash.cached); }
    MapFlash(fd);
    if (fresh) { EraseFlash(); }
}

namespace {
// Checks the given address alone, not the length of the access. The pointer returned is the
// uncached alias; an address outside the listed regions, or a write to flash or boot ROM, gives
// null.
std::uint8_t* MemoryAtCached(std::uint32_t cached, BusAccess access)
{
    for (const MemoryRegion* r : {&kInternalSram, &kPsram, &kBasebandSram, &kBcpuDualPort, &kFlash, &kBootRom}) {
        const bool readOnly = r == &kFlash || r == &kBootRom;
        // One unsigned comparison tests both ends. For a region at 0x1000 of size 0x100, 0x10FF
        // gives 0xFF and matches, while 0x0FFF wraps to 0xFFFFFFFF and does not.
        if (cached - r->cached < r->size && (!readOnly || access == BusAccess::Read)) {
            return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(HX_Uncached(cached)));
        }
    }
    return nullptr;
}
}  // namespace

std::uint8_t* BusMemoryAt(std::uint32_t physical, BusAccess access)
{
    return MemoryAtCached(HX_FromPhysical(physical), access);
}

std::uint8_t* CpuMemoryAt(std::uint32_t address, BusAccess access)
{
    return HX_InMemorySegment(address) ? MemoryAtCached(HX_Cached(address), access) : nullptr;
}

// An address outside the memory segments is taken as a host pointer and returned as it is, so
// `access` has no effect on it.
std::uint8_t* DmaDataAt(std::uint32_t address, BusAccess access)
{
    if (HX_InMemorySegment(address)) { return CpuMemoryAt(address, access); }
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

// Works through the writable view, as a store to the other two would trap; MapFlash must have run
// first.
void Memory::EraseFlash()
{
    std::memset(flashRw_, 0xFF, kFlash.size);
}

// Clearing the cached view clears the uncached one too. Boot ROM and flash keep their contents.
void Memory::ClearRam()
{
    for (const MemoryRegion* r : {&kInternalSram, &kPsram, &kBasebandSram, &kBcpuDualPort, &kVocRam}) {
        std::memset(reinterpret_cast<void*>(static_cast<std::uintptr_t>(r->cached)), 0, r->size);
    }
}

}  // namespace sim
