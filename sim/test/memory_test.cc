/*
 * Reads and writes simulated memory through raw 32-bit addresses, to check that a region's two
 * views share storage and that flash content outlives reopening its file.
 */
#include "sim/memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace sim {

template <typename T> T* At(std::uint32_t address) { return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address)); }

TEST(Memory, CachedAndUncachedViewsAreOneMemory)
{
    // Called for its effect alone: the loop dereferences raw addresses, which must be mapped
    // first.
    Memory::Instance();
    for (const MemoryRegion* r : {&kInternalSram, &kPsram, &kBasebandSram, &kBcpuDualPort}) {
        SCOPED_TRACE(r->name);
        *At<volatile std::uint32_t>(r->cached + r->size - 4) = 0x12345678u;
        EXPECT_EQ(*At<volatile std::uint32_t>((r->cached | kUncachedBit) + r->size - 4), 0x12345678u);
    }
}

TEST(Memory, FlashFileKeepsItsContentAndANewFileStartsErased)
{
    char path[] = "/tmp/hx41-flash-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);   // empty: the wrong size, so it is made a fresh erased flash
    Memory& m = Memory::Instance();
    m.UseFlashFile(path);
    EXPECT_EQ(*At<volatile std::uint32_t>(kFlash.cached), 0xFFFFFFFFu);
    // Stored lowest byte first, so 45 00 EF D9 reads back as the little-endian word 0xD9EF0045.
    std::memcpy(m.FlashForModel() + 0x100, "\x45\x00\xEF\xD9", 4);
    EXPECT_EQ(*At<volatile std::uint32_t>(0xA8000100u), 0xD9EF0045u);

    // The file now has the right size, so it is kept; erasing it again would make the next read
    // 0xFFFFFFFF.
    m.UseFlashFile(path);   // as the next start of the simulator would
    EXPECT_EQ(*At<volatile std::uint32_t>(kFlash.cached + 0x100), 0xD9EF0045u);
    std::remove(path);
}

}  // namespace sim
